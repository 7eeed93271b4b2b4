#!/usr/bin/env bash
# Runs that do not end well: passwords right and wrong, Cancel during extraction, a destination
# that cannot be made or written to (with the system's reason), a translated installer, a
# damaged script, corrupt installers without the integrity record, and installers whose record
# finds them damaged or truncated (refused before anything is written; run silently, no box).
source "$(dirname "$0")/sfx_lib.bash"

main="Zolvex self-extracting archive"
payload=$work/payload
mkdir -p "$payload/App"
printf 'secret data\n' > "$payload/App/data.txt"
seq 1 20000 > "$payload/App/numbers.txt"

# ---- password: right, then wrong
(cd "$payload" && make_installer "$work/locked.exe" -p secret App) || fail "kiv sfx"
mkdir -p "$work/p1" "$work/p2"
run_driver "$work/out1" "$work/p1" "$(winpath "$work/locked.exe")" \
  "wait:$main" rect press:1 "wait:Enter password" shot:password text:102 set:101=secret press:1 exit
check_eq "right password" 0 "$?"
check_eq "right password: file" "secret data" "$(cat "$work/p1/App/data.txt" 2>/dev/null)"
run_driver "$work/out2" "$work/p2" "$(winpath "$work/locked.exe")" \
  "wait:$main" press:1 "wait:Enter password" set:101=wrong press:1 \
  wait:Error text:65535 shot:wrong-password-box press:1 "wait:$main" text:1 text:103 shot:wrong-password press:1 exit
check_eq "wrong password exits with 3" 3 "$?"
check_has "final box: the password may be wrong" "text 65535=Some encrypted files failed their checksum.\nThe password may be wrong: retry the installation with the right password" "$work/out2"
check_has "Install became Close" "text 1=Close" "$work/out2"
check_has "error line names the file" "wrong password" "$work/out2"

# ---- Cancel during extraction
mkdir -p "$payload/Big"
# Long enough to outlast the driver's pause between the two presses: random data coded as LZ
# literals in a solid stream (a stored copy now ends within that pause).
head -c 100000000 /dev/urandom > "$payload/Big/big.bin"
(cd "$payload" && make_installer "$work/big.exe" -m1 -s Big) || fail "kiv sfx"
mkdir -p "$work/c1"
run_driver "$work/out3" "$work/c1" "$(winpath "$work/big.exe")" "wait:$main" press:1 press:2 exit
check_eq "Cancel during extraction exits with 255" 255 "$?"
if [ -e "$work/c1/Big/big.bin" ] && cmp -s "$payload/Big/big.bin" "$work/c1/Big/big.bin"; then
  fail "the cancelled file is complete"
else echo "ok: the cancelled file is not left complete"; fi
rm -rf "$payload/Big"

# ---- a translated installer whose destination cannot be made
"$kiv" sfx --lang-template > "$work/template.txt"
# The Cancel of the start dialog and message 126 (Error).
start_cancel=$(awk '/dialog STARTDLG/{f=1} f && /="Cancel"/{print substr($0,1,8); exit}' "$work/template.txt")
error_key=$(awk '/^; message 126/{getline; print substr($0,1,8); exit}' "$work/template.txt")
start_scale=$(awk '/dialog STARTDLG/{f=1} f && /="100\*100"/{print substr($0,2,8); exit}' "$work/template.txt")
printf '%s="Abbrechen"\n%s="Fehler"\n%s="130*100"\n' "$start_cancel" "$error_key" "$start_scale" > "$work/de.txt"
(cd "$payload" && make_installer "$work/de.exe" --lang "$work/de.txt" App) || fail "kiv sfx --lang"
mkdir -p "$work/t1"
run_driver "$work/out4" "$work/t1" "$(winpath "$work/de.exe")" \
  "wait:$main" rect text:2 shot:translated "set:101=Q:\\nowhere\\app" press:1 wait:Fehler text:65535 shot:not-accessible press:1 exit
check_eq "destination not accessible exits with 1" 1 "$?"
check_has "translated Cancel button" "text 2=Abbrechen" "$work/out4"
base_width=$(sed -n 's/^rect=\([0-9]*\)x.*/\1/p' "$work/out1")
wide_width=$(sed -n 's/^rect=\([0-9]*\)x.*/\1/p' "$work/out4")
if [ -n "$base_width" ] && [ -n "$wide_width" ] && [ $((wide_width * 100)) -gt $((base_width * 125)) ] &&
   [ $((wide_width * 100)) -lt $((base_width * 135)) ]; then echo "ok: a 130*100 scale entry widens the start dialog"
else fail "scaled width $wide_width against $base_width"; fi
check_has "not-accessible box with the reason" 'text 65535="Q:\nowhere\app"\nfolder is not accessible: ' "$work/out4"

# ---- a destination that cannot be written to: each line with the system's reason, no advice
# to reboot
(cd "$payload" && make_installer "$work/plain.exe" -m0 App) || fail "kiv sfx"
if mkdir -p "$work/ro" && chattr +i "$work/ro" 2>/dev/null; then
  run_driver "$work/out6" "$work/ro" "$(winpath "$work/plain.exe")" \
    "wait:$main" press:1 wait:Error text:65535 press:1 "wait:$main" text:103 press:1 exit
  code=$?
  chattr -i "$work/ro"
  check_eq "read-only destination exits with 9" 9 "$code"
  check_has "the folder line carries the reason" "ro\\App: Access denied" "$work/out6"
  check_has "the box points to the reasons" "text 65535=Some files could not be created.\nThe information window names each one with the reason" "$work/out6"
