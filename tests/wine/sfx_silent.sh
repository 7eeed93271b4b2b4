#!/usr/bin/env bash
# A silent installation (-s) of a multi-folder payload with Unicode names: every file arrives
# with its contents and time, and the installer exits with 0 without showing a window.
source "$(dirname "$0")/sfx_lib.bash"

payload=$work/payload
mkdir -p "$payload/App/Data/Ünïcödé" "$payload/App/Docs"
printf 'hello installer\n' > "$payload/App/readme.txt"
printf 'данные\n' > "$payload/App/Data/Ünïcödé/файл.txt"
head -c 300000 /dev/urandom > "$payload/App/Data/random.bin"
seq 1 50000 > "$payload/App/Docs/numbers.txt"
touch -d '2021-03-04 05:06:08' "$payload/App/readme.txt"
(cd "$payload" && "$kiv" sfx -q -o "$work/setup.exe" --module "$module" -m3 App) || fail "kiv sfx"

dest=$work/dest
mkdir -p "$dest"
run_driver "$work/out" "$dest" "$(winpath "$work/setup.exe") -s" exit
code=$?
check_eq "exit code of a silent install" 0 "$code"
check_has "driver saw the end" "exit=0" "$work/out"
if diff -r "$payload/App" "$dest/App" >/dev/null; then echo "ok: extracted tree equals the payload"
else fail "extracted tree differs"; diff -r "$payload/App" "$dest/App" | head; fi
check_eq "modification time kept" "$(stat -c %Y "$payload/App/readme.txt")" "$(stat -c %Y "$dest/App/readme.txt" 2>/dev/null)"

# The listing and test commands of kiv see the installer as an archive.
"$kiv" l "$work/setup.exe" > "$work/list" 2>&1
check_has "kiv l lists the Unicode name" "файл.txt" "$work/list"
"$kiv" t "$work/setup.exe" > "$work/test" 2>&1
check_eq "kiv t on the installer" 0 "$?"
mkdir -p "$work/x"
(cd "$work/x" && "$kiv" x "$work/setup.exe" >/dev/null 2>&1)
check_eq "kiv x on the installer" 0 "$?"
if diff -r "$payload/App" "$work/x/App" >/dev/null; then echo "ok: kiv x extracts the payload"
else fail "kiv x result differs"; fi
finish
