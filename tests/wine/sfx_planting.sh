#!/usr/bin/env bash
# Library planting: an installer started from a folder that holds libraries named like system
# libraries (a Downloads folder) must never load them. A tiny library that leaves NAME.loaded
# beside itself when loaded is copied under every name the installer or the system libraries it
# uses ask for (those seen in a clean run, and the usual targets); the installer then runs from
# that folder, interactively (start dialog, license, HTML text, the folder browser of Browse,
# Install), up to the file dialog of the next-volume prompt, and silently with that folder as its
# current folder. No marker may appear, the loader's log (+loaddll) may not show a
# library from that folder loaded as a native one, and the installation must still work.
#
# Wine has no known-libraries list: it mostly prefers its own built-in libraries to files it
# finds, which would hide a planting. So the names that Windows does not keep on that list and
# that are loaded at run time are switched to "native first" here, which makes Wine load a
# planted copy whenever its search reaches the installer's folder, as Windows would. The static
# imports are checked against the list instead.
source "$(dirname "$0")/sfx_lib.bash"

main="Zolvex self-extracting archive"

# The planted library, built for the module's processor.
machine=$(od -An -tx2 -j $(( $(od -An -tu4 -j60 -N4 "$module" | tr -d ' ') + 4 )) -N2 "$module" | tr -d ' ')
if [ "$machine" = 8664 ]; then cc=x86_64-w64-mingw32-gcc; else cc=i686-w64-mingw32-gcc; fi
command -v "$cc" >/dev/null || { echo "skipped: no $cc"; exit 77; }
"$cc" -O2 -shared -s -o "$work/planted.dll" "$src/tests/wine/fixtures/planted_library.c" || { fail "planted library"; finish; }

payload=$work/payload
mkdir -p "$payload/App"
printf 'installed\n' > "$payload/App/readme.txt"
cat > "$work/script.txt" <<'SCRIPT'
Title=Planting Test Setup
Path=.\Target
Overwrite=1
Text
{
<p>Welcome to the <b>test</b> setup.</p>
}
License=Planting License
{
Terms of use.
}
SCRIPT
inst=$work/Downloads
mkdir -p "$inst" "$work/clean"
(cd "$payload" && make_installer "$work/clean/setup.exe" --script "$work/script.txt" App) || fail "kiv sfx"
cp "$work/clean/setup.exe" "$inst/setup.exe"
# A volume set whose last volume is missing, for the next-volume prompt and its file dialog.
head -c 300000 /dev/urandom > "$payload/App/data.bin"
(cd "$payload" && make_installer "$work/clean/multi.exe" -m0 -v 150k App) || fail "kiv sfx -v"
last=$(ls "$work/clean" | grep '^multi\.k' | sort -V | tail -1)
rm -f "$work/clean/$last"
cp "$work/clean"/multi.* "$inst/"

# Windows' known-libraries list and the libraries it brings along: the loader takes these from
# the system whatever the search order says.
known=" advapi32 bcrypt bcryptprimitives cfgmgr32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdi32full
 gdiplus imagehlp imm32 kernel32 kernelbase msctf msvcp_win msvcrt normaliz nsi ntdll ole32 oleaut32 psapi
 rpcrt4 sechost setupapi shcore shell32 shlwapi ucrtbase user32 win32u wldap32 ws2_32 "

# The module's static imports must all be on that list: they are resolved before its first
# instruction, when nothing the module does can restrict the search yet.
objdump=${cc%gcc}objdump
imports=$("$objdump" -p "$module" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
echo "static imports: $imports"
outside=""
for name in $imports; do
  case "$known" in *" ${name%.dll} "*) ;; *) outside="$outside$name " ;; esac
done
check_eq "static imports are all known libraries" "" "$outside"

# pid_lines LOG: the installer process's lines of a Wine log made with +pid.
pid_lines() {
  local pid
  pid=$(grep -i 'loaddll.*Loaded L".*setup\.exe"' "$1" | head -1 | cut -d: -f1)
  [ -n "$pid" ] && grep "^$pid:" "$1"
}
# dll_names: the plain names (lower case) of the libraries in the loader lines read.
dll_names() {
  sed -n 's/.*trace:loaddll.*Loaded L"\(.*\)" at .*/\1/p' | sed 's/.*\\\\//' | tr 'A-Z' 'a-z' |
    grep '\.dll$' | grep -v '^wine' | sort -u
}
# startup_names LOG: the libraries loaded before the process's first library initialisation: the
# static imports and, recursively, theirs.
startup_names() { pid_lines "$1" | sed '/trace:module:process_attach/,$d' | dll_names; }

