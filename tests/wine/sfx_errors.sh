#!/usr/bin/env bash
# Runs that do not end well: passwords right and wrong, Cancel during extraction, a destination
# that cannot be made, a translated installer, and a corrupt installer's final error box.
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
check_has "final box for corrupt files" "text 65535=Some installation files are corrupt.\nPlease download a fresh copy and retry the installation" "$work/out2"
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
check_has "not-accessible box" 'text 65535="Q:\nowhere\app"\nfolder is not accessible' "$work/out4"

# ---- a corrupt installer: the final error box, then Close
(cd "$payload" && make_installer "$work/good.exe" -m0 App) || fail "kiv sfx"
cp "$work/good.exe" "$work/bad.exe"
size=$(stat -c %s "$work/bad.exe")
offset=$(grep -obUaP "secret data" "$work/bad.exe" | head -1 | cut -d: -f1)
printf 'X' | dd of="$work/bad.exe" bs=1 seek="$offset" conv=notrunc 2>/dev/null
mkdir -p "$work/b1"
run_driver "$work/out5" "$work/b1" "$(winpath "$work/bad.exe") -s" \
  wait:Error text:65535 shot:corrupt-box press:1 "wait:$main" text:1 text:103 shot:corrupt press:1 exit
check_eq "corrupt installer exits with 3" 3 "$?"
check_has "corrupt: final box" "text 65535=Some installation files are corrupt." "$work/out5"
check_has "corrupt: the checksum line" "CRC failed in App" "$work/out5"
finish
