#!/usr/bin/env bash
# kiv.exe x under Wine extracts an archive with Unicode names, times and a read-only file exactly
# as the native kiv x does. An archive made on Unix carries Unix modes, which Windows reads by its
# attribute rules (plain files and folders); one made by kiv.exe keeps the read-only attribute on
# both sides.
set -euo pipefail
native=${KIV_NATIVE:?}/kiv
win=${KIV_WIN32:?}/kiv.exe
src=${KIV_SOURCE_DIR:?}
[ -x "$native" ] && [ -f "$win" ] || { echo "kiv or kiv.exe not built"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in/Ünïcödé 日本/sub"
printf 'hello\n' > "$work/in/read-only.txt"
printf 'Grüße\n' > "$work/in/Ünïcödé 日本/sub/naïve 😀.txt"
seq 1 5000 > "$work/in/Ünïcödé 日本/numbers.txt"
touch -d '2003-04-05 06:07:08' "$work/in/Ünïcödé 日本/numbers.txt"
chmod a-w "$work/in/read-only.txt"
"$native" a -m3 -q "$work/t.kiv" "$work/in"
"$native" x -q "$work/t.kiv" -o "$work/native"
(cd "$work" && "$src/scripts/wine-run.sh" "$win" x -q t.kiv -o wine) >/dev/null
fail=0
diff -r "$work/native" "$work/wine" || { echo "FAIL: trees differ"; fail=1; }
"$native" l "$work/t.kiv" | grep -q -- '-r--r--r-- .* in/read-only.txt' || { echo "FAIL: mode not stored"; fail=1; }
for f in "in/Ünïcödé 日本/numbers.txt" "in/read-only.txt"; do
  a=$(stat -c '%Y' "$work/native/$f"); b=$(stat -c '%Y' "$work/wine/$f")
  [ "$a" = "$b" ] || { echo "FAIL: time of $f: native $a, wine $b"; fail=1; }
done
[ "$(stat -c %A "$work/native/in/read-only.txt" | cut -c3)" = "-" ] || { echo "FAIL: read-only mode lost natively"; fail=1; }
(cd "$work" && "$src/scripts/wine-run.sh" "$win" a -q -m3 made-on-windows.kiv in/read-only.txt \
   && "$src/scripts/wine-run.sh" "$win" x -q made-on-windows.kiv -o wine2) >/dev/null
"$native" x -q "$work/made-on-windows.kiv" -o "$work/native2"
for side in wine2 native2; do
  [ "$(stat -c %A "$work/$side/read-only.txt" | cut -c3)" = "-" ] || { echo "FAIL: read-only bit lost ($side)"; fail=1; }
done
# Stored links: Windows reads them by its attribute rules, as small files holding the link's
# text; nothing is made outside the destination.
mkdir -p "$work/links/in" && ln -s ../../../outside "$work/links/in/away" && ln -s a.txt "$work/links/in/near"
"$native" a -q "$work/links.kiv" "$work/links/in"
(cd "$work" && "$src/scripts/wine-run.sh" "$win" x -q links.kiv -o wlinks) >/dev/null
[ -f "$work/wlinks/in/away" ] && [ ! -L "$work/wlinks/in/away" ] && [ "$(cat "$work/wlinks/in/away")" = ../../../outside ] &&
  [ "$(cat "$work/wlinks/in/near")" = a.txt ] && [ ! -e "$work/outside" ] || { echo "FAIL: links under Windows"; fail=1; }
[ "$fail" = 0 ] && echo "kiv.exe x matches kiv x"
exit "$fail"