# run_both TAG: runs the installers in $inst through the driver (from another folder): the
# installer interactively (the folder browser opened and cancelled on the way), and the volume
# set up to the file dialog of its next-volume prompt;
# then the installer silently with $inst as its current folder. The loader's logs go to
# $work/TAG-*.
run_both() {
  local tag=$1 code
  mkdir -p "$work/$tag-dest"
  (export WINEDEBUG=+pid,+loaddll,+module
   run_driver "$work/$tag-ui" "$work/$tag-dest" "$(winpath "$inst/setup.exe")" \
     "wait:Planting License" press:1 "wait:Planting Test Setup" press:102 "wait:Browse for Folder" title \
     press:2 "wait:Planting Test Setup" press:1 exit)
  code=$?
  check_eq "$tag: interactive install exit code" 0 "$code"
  check_has "$tag: the folder browser opened" "title=Browse for Folder" "$work/$tag-ui"
  check_eq "$tag: interactive install wrote the file" installed "$(cat "$work/$tag-dest/Target/App/readme.txt" 2>/dev/null)"
  (export WINEDEBUG=+pid,+loaddll,+module
   run_driver "$work/$tag-vol" "$work/$tag-dest" "$(winpath "$inst/multi.exe")" \
     "wait:$main" press:1 "wait:Next volume is required" press:102 "wait:Next volume" title press:2 \
     "wait:Next volume is required" press:2 "wait:$main" press:1 exit)
  check_has "$tag: the file dialog opened" "title=Next volume" "$work/$tag-vol"
  code=0
  (cd "$inst" && WINEDEBUG=+pid,+loaddll,+module timeout 180 "$runner" "$inst/setup.exe" -s) >"$work/$tag-silent" 2>&1 || code=$?
  check_eq "$tag: silent install exit code" 0 "$code"
  check_eq "$tag: silent install wrote the file" installed "$(cat "$inst/Target/App/readme.txt" 2>/dev/null)"
  rm -rf "$inst/Target"
}

# A clean run tells which libraries the installer's process uses.
inst_clean=$inst
inst=$work/clean
run_both clean
inst=$inst_clean
names=$( { for log in clean-ui.err clean-vol.err clean-silent; do pid_lines "$work/$log" | dll_names; done
           printf '%s\n' comctl32.dll comdlg32.dll riched20.dll riched32.dll msftedit.dll version.dll uxtheme.dll \
             dwmapi.dll cryptbase.dll oleaut32.dll propsys.dll profapi.dll userenv.dll ntmarta.dll winmm.dll \
             wininet.dll urlmon.dll iertutil.dll textshaping.dll cryptsp.dll rsaenh.dll; } | sort -u)
[ "$(printf '%s\n' "$names" | wc -l)" -gt 20 ] || fail "the clean run's loader log names too few libraries"

# Loaded at startup: the static imports' closure, resolved before the module's first
# instruction. On Windows it holds only known libraries (the module's imports are checked above
# to be known, and the known libraries import only known ones). Under Wine it also holds what
# Wine's own libraries import (its user32 imports zlib1 and the version library, its shlwapi
# imports shcore), and Wine takes a planted copy of those whatever the module does: those are
# left out. The names loaded later are loaded at run time, after the module has restricted the
# search; the ones not on the list are switched to native first.
startup=" $( for log in clean-ui.err clean-vol.err clean-silent; do startup_names "$work/$log"; done | sort -u | tr '\n' ' ') "
native_first=""
planted=""
for name in $names; do
  base=${name%.dll}
  case "$startup" in *" $name "*) case " $imports" in *" $name "*) ;; *) continue ;; esac ;; esac
  cp "$work/planted.dll" "$inst/$name"
  planted="$planted$name "
  case "$known" in *" $base "*) ;; *) native_first="$native_first,$base" ;; esac
done
echo "planted: $planted"
echo "native first: ${native_first#,}"
export WINEDLLOVERRIDES="mscoree,mshtml,ieframe=;${native_first#,}=n,b"
run_both planted

markers=$(cd "$inst" && ls -- *.loaded 2>/dev/null | tr '\n' ' ')
check_eq "no planted library was loaded (markers)" "" "$markers"
inst_win=$(winpath "$inst" | sed 's/\\/\\\\\\\\/g')
from_folder=$(cat "$work/planted-ui.err" "$work/planted-vol.err" "$work/planted-silent" | grep -i "loaddll.*Loaded L\"$inst_win\\\\\\\\[^\"]*\.dll\".*: native" |
  sed 's/.*Loaded L"//; s/" at .*//' | sort -u | tr '\n' ' ')
check_eq "no library loaded from the installer's folder (loader log)" "" "$from_folder"
finish
