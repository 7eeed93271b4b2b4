#!/usr/bin/env bash
# The prompts of an installation: the license (accept and decline), the replace prompt with its
# answers including rename, and the script's overwrite modes.
source "$(dirname "$0")/sfx_lib.bash"

main="Zolvex self-extracting archive"
payload=$work/payload
mkdir -p "$payload/App"
printf 'new readme\n' > "$payload/App/readme.txt"
printf 'new config\n' > "$payload/App/config.ini"

# ---- license: declined, then accepted
printf 'License=Software License\n{\nYou must accept these terms.\n\nSecond paragraph.\n}\n' > "$work/license.txt"
(cd "$payload" && make_installer "$work/license.exe" --script "$work/license.txt" App) || fail "kiv sfx"
mkdir -p "$work/l1" "$work/l2"
run_driver "$work/out1" "$work/l1" "$(winpath "$work/license.exe")" \
  "wait:Software License" shot:license text:101 text:1 text:2 press:2 exit
check_eq "declined license exits with 255" 255 "$?"
check_has "license text" "text 101=You must accept these terms.\nSecond paragraph." "$work/out1"
check_has "Accept button" "text 1=Accept" "$work/out1"
check_eq "nothing extracted after a decline" "" "$(ls "$work/l1")"
run_driver "$work/out2" "$work/l2" "$(winpath "$work/license.exe")" \
  "wait:Software License" press:1 "wait:$main" press:1 exit
check_eq "accepted license installs" 0 "$?"
check_eq "file after accept" "new readme" "$(cat "$work/l2/App/readme.txt" 2>/dev/null)"

# ---- replace prompt: No, Yes, Yes to All, Rename
(cd "$payload" && make_installer "$work/plain.exe" App) || fail "kiv sfx"
old_tree() { rm -rf "$1"; mkdir -p "$1/App"; printf 'old readme\n' > "$1/App/readme.txt"; printf 'old config\n' > "$1/App/config.ini"; }

old_tree "$work/r1"
run_driver "$work/out3" "$work/r1" "$(winpath "$work/plain.exe")" \
  "wait:$main" press:1 "wait:Confirm file replace" shot:replace text:101 text:104 text:105 press:109 \
  "wait:Confirm file replace" press:109 exit
check_eq "No keeps the files" 0 "$?"
check_has "replace prompt names the file" "config.ini" "$work/out3"
check_has "replace prompt shows the new size" "text 105=11 bytes" "$work/out3"
check_eq "No: old file kept" "old config" "$(cat "$work/r1/App/config.ini")"

old_tree "$work/r2"
run_driver "$work/out4" "$work/r2" "$(winpath "$work/plain.exe")" \
  "wait:$main" press:1 "wait:Confirm file replace" press:111 exit
check_eq "Yes to All" 0 "$?"
check_eq "Yes to All: first file replaced" "new config" "$(cat "$work/r2/App/config.ini")"
check_eq "Yes to All: second file replaced without a prompt" "new readme" "$(cat "$work/r2/App/readme.txt")"

old_tree "$work/r3"
run_driver "$work/out5" "$work/r3" "$(winpath "$work/plain.exe")" \
  "wait:$main" press:1 "wait:Confirm file replace" press:110 "wait:Rename" shot:rename text:101 \
  "set:102=App\\renamed.txt" press:1 "wait:Confirm file replace" press:108 exit
check_eq "Rename then Yes" 0 "$?"
check_eq "Rename: old file kept" "old config" "$(cat "$work/r3/App/config.ini")"
check_eq "Rename: new file under the new name" "new config" "$(cat "$work/r3/App/renamed.txt" 2>/dev/null)"
check_eq "Yes: second file replaced" "new readme" "$(cat "$work/r3/App/readme.txt")"

# ---- overwrite modes of the script: no prompts at all
printf 'Overwrite=2\nSilent=2\n' > "$work/skip.txt"
printf 'Overwrite\nSilent=2\n' > "$work/all.txt"
(cd "$payload" && make_installer "$work/skip.exe" --script "$work/skip.txt" App) || fail "kiv sfx"
(cd "$payload" && make_installer "$work/all.exe" --script "$work/all.txt" App) || fail "kiv sfx"
old_tree "$work/o1"
run_driver "$work/out6" "$work/o1" "$(winpath "$work/skip.exe")" exit
check_eq "Overwrite=2 runs through" 0 "$?"
check_eq "Overwrite=2 skips existing files" "old config" "$(cat "$work/o1/App/config.ini")"
old_tree "$work/o2"
run_driver "$work/out7" "$work/o2" "$(winpath "$work/all.exe")" exit
check_eq "Overwrite runs through" 0 "$?"
check_eq "Overwrite replaces existing files" "new config" "$(cat "$work/o2/App/config.ini")"
finish
