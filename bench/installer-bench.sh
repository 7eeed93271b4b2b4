#!/usr/bin/env bash
# Installer benchmark: builds our installer (kiv sfx) and an NSIS installer (SetCompressor /SOLID
# lzma) from the same payload, installs both under one Wine session (one wineserver, one display),
# alternating, the best of several runs each, and prints the size and time ratios.
#
#   bench/installer-bench.sh [-n RUNS] [-m "KIV OPTIONS"] [--no-dialog] [--requests] [--sizes]
#                            [--integrity] [PAYLOAD-DIR]
#
# --sizes builds the installers and prints their sizes only (no Wine needed): each installer's
# split into the stub (our module; NSIS's stub program) and the rest (translation block, script,
# headers and packed data).
# Without PAYLOAD-DIR a payload is made in build/installer-payload: the Python standard library of
# the machine (no tests, no compiled caches) and three large programs from /usr/bin.
# Runs measured (wall time of the whole installer process, its processor time, and its peak
# resident memory; the peak is the largest of the runs, the times the best):
#   silent   ours `setup.exe -s`           NSIS `setup.exe /S /D=...`
#   dialog   ours with `Silent=2` (dialog and log shown, starts at once), against NSIS silent
# --integrity also installs a copy of our silent installer without its integrity record, in the
# same rounds, and prints what the check costs against the install time.
# --requests also counts, for one more run of each, the requests all processes of the session
# make to the Wine server during the install (file opens and closes among them): figures that do
# not depend on the machine's load, where the times do.
# Where this machine cannot run 32-bit programs, the 64-bit build of the module (build/win64)
# runs against NSIS's amd64-unicode stub; the sizes are also given for the shipped 32-bit module
# (build/win32) against NSIS's x86-unicode stub when that module is built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Where allowed (root), the runs, the display and the Wine server take a higher priority than
# other work on the machine, which would otherwise show in the wall times.
renice -n -10 $$ >/dev/null 2>&1 || true
runs=5
kivopts="-m5 -s"
dialog=1
sizesonly=0
requests=0
integrity=0
while [ $# -gt 0 ]; do
  case $1 in
    -n) runs=$2; shift 2 ;;
    -m) kivopts=$2; shift 2 ;;
    --no-dialog) dialog=0; shift ;;
    --sizes) sizesonly=1; shift ;;
    --requests) requests=1; shift ;;
    --integrity) integrity=1; shift ;;
    *) break ;;
  esac
done
payload=${1:-}
kiv=$root/build/native/kiv
command -v makensis >/dev/null || { echo "makensis is missing (apt-get install nsis)"; exit 1; }
[ -x "$kiv" ] || { echo "build kiv first (ninja -C build/native kiv)"; exit 1; }

wbuild=$("$root/scripts/wine-build.sh")
if [ "$wbuild" = "$root/build/win64" ]; then
  bits=64 loader=/usr/lib/wine/wine64 target=amd64-unicode
else
  bits=32 loader=/usr/lib/wine/wine target=x86-unicode
fi
[ -x "$loader" ] || loader=wine
module=$wbuild/zolvexsfx.exe
[ -e "$module" ] || { echo "build the module first ($module)"; exit 1; }

work=$root/build/installer-bench
rm -rf "$work"
mkdir -p "$work"

if [ -z "$payload" ]; then
  payload=$root/build/installer-payload
  if [ ! -d "$payload/app" ]; then
    mkdir -p "$payload/app/lib" "$payload/app/bin"
    (cd /usr/lib/python3.11 && find . -type f -not -path '*/__pycache__/*' -not -path '*/test/*' \
        -not -path '*/tests/*' -not -path './config-*' -not -path './idlelib/*' -print0 |
      tar -cf - --null -T - | tar -xf - -C "$payload/app/lib")
    for p in python3.11 perl git; do cp -p "/usr/bin/$p" "$payload/app/bin/" 2>/dev/null || true; done
  fi
fi
payload=$(cd "$payload" && pwd)
nfiles=$(find "$payload" -type f | wc -l)
nbytes=$(du -sb --apparent-size "$payload" | cut -f1)
echo "payload: $payload, $nfiles files, $((nbytes / 1048576)) MiB"

winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr '/' '\\')"; }
dest=$work/dest

