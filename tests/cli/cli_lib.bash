# The start every kiv end-to-end test shares: the kiv to test (skipped when it is not built), a
# work folder that is removed at the end (read-only folders included), and the failure flag.
set -uo pipefail
kiv=${KIV_NATIVE:?}/kiv
[ -x "$kiv" ] || { echo "kiv not built"; exit 77; }
work=$(mktemp -d)
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
fail=0

# expect_code LABEL WANTED-CODE GOT-CODE [CONDITION-COMMAND...]: the code, then the condition.
expect_code() {
  local label=$1 want=$2 got=$3
  shift 3
  if [ "$got" != "$want" ]; then echo "FAIL [$label]: exit code $got, expected $want"; fail=1; return; fi
  if [ $# -gt 0 ] && ! "$@"; then echo "FAIL [$label]: $*"; fail=1; return; fi
  echo "ok   [$label]"
}
