# Shared by the Wine runner, the Wine tests and the installer benchmark (sourced, not run).

# start_display FIRST LAST SIZE: starts Xvfb on the first free display number from FIRST to LAST
# with a screen of SIZE (e.g. 1024x768x24), exports DISPLAY and leaves its process id in
# display_pid (empty when every number was taken).
start_display() {
  display_pid=""
  local n
  for n in $(seq "$1" "$2"); do
    if [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 "$3" -nolisten tcp >/dev/null 2>&1 &
      display_pid=$!
      export DISPLAY=":$n"
      for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
      return 0
    fi
  done
}

# prepare_prefix LOADER: makes $WINEPREFIX once. Several runs may start at once: one makes the
# prefix, the others wait for it.
prepare_prefix() {
  local loader=$1
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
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
}
