#!/usr/bin/env bash
# The script's actions under Wine, with the test driver as the program the installer starts
# (kivtestdriver --record writes its command line, current folder, sfxname, the files beside it
# and the folder's access list): Setup with the command-line tail, a quoted program with
# arguments, a missing Presetup, a document started by its association, TempMode answered Yes and
# No (KivSFX0 taken, so KivSFX1; present while the program runs, gone afterwards), Delete of
# files, folders and a link out of the destination, shortcuts of every folder kind read back
# through the shell link interface, and SavePath (registry value, proposed by the next run).
source "$(dirname "$0")/sfx_lib.bash"

# Shortcuts in the start menu would otherwise also become menu entries of this machine.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
case $module in */win64/*) bits=64 ;; *) bits=32 ;; esac
export WINEPREFIX=${KIV_WINE_PREFIX:-$src/build/wine-prefix$bits}
wine_loader=/usr/lib/wine/wine$([ "$bits" = 64 ] && echo 64)
[ -x "$wine_loader" ] || wine_loader=wine
main="Zolvex self-extracting archive"
tag=kivtest$$
rec() { winpath "$work/$1.rec"; }

payload=$work/payload
mkdir -p "$payload/My App"
cp "$driver" "$payload/kivtestdriver.exe"
cp "$driver" "$payload/My App/kivtestdriver.exe"
printf 'notes\r\n' > "$payload/notes.txt"
cp "$driver" "$work/outside-driver.exe"
# The prefix's temporary folder (where TempMode makes its folder), found by running the driver.
run_driver "$work/probe.out" "$work" "$(winpath "$work/outside-driver.exe") --record $(rec probe)" exit >/dev/null
temp_dir=""
for d in "$WINEPREFIX"/drive_c/users/*/Temp; do [ -d "$d" ] && temp_dir=$d; done
[ -n "$temp_dir" ] || fail "no temporary folder in the prefix"
rm -rf "$temp_dir"/KivSFX*
mkdir -p "$temp_dir/KivSFX0"   # taken: TempMode must use KivSFX1

