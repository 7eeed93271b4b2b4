# Shared by the installer end-to-end tests: finds the programs, starts a display, runs the test
# driver under Wine and keeps its screenshots. Sourced, not run.
set -uo pipefail

src=${KIV_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
native=${KIV_NATIVE:-$src/build/native}
win=${KIV_WIN32:-$src/build/win32}
runner=${KIV_WINE_RUN:-$src/scripts/wine-run.sh}
kiv=$native/kiv
module=$win/zolvexsfx.exe
driver=$win/kivtestdriver.exe
artifacts=${KIV_ARTIFACTS:-$src/build/artifacts}
test_name=$(basename "$0" .sh)
abs() { case $1 in /*) printf '%s' "$1" ;; *) printf '%s/%s' "$PWD" "$1" ;; esac; }
kiv=$(abs "$kiv"); module=$(abs "$module"); driver=$(abs "$driver"); runner=$(abs "$runner")
artifacts=$(abs "$artifacts")

for f in "$kiv" "$runner"; do
  if [ ! -e "$f" ]; then echo "skipped: $f is missing"; exit 77; fi
done
command -v Xvfb >/dev/null || { echo "skipped: no Xvfb"; exit 77; }

work=$(mktemp -d /tmp/kiv-sfx-XXXXXX)
mkdir -p "$artifacts" "$work/shots"
display_pid=""
watch_pid=""
cleanup() {
  [ -n "$watch_pid" ] && kill "$watch_pid" 2>/dev/null
  [ -n "$display_pid" ] && kill "$display_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# One display for the whole test, shared with the runner (it reuses a set DISPLAY).
source "$src/scripts/wine-session.bash"
start_display 170 220 1024x768x24
[ -n "$display_pid" ] || { echo "skipped: no free display"; exit 77; }

# Screenshots the driver asks for (shot:NAME creates NAME.req and waits for it to go).
(
  while true; do
    for req in "$work"/shots/*.req; do
      [ -e "$req" ] || continue
      name=$(basename "$req" .req)
      import -display "$DISPLAY" -window root "$artifacts/$test_name-$name.png" 2>/dev/null
      rm -f "$req"
    done
    sleep 0.2
  done
) &
watch_pid=$!

# Windows name of a host path (the Z: drive maps the host's root).
winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr '/' '\\')"; }

# Can this machine run the Windows programs at all? Where 32-bit code cannot run, a 64-bit build
# of the module and the driver (KIV_WIN64, default build/win64) under a 64-bit Wine stands in.
probe() { local code=0; (cd "$work" && "$runner" "$driver" --probe >/dev/null 2>&1) || code=$?; [ "$code" = 42 ]; }
if ! probe; then
  win64=$(abs "${KIV_WIN64:-$src/build/win64}")
  if [ -e "$win64/zolvexsfx.exe" ] && [ -e "$win64/kivtestdriver.exe" ] && [ -x "${KIV_WINE64:-/usr/lib/wine/wine64}" ]; then
    module=$win64/zolvexsfx.exe
    driver=$win64/kivtestdriver.exe
    # scripts/wine-run.sh runs a 64-bit program with the 64-bit Wine loader in its own prefix.
    echo "note: running the 64-bit build of the module from $win64"
  fi
  probe || { echo "skipped: Wine cannot run the Windows programs here"; exit 77; }
fi
[ -e "$module" ] || { echo "skipped: $module is missing"; exit 77; }

# (scripts/wine-run.sh makes its prefixes run programs inside a Wine desktop window, so the
# screenshots show title bars and frames as on Windows.)

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check_eq() {  # what expected actual
  if [ "$2" == "$3" ]; then echo "ok: $1"; else fail "$1: expected [$2], got [$3]"; fi
}
check_has() {  # what needle file
  if grep -qF -- "$2" "$3"; then echo "ok: $1"; else fail "$1: [$2] not in output"; sed 's/^/    /' "$3"; fi
}

# run_driver OUT DIR "INSTALLER ARGS" STEP... : runs the installer from DIR (its current folder)
# through the driver; the driver's output goes to OUT, its exit code is returned.
run_driver() {
  local out=$1 dir=$2 cmd=$3
  shift 3
  local code=0
  (cd "$dir" && timeout 180 "$runner" "$driver" "$(winpath "$work/shots")" "$cmd" "$@") >"$out" 2>"$out.err" || code=$?
  return $code
}

# make_installer OUT [kiv sfx options...] PATHS
make_installer() {
  local out=$1
  shift
  "$kiv" sfx -q -o "$out" --module "$module" "$@" >/dev/null
}

finish() {
  if [ "$failures" -gt 0 ]; then echo "$failures check(s) failed"; exit 1; fi
  echo "all checks passed"
  exit 0
}