# Our installers: silent by -s, and one whose script shows the dialog (Silent=2).
printf 'Path=%s\nOverwrite=1\n' "$(winpath "$dest")" > "$work/silent.txt"
printf 'Path=%s\nOverwrite=1\nSilent=2\n' "$(winpath "$dest")" > "$work/dialog.txt"
# shellcheck disable=SC2086
(cd "$payload" && "$kiv" sfx -q -o "$work/ours.exe" --module "$module" --script "$work/silent.txt" $kivopts .)
# shellcheck disable=SC2086
[ "$sizesonly" = 1 ] || (cd "$payload" && "$kiv" sfx -q -o "$work/ours-dialog.exe" --module "$module" --script "$work/dialog.txt" $kivopts .)
if [ "$integrity" = 1 ]; then
  python3 "$root/scripts/strip-integrity-record.py" "$work/ours.exe" "$work/ours-norecord.exe"
fi

nsis() {  # TARGET OUT
  cat > "$work/setup.nsi" <<EOF
Unicode true
Target $1
SetCompressor /SOLID lzma
Name "Bench"
OutFile "$2"
InstallDir "$(winpath "$dest")"
RequestExecutionLevel user
Section
SetOverwrite on
SetOutPath "\$INSTDIR"
File /r "$payload/*"
SectionEnd
EOF
  makensis -V1 "$work/setup.nsi" >/dev/null
}
nsis "$target" "$work/nsis.exe"

size() { stat -c %s "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
echo
echo "installer sizes (bytes)           ours        NSIS   ours/NSIS"
printf '%-26s %11d %11d %11s\n' "run here ($bits-bit, $target)" "$(size "$work/ours.exe")" \
  "$(size "$work/nsis.exe")" "$(ratio "$(size "$work/ours.exe")" "$(size "$work/nsis.exe")")"
if [ "$bits" = 64 ] && [ -e "$root/build/win32/zolvexsfx.exe" ]; then
  # shellcheck disable=SC2086
  (cd "$payload" && "$kiv" sfx -q -o "$work/ours32.exe" --module "$root/build/win32/zolvexsfx.exe" \
      --script "$work/silent.txt" $kivopts .)
  nsis x86-unicode "$work/nsis32.exe"
  printf '%-26s %11d %11d %11s\n' "shipped (32-bit, x86)" "$(size "$work/ours32.exe")" \
    "$(size "$work/nsis32.exe")" "$(ratio "$(size "$work/ours32.exe")" "$(size "$work/nsis32.exe")")"
fi

if [ "$sizesonly" = 1 ]; then
  # The stubs: our module as appended to, NSIS's as makensis copies it (its own header, the
  # compressed script and the data follow).
  split() {  # LABEL OURS-EXE MODULE NSIS-EXE NSIS-TARGET
    local ns=/usr/share/nsis/Stubs/lzma_solid-$5
    printf '%-26s stub %8d + rest %9d   NSIS stub %8d + rest %9d   rest ours/NSIS %s\n' "$1" \
      "$(size "$3")" "$(( $(size "$2") - $(size "$3") ))" "$(size "$ns")" "$(( $(size "$4") - $(size "$ns") ))" \
      "$(ratio "$(( $(size "$2") - $(size "$3") ))" "$(( $(size "$4") - $(size "$ns") ))")"
  }
  echo
  split "run here" "$work/ours.exe" "$module" "$work/nsis.exe" "$target"
  if [ -e "$work/ours32.exe" ]; then
    split "shipped" "$work/ours32.exe" "$root/build/win32/zolvexsfx.exe" "$work/nsis32.exe" x86-unicode
  fi
  exit 0
fi

# One Wine session for every run: a display and a persistent wineserver in the test prefix.
export WINEPREFIX=${KIV_WINE_PREFIX:-$root/build/wine-prefix$bits}
export WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
[ "$bits" = 32 ] && export WINEARCH=win32 || export WINEARCH=win64
source "$root/scripts/wine-session.bash"
display_pid=""
[ -z "${DISPLAY:-}" ] && start_display 230 280 1024x768x24
prepare_prefix "$loader"
wineserver -p
cleanup() { wineserver -k 2>/dev/null || true; [ -n "$display_pid" ] && kill "$display_pid" 2>/dev/null; true; }
trap cleanup EXIT
"$loader" cmd /c exit 0 >/dev/null 2>&1 || true   # warm the session

# run NAME CMD...: one install into an empty destination; appends "wall-ms peak-KiB cpu-ms" to
# NAME (cpu: user and system time of the installer process; the wineserver's is not in it).
run() {
  local name=$1
  shift
  rm -rf "$dest"
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -f '%M %U %S' -o "$work/$name.mem" "$loader" "$@" >/dev/null 2>&1 </dev/null ||
    { echo "$name failed"; exit 1; }
  t1=$(date +%s%N)
  local got
  got=$(find "$dest" -type f | wc -l)
  [ "$got" = "$nfiles" ] || { echo "$name installed $got of $nfiles files"; exit 1; }
  read -r mem user sys < "$work/$name.mem"
  echo "$(( (t1 - t0) / 1000000 )) $mem $(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%d", (u + s) * 1000 }')" \
    >> "$work/$name.times"
}
for _ in $(seq "$runs"); do
  run ours "$work/ours.exe" -s
  run nsis "$work/nsis.exe" /S "/D=$(winpath "$dest")"
  [ "$dialog" = 1 ] && run dialog "$work/ours-dialog.exe"
  [ "$integrity" = 1 ] && run norecord "$work/ours-norecord.exe" -s
