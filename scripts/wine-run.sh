#!/usr/bin/env bash
# Runs a Windows program under Wine in a fresh (cached) prefix with a virtual display, passing its
# exit code through. 32-bit programs run in build/wine-prefix32, 64-bit ones in build/wine-prefix64
# (KIV_WINE_PREFIX overrides). A machine whose kernel cannot start 32-bit processes runs the
# 64-bit build of the same sources instead (scripts/wine-build.sh tells which).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=$1
shift

# PE32 or PE32+: the machine field after the PE signature.
machine=$(od -An -tx2 -j $(( $(od -An -tu4 -j60 -N4 "$exe" | tr -d ' ') + 4 )) -N2 "$exe" | tr -d ' ')
if [ "$machine" = "8664" ]; then
  loader=/usr/lib/wine/wine64
  bits=64
else
  loader=/usr/lib/wine/wine
  bits=32
fi
[ -x "$loader" ] || loader=wine

export WINEPREFIX=${KIV_WINE_PREFIX:-$root/build/wine-prefix$bits}
export WINEDEBUG=${WINEDEBUG:--all}
# No .NET, no HTML engine, and no web browser control: the installers' HTML view then finds no
# control and shows its text as plain text at once. (Wine's browser control without an engine
# would make every such dialog wait out the view's bounded wait for a document that never comes;
# tests/wine/ui_html_view.sh sets its own value to exercise exactly that.)
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml,ieframe=}
[ "$bits" = 32 ] && export WINEARCH=win32 || export WINEARCH=win64

# A display: reuse one that is set, else start Xvfb for this run.
source "$root/scripts/wine-session.bash"
display_pid=""
[ -z "${DISPLAY:-}" ] && start_display 90 140 1280x1024x24
cleanup() { [ -n "$display_pid" ] && kill "$display_pid" 2>/dev/null; }
trap cleanup EXIT

prepare_prefix "$loader"

"$loader" "$exe" "$@"
exit $?
