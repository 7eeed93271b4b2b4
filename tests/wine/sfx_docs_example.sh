#!/usr/bin/env bash
# The worked example of docs/installers.md, taken from the page as it stands: its files are
# written, its build command runs, and the installer it makes is run interactively and silently.
source "$(dirname "$0")/sfx_lib.bash"

doc=$src/docs/installers.md
ex=$work/example
mkdir -p "$ex"
# ```text file=PATH ... ``` blocks become files; the ```sh build block is the build command.
awk -v dir="$ex" '
  /^```text file=/ { name = substr($0, 14); path = dir "/" name; sub(/\/[^\/]*$/, "", path);
                     system("mkdir -p \"" path "\""); out = dir "/" name; printf "" > out; next }
  /^```sh build/    { out = dir "/build.sh"; printf "" > out; next }
  /^```/            { if (out) close(out); out = ""; next }
  out               { print >> out }
' "$doc"
check_eq "the example's files" "build.sh intro.txt license.txt payload setup.txt" "$(cd "$ex" && ls | tr '\n' ' ' | sed 's/ $//')"
cp "$src/src/resources/sfx.ico" "$ex/app.ico"
mkdir -p "$work/bin"
ln -s "$kiv" "$work/bin/kiv"
(cd "$ex" && PATH="$work/bin:$PATH" KIV_SFX_MODULE="$module" bash -e build.sh) >"$work/build.out" 2>"$work/build.err"
check_eq "the build command of the page" 0 "$?"
check_has "kiv sfx reports the installer" "kiv sfx: wrote ../MyAppSetup.exe" "$work/build.out"
check_has "kiv sfx guards the license line" "license.txt line 4" "$work/build.err"
"$kiv" sfx --resources "$ex/MyAppSetup.exe" > "$work/resources"
check_has "product name" "version ProductName: My App" "$work/resources"
check_has "execution level" "execution level: asInvoker" "$work/resources"

# Interactive: license, start dialog, a folder of the test's own.
mkdir -p "$work/run" "$work/dest"
run_driver "$work/out1" "$work/run" "$(winpath "$ex/MyAppSetup.exe")" \
  "wait:My App License" text:101 shot:license press:1 "wait:My App 1.4 Setup" text:101 text:103 shot:start \
  "set:101=$(winpath "$work/dest")" press:1 exit
check_eq "interactive installation" 0 "$?"
check_has "the proposed destination" 'Program Files\Example Ltd' "$work/out1"
check_has "the introduction" "This installs My App on your computer." "$work/out1"
check_eq "installed file" "My App 1.4 - read me first." "$(cat "$work/dest/My App/readme.txt" 2>/dev/null)"

# Silent: no window, the script's destination, exit code 0.
run_driver "$work/out2" "$work/run" "$(winpath "$ex/MyAppSetup.exe") -s" exit
check_eq "silent installation" 0 "$?"
prefix=${KIV_WINE_PREFIX:-$src/build/wine-prefix64}
[ "$(basename "$module" .exe)" = zolvexsfx ] && [ "$(dirname "$module")" = "$(abs "${KIV_WIN64:-$src/build/win64}")" ] || prefix=${KIV_WINE_PREFIX:-$src/build/wine-prefix32}
installed=$(find "$prefix/drive_c" -path '*Example Ltd/My App/app.ini' 2>/dev/null | head -1)
if [ -n "$installed" ] && grep -q greeting=Hello "$installed"; then echo "ok: silent install into the program files folder"
else fail "no app.ini under Example Ltd in $prefix"; fi
finish
