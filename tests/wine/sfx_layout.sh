#!/usr/bin/env bash
# Every dialog of the installer with the long texts of a real (German) translation: at 100 %, with
# the translation's scale entries at 150 % and 160 %, at 144 DPI, and right to left. Each dialog
# must show all its texts, stay inside the work area, and keep paths left to right. The
# screenshots stay in build/artifacts/ (sfx_layout-CONFIG-DIALOG.png).
source "$(dirname "$0")/sfx_lib.bash"

payload=$work/payload
mkdir -p "$payload/App/Data"
printf 'new config\n' > "$payload/App/config.ini"
printf 'data\n' > "$payload/App/Data/report.symbolic.png"
head -c 300000 /dev/urandom > "$payload/App/Data/big.bin"
printf 'License\n{\nSie müssen diesen Bedingungen zustimmen.\n}\n' > "$work/script.txt"
"$kiv" sfx --lang-template | python3 "$src/tests/wine/fixtures/make_de.py" > "$work/de.txt" || fail "German translation"

# German titles the steps wait for.
start="Zolvex selbstentpackendes Archiv"
license="Lizenzvertrag"
password="Kennwort eingeben"
replace="Ersetzen der Datei bestätigen"
rename="Umbenennen"
nextvol="Das nächste Teilarchiv wird benötigt"
to_ansi() { iconv -f utf-8 -t cp1252; }

# make_translation NAME SCALE RTL: de.txt plus a scale entry for every dialog and the RTL entry.
make_translation() {
  local name=$1 scale=$2 rtl=$3
  cp "$work/de.txt" "$work/$name.txt"
  if [ "$scale" != 100 ]; then
    "$kiv" sfx --lang-template | grep '^;.*="100\*100"' | sed "s/^;//; s/100\*100/$scale*$scale/" >> "$work/$name.txt"
  fi
  if [ "$rtl" = rtl ]; then "$kiv" sfx --lang-template | grep '^;.*="RTL"' | sed 's/^;//' >> "$work/$name.txt"; fi
}

# run_config NAME: builds the two installers with translation NAME and walks through every dialog.
run_config() {
  local name=$1
  (cd "$payload" && "$kiv" sfx -q -o "$work/$name-a.exe" --module "$module" --lang "$work/$name.txt" --codepage 1252 \
     --script "$work/script.txt" -p secret App) 2>/dev/null || fail "$name: kiv sfx"
  (cd "$payload" && "$kiv" sfx -q -o "$work/$name-v.exe" --module "$module" --lang "$work/$name.txt" --codepage 1252 \
     -m0 -v 200k App) 2>/dev/null || fail "$name: kiv sfx -v"
  rm -f "$work/$name-v.k01"
  rm -rf "$work/$name-d1" "$work/$name-d2"
  mkdir -p "$work/$name-d1/App" "$work/$name-d2"
  printf 'old config\n' > "$work/$name-d1/App/config.ini"
  run_driver "$work/$name.out1" "$work/$name-d1" "$(winpath "$work/$name-a.exe")" \
    "wait:$license" fit "shot:$name-license" press:1 \
    "wait:$start" fit "shot:$name-start" press:1 \
    "wait:$password" fit "shot:$name-password" set:101=secret press:1 \
    "wait:$replace" fit "shot:$name-replace" press:110 \
    "wait:$rename" fit "shot:$name-rename" press:2 \
    "wait:$replace" press:108 exit
  check_eq "$name: the installation runs through" 0 "$?"
  run_driver "$work/$name.out2" "$work/$name-d2" "$(winpath "$work/$name-v.exe")" \
    "wait:$start" press:1 \
    "wait:$nextvol" fit "shot:$name-nextvol" press:2 \
    "wait:$start" fit text:101 text:103 "shot:$name-log" press:1 exit
  local fits
  fits=$(cat "$work/$name.out1" "$work/$name.out2" | grep -c '^fit ok')
  check_eq "$name: all 7 dialogs show their whole texts inside the work area" 7 "$fits"
  grep -a -h -e '^fit:' -e 'step failed' -e '^timeout' "$work/$name.out1" "$work/$name.out2" | sed 's/^/    /'
}

make_translation de100 100 ltr
make_translation de150 150 ltr
make_translation de160 160 ltr
make_translation rtl 100 rtl
for config in de100 de150 de160 rtl; do run_config "$config"; done
check_has "the log shows paths as they are (right to left dialog)" 'App\Data\big.bin' "$work/rtl.out2"

# 144 DPI: the same translation in a prefix whose display has 144 dots per inch.
export KIV_WINE_PREFIX=${KIV_WINE_PREFIX_144:-$src/build/wine-prefix64-dpi144}
loader=${KIV_WINE64:-/usr/lib/wine/wine64}
if [ ! -f "$KIV_WINE_PREFIX/.dpi144" ]; then
  (cd "$work" && "$runner" "$driver" --probe >/dev/null 2>&1)
  WINEPREFIX=$KIV_WINE_PREFIX "$loader" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1 &&
    WINEPREFIX=$KIV_WINE_PREFIX wineserver -w && touch "$KIV_WINE_PREFIX/.dpi144"
fi
cp "$work/de100.txt" "$work/dpi144.txt"
run_config dpi144
finish
