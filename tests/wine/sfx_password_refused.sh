#!/usr/bin/env bash
# An encrypted installer whose password prompt gets no password installs nothing it was asked for and must not end with 0 ("all OK"): 255 (refused)
# or 3 (wrong), silently (-s) and interactively alike, also when the archive's first entry is a
# folder (which is created before the first file asks for the password). Silently, nothing but
# the prompt is shown.
source "$(dirname "$0")/sfx_lib.bash"

main="Zolvex self-extracting archive"
payload=$work/payload
mkdir -p "$payload/App/Docs"
printf 'secret data\n' > "$payload/App/Docs/data.txt"
(cd "$payload" && make_installer "$work/locked.exe" -p secret App) || fail "kiv sfx"
"$kiv" l "$work/locked.exe" > "$work/list" 2>&1
first=$(grep -m1 ' App' "$work/list")
case $first in D*) echo "ok: the first entry is a folder" ;; *) fail "the first entry should be a folder: $first" ;; esac

# The prompt does not take an empty password: its OK stays disabled and an OK sent anyway
# leaves it open. So "no password" is Cancel, right away or after trying OK with the box empty.
# name | command-line switch | driver steps at the prompt
cases="silent-cancel|-s|press:2
silent-empty|-s|set:101= enabled:1 press:1 title press:2
dialog-cancel||press:2
dialog-empty||set:101= enabled:1 press:1 title press:2"

while IFS='|' read -r name switch answer; do
  dest=$work/$name
  mkdir -p "$dest"
  steps=()
  [ -z "$switch" ] && steps+=("wait:$main" press:1)
  steps+=("wait:Enter password")
  read -ra more <<< "$answer"
  steps+=("${more[@]}")
  # Then, in a run with the dialog, the final box and the start dialog with the log and Close;
  # Close ends it. A silent run ends at once: its exit code tells how.
  [ -z "$switch" ] && steps+=(wait:Error text:65535 press:1 "wait:$main" text:1 press:1)
  steps+=(exit)
  run_driver "$work/$name.out" "$dest" "$(winpath "$work/locked.exe") $switch" "${steps[@]}"
  code=$?
  case $code in
    255|3) echo "ok: $name ends with $code" ;;
    *) fail "$name ends with $code (expected 255 or 3)"; sed 's/^/    /' "$work/$name.out" ;;
  esac
  [ -e "$dest/App/Docs/data.txt" ] && fail "$name: the encrypted file was written"
  if [ -z "$switch" ]; then
    check_has "$name: Install became Close" "text 1=Close" "$work/$name.out"
    check_has "$name: the final box" "text 65535=Errors encountered" "$work/$name.out"
  fi
  case $name in *-empty)
    check_has "$name: OK is disabled while the box is empty" "enabled 1=0" "$work/$name.out"
    check_has "$name: an OK sent anyway leaves the prompt open" "title=Enter password" "$work/$name.out" ;;
  esac
done <<< "$cases"
finish
