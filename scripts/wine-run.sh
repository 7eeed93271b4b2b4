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
started_xvfb=""
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
      started_xvfb=$!
      export DISPLAY=":$n"
      for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
      break
    fi
  done
fi
cleanup() { [ -n "$started_xvfb" ] && kill "$started_xvfb" 2>/dev/null; }
trap cleanup EXIT

mkdir -p "$(dirname "$WINEPREFIX")"
(
  # Several tests may start at once: one makes the prefix, the others wait for it.
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$loader" wineboot --init >/dev/null 2>&1
    # Windows run inside a Wine desktop window, where Wine draws frames and title bars itself
    # as Windows does (a bare virtual display has no window manager to draw them).
    "$loader" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    "$loader" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
    wineserver -w 2>/dev/null || true
  fi
) 9>"$WINEPREFIX.lock"

"$loader" "$exe" "$@"
exit $?
