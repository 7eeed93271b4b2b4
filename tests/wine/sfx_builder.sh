#!/usr/bin/env bash
# What kiv sfx adds for the installer's author: texts from files, the installer's own icon,
# version information and execution level (read back by kiv and by Windows), and an installer in
# volumes whose first volume carries the name given; each installer still runs and finds its
# archive.
source "$(dirname "$0")/sfx_lib.bash"

main="Zolvex self-extracting archive"
payload=$work/payload
mkdir -p "$payload/App"
head -c 500000 /dev/urandom > "$payload/App/data.bin"
printf 'hello\n' > "$payload/App/readme.txt"
printf 'Terms of use\r\nSetup=not-a-command.exe\n}\nLast line\n' > "$work/license.txt"
printf 'Title=Builder Test\n' > "$work/script.txt"

# ---- resources, license from a file, volumes
mkdir -p "$work/vol"
(cd "$payload" && "$kiv" sfx -q -o "$work/vol/env.exe" --module "$module" --script "$work/script.txt" \
   --license "$work/license.txt" --license-title "Terms" --icon "$src/src/resources/sfx.ico" \
   --version-info ProductName="Builder Demo" --version-info ProductVersion=2.5.1 \
   --version-info CompanyName="Zolvex Test" --version-info FileDescription="Builder Demo Setup" \
   --execution-level asInvoker -m0 -v 200k App) 2>"$work/warnings" || fail "kiv sfx"
check_eq "volumes: the first carries the name given, the rest follow it" "env.exe env.k00 env.k01 env.k02" \
  "$(cd "$work/vol" && ls | sort | tr '\n' ' ' | sed 's/ $//')"
check_has "a license line that looks like a command is kept as text" "license.txt line 2" "$work/warnings"
"$kiv" sfx --resources "$work/vol/env.exe" > "$work/resources"
check_has "icon read back" "icon: 16x16 32x32" "$work/resources"
check_has "version read back" "version ProductName: Builder Demo" "$work/resources"
check_has "fixed version read back" "file version: 2.5.1.0" "$work/resources"
check_has "execution level read back" "execution level: asInvoker" "$work/resources"

mkdir -p "$work/d1"
run_driver "$work/out1" "$work/d1" "$(winpath "$work/vol/env.exe")" \
  "fileinfo:$(winpath "$work/vol/env.exe")" "wait:Terms" text:101 shot:license-from-file press:1 \
  "wait:Builder Test" press:1 exit
check_eq "the installer with new resources runs across its volumes" 0 "$?"
check_has "Windows sees the icon" "icons=1" "$work/out1"
check_has "Windows sees the product name" "version ProductName=Builder Demo" "$work/out1"
check_has "Windows sees the version" "version ProductVersion=2.5.1" "$work/out1"
check_has "the license text from the file" "text 101=Terms of use" "$work/out1"
check_has "a license line like a command stays text" "Setup=not-a-command.exe" "$work/out1"
check_has "a license line with a brace does not end the text" "Last line" "$work/out1"
if cmp -s "$payload/App/data.bin" "$work/d1/App/data.bin"; then echo "ok: file split over the volumes restored"
else fail "file split over the volumes differs"; fi

# ---- warnings, and --strict
printf 'Titel=Typo\nSilent=yes\n' > "$work/bad.txt"
(cd "$payload" && "$kiv" sfx -q -o "$work/warn.exe" --module "$module" --script "$work/bad.txt" App) 2>"$work/w2"
check_eq "warnings do not stop the build" 0 "$?"
check_has "misspelt command" 'unknown command "Titel" (did you mean Title?)' "$work/w2"
check_has "Silent=yes" '"Silent=yes" is read as Silent=2' "$work/w2"
(cd "$payload" && "$kiv" sfx -q -o "$work/strict.exe" --module "$module" --script "$work/bad.txt" --strict App) 2>/dev/null
check_eq "--strict stops the build" 2 "$?"
check_eq "--strict wrote nothing" "" "$(ls "$work/strict.exe" 2>/dev/null)"
finish
