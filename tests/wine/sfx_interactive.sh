#!/usr/bin/env bash
# An interactive installation driven by a script: the title, the proposed folder, the
# introduction text (shown as plain text), Install, and the files in the relative folder.
source "$(dirname "$0")/sfx_lib.bash"

payload=$work/payload
mkdir -p "$payload/Demo/bin"
printf 'program\n' > "$payload/Demo/bin/demo.exe"
printf 'notes\n' > "$payload/Demo/notes.txt"
cat > "$work/script.txt" <<'SCRIPT'
; Demo installer
Title=Demo Application Setup
Path=.\Sub
Text
{
Welcome to the Demo Application.

It installs into the folder below.
}
SCRIPT
(cd "$payload" && make_installer "$work/setup.exe" --script "$work/script.txt" Demo) || fail "kiv sfx"

dest=$work/dest
mkdir -p "$dest"
run_driver "$work/out" "$dest" "$(winpath "$work/setup.exe")" \
  "wait:Demo Application Setup" shot:start title text:101 text:103 text:1 text:2 press:1 exit
code=$?
check_eq "exit code" 0 "$code"
check_has "script title" "title=Demo Application Setup" "$work/out"
check_has "relative destination shown as the full path" "text 101=$(winpath "$dest")\\Sub" "$work/out"
check_has "introduction shown as plain text" "text 103=Welcome to the Demo Application.\nIt installs into the folder below." "$work/out"
check_has "Install button" "text 1=Install" "$work/out"
check_eq "files in the relative folder" "program" "$(cat "$dest/Sub/Demo/bin/demo.exe" 2>/dev/null)"
finish
