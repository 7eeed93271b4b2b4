#!/usr/bin/env bash
# The manual page and the shell completion say what kiv --help says: every option the help names
# is in both, the page renders without warnings, and the completion offers commands, options and
# folders where they belong.
set -uo pipefail
kiv=${KIV_NATIVE:?}/kiv
src=${KIV_SOURCE_DIR:?}
[ -x "$kiv" ] || { echo "kiv not built"; exit 77; }
page=$src/docs/kiv.1
completion=$src/scripts/kiv-completion.bash
fail=0

# The options the help texts name (kiv --help, kiv sfx --help).
options=$({ "$kiv" --help; "$kiv" sfx --help 2>&1; } | grep -oE '(^|[ ,(\[])-{1,2}[a-zA-Z][-a-zA-Z0-9:]*' |
  sed -E 's/^[ ,(\[]//; s/:.*$/:/' | sort -u)
[ -n "$options" ] || { echo "FAIL: no options found in the help"; exit 1; }
text=$(sed 's/\\-/-/g' "$page")
for o in $options; do
  grep -qF -- "$o" <<<"$text" || { echo "FAIL: the manual page lacks $o"; fail=1; }
  grep -qF -- "$o" "$completion" || { echo "FAIL: the completion lacks $o"; fail=1; }
done
echo "ok   options of the help checked: $(wc -w <<<"$options")"

if command -v groff >/dev/null; then
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] && echo "ok   the page renders without warnings" || { echo "FAIL: groff: $warnings"; fail=1; }
fi

# shellcheck source=/dev/null
source "$completion"
complete_line() {  # complete_line WORDS... : what the completion offers for the last word
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _kiv
  printf '%s\n' "${COMPREPLY[@]}"
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && mkdir -p outdir && touch file.kiv
[ "$(complete_line kiv s)" = "sfx" ] && echo "ok   commands" || { echo "FAIL: kiv s -> $(complete_line kiv s)"; fail=1; }
[ "$(complete_line kiv x file.kiv --st)" = "--stdout" ] && echo "ok   options of x" ||
  { echo "FAIL: kiv x --st"; fail=1; }
[ "$(complete_line kiv x file.kiv -o out)" = "outdir" ] && echo "ok   -o of x takes folders" ||
  { echo "FAIL: kiv x -o out"; fail=1; }
complete_line kiv a -m | grep -qx -- -m5 && echo "ok   levels of a" || { echo "FAIL: kiv a -m"; fail=1; }
[ "$fail" = 0 ] && echo "manual and completion agree with the help"
exit "$fail"
