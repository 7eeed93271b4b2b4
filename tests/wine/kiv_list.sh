#!/usr/bin/env bash
# kiv.exe under Wine lists an archive exactly as the native kiv does (separators aside).
set -euo pipefail
native=${KIV_NATIVE:?}/kiv
win=${KIV_WIN32:?}/kiv.exe
src=${KIV_SOURCE_DIR:?}
[ -x "$native" ] && [ -f "$win" ] || { echo "kiv or kiv.exe not built"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in/sub"
printf 'hello\n' > "$work/in/a.txt"
printf 'Grüße aus Zürich\n' > "$work/in/sub/Ünïcödé 日本.txt"
head -c 20000 /dev/zero > "$work/in/sub/zeros.bin"
chmod a-w "$work/in/a.txt"
printf 'Title=Listing test\n' > "$work/comment.txt"
"$native" a -m3 -s -q -z "$work/comment.txt" "$work/t.kiv" "$work/in"
(cd "$work" && "$native" l t.kiv) > "$work/native.txt"
(cd "$work" && TZ=UTC "$src/scripts/wine-run.sh" "$win" l t.kiv) | tr -d '\r' | tr '\\' '/' > "$work/wine.txt"
if ! diff -u "$work/native.txt" "$work/wine.txt"; then
  echo "kiv.exe l differs from kiv l"
  exit 1
fi
grep -q "Ünïcödé 日本.txt" "$work/wine.txt"
grep -q "Title=Listing test" "$work/wine.txt"
echo "kiv.exe agrees with kiv l"
