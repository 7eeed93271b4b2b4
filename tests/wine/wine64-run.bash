#!/usr/bin/env bash
# Runs a 64-bit Windows program under a 64-bit Wine in its own cached prefix, passing its exit
# code through. The installer tests fall back to it (with a 64-bit build of the module and the
# test driver) on machines that cannot run 32-bit code at all. Uses the DISPLAY that is set.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
wine64=${KIV_WINE64:-/usr/lib/wine/wine64}
export WINEPREFIX=${KIV_WINE64_PREFIX:-$root/build/wine-prefix64}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINELOADER=$wine64
unset WINEARCH
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine64" wineboot --init >/dev/null 2>&1
    wineserver -w 2>/dev/null
  fi
  flock -u 9
fi
"$wine64" "$@"