else
  echo "note: no immutable folder here; the read-only destination is not tried"
fi

# ---- a corrupt installer without the integrity record: the final error box, then Close; run
# silently, only the exit code
(cd "$payload" && make_installer "$work/good.exe" -m0 App) || fail "kiv sfx"
# (as installers were written before the record)
python3 "$src/scripts/strip-integrity-record.py" "$work/good.exe" "$work/bad.exe" || fail "strip the record"
offset=$(grep -obUaP "secret data" "$work/bad.exe" | head -1 | cut -d: -f1)
printf 'X' | dd of="$work/bad.exe" bs=1 seek="$offset" conv=notrunc 2>/dev/null
mkdir -p "$work/b1" "$work/b2"
run_driver "$work/out5" "$work/b1" "$(winpath "$work/bad.exe")" \
  "wait:$main" press:1 wait:Error text:65535 shot:corrupt-box press:1 "wait:$main" text:1 text:103 shot:corrupt \
  press:1 exit
check_eq "corrupt installer exits with 3" 3 "$?"
check_has "corrupt: final box" "text 65535=Some installation files are corrupt." "$work/out5"
check_has "corrupt: the checksum line" "CRC failed in App" "$work/out5"
run_driver "$work/out7" "$work/b2" "$(winpath "$work/bad.exe") -s" exit
check_eq "corrupt installer run silently exits with 3 and shows nothing" 3 "$?"
check_eq "corrupt: the damaged file is not left" "" "$(ls "$work/b2/App" 2>/dev/null | grep data.txt)"

# ---- the integrity record: a damaged or truncated installer is refused before anything is
# written, with the box in a normal run and only the exit code in a silent one
damaged_box="text 65535=The installer is damaged.\nPlease download a fresh copy and retry the installation"
cp "$work/good.exe" "$work/bad2.exe"
offset=$(grep -obUaP "secret data" "$work/bad2.exe" | head -1 | cut -d: -f1)
printf 'X' | dd of="$work/bad2.exe" bs=1 seek="$offset" conv=notrunc 2>/dev/null
size=$(stat -c %s "$work/good.exe")
head -c $((size - 300)) "$work/good.exe" > "$work/short.exe"
for kind in bad2 short; do
  mkdir -p "$work/i-$kind" "$work/q-$kind"
  run_driver "$work/out-i-$kind" "$work/i-$kind" "$(winpath "$work/$kind.exe")" \
    wait:Error text:65535 shot:integrity-$kind press:1 exit
  check_eq "$kind installer exits with 3" 3 "$?"
  check_has "$kind installer: the box" "$damaged_box" "$work/out-i-$kind"
  run_driver "$work/out-q-$kind" "$work/q-$kind" "$(winpath "$work/$kind.exe") -s" exit
  check_eq "$kind installer run silently exits with 3, nothing waits" 3 "$?"
  check_eq "$kind installer: nothing written" "" "$(find "$work/i-$kind" "$work/q-$kind" -mindepth 1)"
  "$kiv" t "$work/$kind.exe" > "$work/test-$kind.out" 2>&1
  check_eq "kiv t of the $kind installer exits with 3" 3 "$?"
  check_has "kiv t: the installer is damaged" "The installer is damaged." "$work/test-$kind.out"
done
# A signature appended after the archive lies outside the record: the installer still installs.
{ cat "$work/good.exe"; head -c 4096 /dev/urandom; } > "$work/signed.exe"
mkdir -p "$work/b4"
run_driver "$work/out-signed" "$work/b4" "$(winpath "$work/signed.exe") -s" exit
check_eq "a signed installer run silently exits with 0" 0 "$?"
check_eq "signed: the file is there" "secret data" "$(cat "$work/b4/App/data.txt" 2>/dev/null)"
"$kiv" t "$work/signed.exe" > "$work/test-signed.out" 2>&1
check_eq "kiv t of the signed installer exits with 0" 0 "$?"

# ---- a damaged script: refused before anything is done, in either kind of run
printf 'Title=Damaged Demo Setup\r\nPath=Damaged Demo\r\nSilent=1\r\n' > "$work/damaged.txt"
(cd "$payload" && make_installer "$work/damaged.exe" -m0 --script "$work/damaged.txt" App) || fail "kiv sfx"
offset=$(grep -obUaP "Damaged Demo Setup" "$work/damaged.exe" | head -1 | cut -d: -f1)
[ -n "$offset" ] || fail "the stored script is not found in the installer"
printf 'X' | dd of="$work/damaged.exe" bs=1 seek="$((offset + 3))" conv=notrunc 2>/dev/null
mkdir -p "$work/s1" "$work/s2"
run_driver "$work/out9" "$work/s1" "$(winpath "$work/damaged.exe")" \
  wait:Error text:65535 shot:damaged-script press:1 exit
check_eq "damaged script exits with 3" 3 "$?"
check_has "damaged script: the box" "text 65535=The installer is damaged.\nPlease download a fresh copy and retry the installation" "$work/out9"
run_driver "$work/out10" "$work/s2" "$(winpath "$work/damaged.exe") -s" exit
check_eq "damaged script run silently exits with 3" 3 "$?"
check_eq "damaged script: nothing written" "" "$(find "$work/s1" "$work/s2" -mindepth 1)"
"$kiv" t "$work/damaged.exe" > "$work/test.out" 2>&1
check_eq "kiv t of a damaged script exits with 3" 3 "$?"
check_has "kiv t names the damaged comment" "The archive comment is corrupt" "$work/test.out"
finish
