#!/usr/bin/env bash
# A multi-volume installer: installs across its volumes; a missing volume brings up the
# next-volume prompt, and cancelling it ends the run as a cancel.
source "$(dirname "$0")/sfx_lib.bash"

main="Zolvex self-extracting archive"
payload=$work/payload
mkdir -p "$payload/App"
head -c 400000 /dev/urandom > "$payload/App/data.bin"
printf 'small\n' > "$payload/App/small.txt"
mkdir -p "$work/vol"
(cd "$payload" && make_installer "$work/vol/setup.exe" -m0 -v 150k App) || fail "kiv sfx -v"
ls "$work/vol" > "$work/volumes"
check_has "the first volume carries the name given" "setup.exe" "$work/volumes"
check_has "second volume written" "setup.k00" "$work/volumes"

mkdir -p "$work/d1"
run_driver "$work/out1" "$work/d1" "$(winpath "$work/vol/setup.exe") -s" exit
check_eq "install across volumes" 0 "$?"
if cmp -s "$payload/App/data.bin" "$work/d1/App/data.bin"; then echo "ok: file split over volumes restored"
else fail "file split over volumes differs"; fi

last=$(ls "$work/vol" | sort -V | tail -1)
mv "$work/vol/$last" "$work/$last"
mkdir -p "$work/d2"
run_driver "$work/out2" "$work/d2" "$(winpath "$work/vol/setup.exe")" \
  "wait:$main" press:1 "wait:Next volume is required" shot:next-volume text:101 \
  press:102 "wait:Next volume" shot:browse-volume title press:2 "wait:Next volume is required" press:2 \
  "wait:$main" text:1 text:103 shot:missing-volume press:1 exit
code=$?
check_has "the prompt names the missing volume" "$last" "$work/out2"
check_has "Browse opens the file dialog" "title=Next volume" "$work/out2"
check_eq "a cancelled volume prompt ends as a cancel" 255 "$code"
check_has "the pane says the installation was cancelled" "The installation was cancelled" "$work/out2"
check_has "Install became Close" "text 1=Close" "$work/out2"
if grep -q -e "CRC failed" -e "volume is absent" "$work/out2"; then
  fail "a cancelled prompt is told as damage or absence"
else echo "ok: no checksum or absence line for data never read"; fi
check_eq "the file that needed the volume is not left" "" "$(ls "$work/d2/App" 2>/dev/null | grep data.bin)"
finish
