#!/usr/bin/env bash
# The installer from the keyboard and at its ends: the password prompt takes typing at once and
# Enter with an empty field does nothing; Esc cancels a running extraction; after a cancel the
# dialog says so, Close works and Esc closes it; the log keeps one unbroken line per file and
# shows the failing file's line at the end.
source "$(dirname "$0")/sfx_lib.bash"

main="Zolvex self-extracting archive"
payload=$work/payload
mkdir -p "$payload/App" "$payload/A" "$payload/B"
printf 'secret data\n' > "$payload/App/data.txt"
printf 'broken data\n' > "$payload/A/bad.txt"
printf 'new\n' > "$payload/B/exists.txt"

# ---- the password prompt: focus, Enter on an empty field, typing, Enter
(cd "$payload" && make_installer "$work/locked.exe" -p secret App) || fail "kiv sfx"
mkdir -p "$work/p1"
run_driver "$work/out1" "$work/p1" "$(winpath "$work/locked.exe")" \
  "wait:$main" press:1 "wait:Enter password" focus key:13 "wait:Enter password" enabled:1 shot:password-empty \
  type:secret enabled:1 key:13 exit
check_eq "password typed and confirmed with Enter" 0 "$?"
check_has "the password field has the focus" "focus=101" "$work/out1"
check_has "OK is off while the field is empty" "enabled 1=0" "$work/out1"
check_has "OK is on once a password is typed" "enabled 1=1" "$work/out1"
check_eq "file after the typed password" "secret data" "$(cat "$work/p1/App/data.txt" 2>/dev/null)"

# ---- Esc during the extraction
mkdir -p "$payload/Big"
# Data that does not compress, packed so that it must be decoded: long enough to be running when
# Esc comes, however fast the machine.
head -c 100000000 /dev/urandom > "$payload/Big/big.bin"
(cd "$payload" && make_installer "$work/big.exe" -m1 -s Big) || fail "kiv sfx"
rm -rf "$payload/Big"
mkdir -p "$work/c1"
run_driver "$work/out2" "$work/c1" "$(winpath "$work/big.exe")" "wait:$main" press:1 sleep:100 key:27 exit
check_eq "Esc during the extraction cancels (255)" 255 "$?"
rm -f "$work/big.exe"

# ---- a cancel after an error line: the dialog stays, says so, and closes with Esc
(cd "$payload" && make_installer "$work/bad.exe" -m0 A B) || fail "kiv sfx"
# Without the integrity record, so that the damage is met during extraction.
python3 "$src/scripts/strip-integrity-record.py" "$work/bad.exe" "$work/bad.exe" || fail "strip the record"
offset=$(grep -obUaP "broken data" "$work/bad.exe" | head -1 | cut -d: -f1)
printf 'X' | dd of="$work/bad.exe" bs=1 seek="$offset" conv=notrunc 2>/dev/null
mkdir -p "$work/c2/B"
printf 'old\n' > "$work/c2/B/exists.txt"
run_driver "$work/out3" "$work/c2" "$(winpath "$work/bad.exe")" \
  "wait:$main" press:1 "wait:Confirm file replace" press:113 "wait:$main" sleep:500 text:1 enabled:1 text:103 \
  shot:cancelled key:27 exit
check_eq "cancel after an error ends with 255" 255 "$?"
check_has "Close after the cancel" "text 1=Close" "$work/out3"
check_has "Close is enabled" "enabled 1=1" "$work/out3"
check_has "the log says the run was cancelled" "The installation was cancelled" "$work/out3"
check_eq "the existing file is kept" "old" "$(cat "$work/c2/B/exists.txt")"

# ---- the log of a long run: one line per file, long names unbroken, the error found at the end
long="Program Files With A Rather Long Folder Name/share/icons/hicolor/scalable/apps"
mkdir -p "$payload/Many/$long"
for i in $(seq 1 400); do printf 'file %d\n' "$i" > "$payload/Many/$long/icon-number-$i.symbolic.png"; done
printf 'zzz broken\n' > "$payload/Many/zzz-last.txt"
(cd "$payload" && make_installer "$work/many.exe" -m0 Many) || fail "kiv sfx"
# Without the integrity record, so that the damage is met during extraction.
python3 "$src/scripts/strip-integrity-record.py" "$work/many.exe" "$work/many.exe" || fail "strip the record"
offset=$(grep -obUaP "zzz broken" "$work/many.exe" | head -1 | cut -d: -f1)
printf 'X' | dd of="$work/many.exe" bs=1 seek="$offset" conv=notrunc 2>/dev/null
mkdir -p "$work/l1"
run_driver "$work/out4" "$work/l1" "$(winpath "$work/many.exe")" \
  "wait:$main" press:1 wait:Error press:1 "wait:$main" sleep:300 text:103 lines:103 shot:long-log press:1 exit
check_eq "the long run ends with the checksum code" 3 "$?"
lines=$(grep '^text 103=' "$work/out4" | sed 's/^text 103=//; s/\\n/\n/g')
check_eq "one log line per folder and file" 408 "$(printf '%s\n' "$lines" | grep -c '^Extracting ')"
check_eq "and the error line" 1 "$(printf '%s\n' "$lines" | grep -c '^CRC failed')"
check_eq "every file line is whole" 400 "$(printf '%s\n' "$lines" | grep -cE '^Extracting Many\\Program Files With A Rather Long Folder Name\\share\\icons\\hicolor\\scalable\\apps\\icon-number-[0-9]+\.symbolic\.png$')"
check_has "the checksum line" "CRC failed in Many\\zzz-last.txt" "$work/out4"
first=$(sed -n 's/^lines 103=\([0-9]*\)\/.*/\1/p' "$work/out4")
count=$(sed -n 's/^lines 103=[0-9]*\/\([0-9]*\)/\1/p' "$work/out4")
if [ -n "$first" ] && [ "$first" -gt 390 ]; then echo "ok: the error line is in view at the end ($first of $count)"
else fail "the pane shows line $first of $count"; fi
finish