# A document opens with the driver: the .txt association of this prefix points at it for now
# (Wine's own prefix has none).
old_txt=$("$wine_loader" reg query 'HKCR\.txt' /ve 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p')
"$wine_loader" reg add 'HKCR\.txt' /ve /d kivtest.document /f >/dev/null 2>&1
"$wine_loader" reg add 'HKCR\kivtest.document\shell\open\command' /ve \
  /d "\"$(winpath "$work/outside-driver.exe")\" --record $(rec document) \"%1\"" /f >/dev/null 2>&1

# ---- the table: NAME | installer arguments | driver steps | script lines (";" separated)
# (Shortcut names carry a tag of this run; the driver reads them back below.)
cases=(
"tail|-s|exit|Setup=kivtestdriver.exe --record $(rec tail) /a"
"quoted||wait:$main;press:1;exit|Setup=\"My App\\kivtestdriver.exe\" --record $(rec quoted) \"x y\" /z"
"nopresetup|-s|exit|Presetup=nothere;Presetup=nothere.exe;Setup=kivtestdriver.exe --record $(rec nopresetup)"
"presetup|-s|exit|Presetup=$(winpath "$work/outside-driver.exe") --record $(rec presetup)"
"document|-s|exit|Setup=notes.txt"
"tempyes||wait:Demo;shot:tempmode;press:6;exit|TempMode=Install the demo?\\nIt runs from a temporary folder.@Demo;Setup=kivtestdriver.exe --record $(rec tempyes)"
"tempno||wait:Demo;press:7;exit|TempMode=Run it?,Demo;Setup=kivtestdriver.exe --record $(rec tempno)"
"delete|-s|exit|Delete=*.log;Delete=oldfolder;Delete=linked;Delete=readonly.dat"
"shortcuts|-s|exit|Shortcut=D,kivtestdriver.exe /x,,Desktop link,$tag-D,notes.txt;Shortcut=P,\"My App\\kivtestdriver.exe\" -a b,$tag\\Sub,Programs link,Tool,;Shortcut=S,kivtestdriver.exe,,,$tag-S.LNK,;Shortcut=T,kivtestdriver.exe --start,,,$tag-T,"
"savepath1||wait:$main;set:101=$(winpath "$work/chosen");press:1;exit|SavePath;Path=$(winpath "$work/scripted")\\App"
"savepath2||wait:$main;text:101;press:2;exit|SavePath;Path=$(winpath "$work/scripted")\\App"
)

mkdir -p "$work/outside"
printf 'keep\n' > "$work/outside/precious.txt"
for row in "${cases[@]}"; do
  IFS='|' read -r name args steps script <<<"$row"
  [ -n "${KIV_ACTIONS_ONLY:-}" ] && [[ " $KIV_ACTIONS_ONLY " != *" $name "* ]] && continue
  printf '%s\n' "$script" | tr ';' '\n' > "$work/$name.script"
  (cd "$payload" && make_installer "$work/$name.exe" --script "$work/$name.script" .) || fail "kiv sfx $name"
  dest=$work/dest-$name
  mkdir -p "$dest"
  if [ "$name" = delete ]; then
    printf 'a' > "$dest/old.log"; printf 'b' > "$dest/older.log"; printf 'c' > "$dest/keep.txt"
    printf 'r' > "$dest/readonly.dat"; chmod 444 "$dest/readonly.dat"
    mkdir -p "$dest/oldfolder/deeper"; printf 'd' > "$dest/oldfolder/deeper/x.bin"
    ln -s "$work/outside" "$dest/linked"
  fi
  IFS=';' read -r -a step_list <<<"$steps"
  start=$(date +%s)
  run_driver "$work/$name.out" "$dest" "$(winpath "$work/$name.exe") $args" "${step_list[@]}"
  code=$?
  echo "$code" > "$work/$name.code"
  echo "$(( $(date +%s) - start ))" > "$work/$name.seconds"
done

# A Setup program runs on after the installer has ended (only TempMode waits for it): give the
# records a moment to appear.
for name in tail quoted nopresetup document; do
  for _ in $(seq 100); do [ -s "$work/$name.rec" ] && break; sleep 0.1; done
done
field() { sed -n "s/^$2=//p" "$work/$1.rec" 2>/dev/null | head -1 | tr -d '\r'; }
code() { cat "$work/$1.code"; }

check_eq "tail: exit code" 0 "$(code tail)"
check_has "tail: parameters, then the installer's tail" '--record' "$work/tail.rec"
check_eq "tail: command line ends with the tail" "/a -s" "$(field tail cmdline | grep -o '/a -s$')"
check_eq "tail: started in the destination" "$(winpath "$work/dest-tail")" "$(field tail cwd)"
check_eq "tail: sfxname names the installer" "$(winpath "$work/tail.exe")" "$(field tail sfxname)"

check_eq "quoted: exit code" 0 "$(code quoted)"
check_has "quoted: program from the quoted path" "My App\\kivtestdriver.exe" "$work/quoted.rec"
check_eq "quoted: arguments kept" '"x y" /z' "$(field quoted cmdline | grep -o '"x y" /z$')"

check_eq "missing Presetup: exit code" 0 "$(code nopresetup)"
check_eq "missing Presetup: no window, no message" "" "$(grep -v '^exit=' "$work/nopresetup.out")"
check_has "missing Presetup: Setup still runs" "cwd=" "$work/nopresetup.rec"

check_eq "Presetup: exit code" 0 "$(code presetup)"
check_eq "Presetup: ran before extraction (empty folder)" "" "$(field presetup files)"
[ -e "$work/dest-presetup/notes.txt" ] && echo "ok: Presetup: extraction followed" || fail "Presetup: nothing extracted"

check_eq "document: exit code" 0 "$(code document)"
check_has "document: opened by its association" "notes.txt" "$work/document.rec"

check_eq "TempMode Yes: exit code" 0 "$(code tempyes)"
check_eq "TempMode Yes: KivSFX0 taken, KivSFX1 used" "KivSFX1" "$(field tempyes cwd | sed 's/.*\\//')"
check_has "TempMode Yes: files present while the program runs" "kivtestdriver.exe" "$work/tempyes.rec"
check_eq "TempMode Yes: the folder is gone afterwards" "no" "$([ -e "$temp_dir/KivSFX1" ] && echo yes || echo no)"
check_eq "TempMode Yes: the other folder stays" "yes" "$([ -d "$temp_dir/KivSFX0" ] && echo yes || echo no)"
check_eq "TempMode Yes: nothing extracted into the start folder" "" "$(ls "$work/dest-tempyes")"
echo "note: TempMode folder access list under Wine: $(field tempyes access)"
check_eq "TempMode No: exit code" 255 "$(code tempno)"
check_eq "TempMode No: no program started" "no" "$([ -e "$work/tempno.rec" ] && echo yes || echo no)"
check_eq "TempMode No: no folder left" "KivSFX0" "$(ls "$temp_dir" | grep KivSFX | tr '\n' ' ' | sed 's/ $//')"

dest=$work/dest-delete
check_eq "Delete: exit code" 0 "$(code delete)"
check_eq "Delete: what is left" "keep.txt kivtestdriver.exe My App notes.txt" \
  "$(ls "$dest" | grep -v '^linked' | LC_ALL=C sort -f | tr '\n' ' ' | sed 's/ $//')"
# A link is removed as a link where the system can (Windows); Wine cannot remove a host link to a
# folder and leaves it, but what it names stays untouched.
echo "note: Delete of a host link under Wine left: $(cd "$dest" && ls -d linked* | tr '\n' ' ')"
check_eq "Delete: nothing followed out of the destination" "keep" "$(cat "$work/outside/precious.txt" 2>/dev/null)"

check_eq "Shortcuts: exit code" 0 "$(code shortcuts)"
users=$WINEPREFIX/drive_c/users
find_link() { find -L "$users" -maxdepth 12 -iname "$1" 2>/dev/null | head -1; }
read_link() {  # what file
  local host=$1
  [ -n "$host" ] || { echo "missing"; return; }
  (cd "$work" && "$runner" "$driver" --readlink "$(winpath "$host")" 2>/dev/null | tr -d '\r')
}
d=$(find_link "$tag-D.lnk"); p=$(find_link "Tool.lnk" | grep "$tag"); s=$(find_link "$tag-S.LNK"); t=$(find_link "$tag-T.lnk")
read_link "$d" > "$work/link-D"; read_link "$p" > "$work/link-P"; read_link "$s" > "$work/link-S"; read_link "$t" > "$work/link-T"
destw=$(winpath "$work/dest-shortcuts")
check_eq "D: on the desktop" "yes" "$(ls "$users"/*/Desktop/"$tag-D.lnk" >/dev/null 2>&1 && echo yes || echo no)"
check_has "D: target" "target=$destw\\kivtestdriver.exe" "$work/link-D"
check_has "D: arguments" "arguments=/x" "$work/link-D"
check_has "D: working folder" "workdir=$destw" "$work/link-D"
check_has "D: description" "description=Desktop link" "$work/link-D"
check_has "D: icon file" "icon=notes.txt,0" "$work/link-D"
check_has "P: in the programs menu, subfolder made" "Programs/$tag/Sub/Tool.lnk" <(echo "$p")
check_has "P: target from a quoted name" "target=$destw\\My App\\kivtestdriver.exe" "$work/link-P"
check_has "P: arguments after the name" "arguments=-a b" "$work/link-P"
check_has "P: working folder" "workdir=$destw\\My App" "$work/link-P"
check_has "S: in the start menu, no second extension" "Start Menu/$tag-S.LNK" <(echo "$s")
check_has "S: target" "target=$destw\\kivtestdriver.exe" "$work/link-S"
check_has "T: in the startup folder" "$tag-T.lnk" <(echo "$t")
check_has "T: arguments" "arguments=--start" "$work/link-T"
for f in "$d" "$s" "$t"; do [ -n "$f" ] && rm -f "$f"; done
[ -n "$p" ] && rm -rf "$(dirname "$(dirname "$p")")"

check_eq "SavePath: first run exit code" 0 "$(code savepath1)"
value=$(printf '%s' "$(winpath "$work/scripted")\\App" | tr ':\\/' '%%%')
"$wine_loader" reg query 'HKCU\Software\Zolvex SFX' /v "$value" 2>/dev/null | tr -d '\r' > "$work/reg.out"
check_has "SavePath: value name and data" "$value    REG_SZ    $(winpath "$work/chosen")" "$work/reg.out"
check_has "SavePath: the next run proposes it" "text 101=$(winpath "$work/chosen")" "$work/savepath2.out"
"$wine_loader" reg delete 'HKCU\Software\Zolvex SFX' /v "$value" /f >/dev/null 2>&1
if [ -n "$old_txt" ]; then "$wine_loader" reg add 'HKCR\.txt' /ve /d "$old_txt" /f >/dev/null 2>&1
else "$wine_loader" reg delete 'HKCR\.txt' /f >/dev/null 2>&1; fi
"$wine_loader" reg delete 'HKCR\kivtest.document' /f >/dev/null 2>&1
rm -rf "$temp_dir/KivSFX0"
finish