done
diff -r "$payload" "$dest" >/dev/null || { echo "the installed tree differs from the payload"; exit 1; }

best() { sort -n "$work/$1.times" | head -1 | cut -d' ' -f1; }
bestcpu() { sort -n -k3 "$work/$1.times" | head -1 | cut -d' ' -f3; }
peak() { sort -n -k2 "$work/$1.times" | tail -1 | cut -d' ' -f2; }
echo
echo "install (best of $runs, ms)     wall ours   wall NSIS   ours/NSIS |  cpu ours  cpu NSIS  ours/NSIS | peak KiB ours    NSIS  ours/NSIS"
line() {  # LABEL OURS
  printf '%-26s %11d %11d %11s | %9d %9d %10s | %13d %7d %10s\n' "$1" "$(best "$2")" "$(best nsis)" \
    "$(ratio "$(best "$2")" "$(best nsis)")" "$(bestcpu "$2")" "$(bestcpu nsis)" \
    "$(ratio "$(bestcpu "$2")" "$(bestcpu nsis)")" "$(peak "$2")" "$(peak nsis)" "$(ratio "$(peak "$2")" "$(peak nsis)")"
}
line silent ours
[ "$dialog" = 1 ] && line "Silent=2 vs NSIS silent" dialog
if [ "$integrity" = 1 ]; then
  echo
  echo "integrity check (best of $runs, ms)  wall with  wall without  with/without |  cpu with  cpu without  with/without"
  printf '%-35s %9d %12d %13s | %9d %12d %13s\n' "silent, ours" "$(best ours)" "$(best norecord)" \
    "$(ratio "$(best ours)" "$(best norecord)")" "$(bestcpu ours)" "$(bestcpu norecord)" \
    "$(ratio "$(bestcpu ours)" "$(bestcpu norecord)")"
fi

# count NAME CMD...: one install under a tracing server; prints requests, file opens, closes.
count() {
  local name=$1 log=$work/$1.server.log
  shift
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  wineserver -f -p -d1 2>"$log" &
  local server=$!
  "$loader" cmd /c exit 0 >/dev/null 2>&1 || true
  rm -rf "$dest"
  local start
  start=$(wc -l < "$log")
  "$loader" "$@" >/dev/null 2>&1 </dev/null || { echo "$name failed"; exit 1; }
  wineserver -k 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  tail -n +$((start + 1)) "$log" > "$log.run"
  printf '%-26s %9d %9d %9d\n' "$name" "$(grep -cE '^[0-9a-f]{4}: [a-z_]+\( ' "$log.run")" \
    "$(grep -cE '^[0-9a-f]{4}: create_file\( ' "$log.run")" "$(grep -cE '^[0-9a-f]{4}: close_handle\( ' "$log.run")"
  rm -f "$log" "$log.run"
}
if [ "$requests" = 1 ]; then
  echo
  echo "Wine server requests (one install) requests     opens    closes"
  count "silent, ours" "$work/ours.exe" -s
  count "silent, NSIS" "$work/nsis.exe" /S "/D=$(winpath "$dest")"
  [ "$dialog" = 1 ] && count "Silent=2, ours" "$work/ours-dialog.exe"
fi
true
