#!/usr/bin/env bash
# kiv a -> kiv l / t / x round trips over a real folder, with every method and option that
# changes the archive's bytes: levels, solid, encryption (files and headers, both versions),
# volumes (both naming schemes), comments. The extracted tree must equal the input.
set -euo pipefail
kiv=${KIV_NATIVE:?}/kiv
[ -x "$kiv" ] || { echo "kiv not built"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
in=$work/in
# The program sorts after the text files, so in solid archives its filter runs mid-stream.
mkdir -p "$in/docs/sub" "$in/programs" "$in/empty folder"
cp "${KIV_SOURCE_DIR:?}"/README.md "$in/docs/" 2>/dev/null || printf 'readme\n' > "$in/docs/README.md"
find "$KIV_SOURCE_DIR/src/archive" -name '*.cpp' -exec cat {} + > "$in/docs/sub/sources.txt"
cp "$kiv" "$in/programs/kiv-copy"
head -c 300000 /dev/urandom > "$in/programs/random.bin"
: > "$in/docs/empty.txt"
printf 'Grüße, 日本, \xf0\x9f\x98\x80\n' > "$in/docs/sub/Ünïcödé 日本 😀.txt"
chmod a-w "$in/docs/README.md"
touch -d '2001-02-03 04:05:06.789' "$in/docs/empty.txt"
printf ';Zolvex test comment\nTitle=Round trip\n' > "$work/comment.txt"

fail=0
run_case() {
  local label=$1 archive=$2 first=$3
  shift 3
  rm -rf "$work/out" "$work"/arc*
  mkdir -p "$work/out"
  if ! "$kiv" a -q "$@" "$work/$archive" "$in" >"$work/log" 2>&1; then
    echo "FAIL [$label]: kiv a"; cat "$work/log"; fail=1; return
  fi
  # Volume numbers get as many digits as the set may need: take the first one as it is named.
  if [ "$first" = arc.part1.kiv ]; then
    first=$(cd "$work" && ls arc.part*.kiv | sort | head -1)
  fi
  local pw=()
  for a in "$@"; do case $a in -p|-hp) pw=(-p secret);; esac; done
  if ! "$kiv" t "$work/$first" "${pw[@]}" -q >"$work/log" 2>&1; then
    echo "FAIL [$label]: kiv t"; cat "$work/log"; fail=1; return
  fi
  if ! "$kiv" x "$work/$first" "${pw[@]}" -q -o "$work/out" >"$work/log" 2>&1; then
    echo "FAIL [$label]: kiv x"; cat "$work/log"; fail=1; return
  fi
  if ! diff -r "$in" "$work/out/in" >/dev/null; then
    echo "FAIL [$label]: extracted tree differs"; diff -r "$in" "$work/out/in" | head; fail=1; return
  fi
  # Times to the second and the read-only bit survive.
  if [ "$(stat -c %Y "$in/docs/empty.txt")" != "$(stat -c %Y "$work/out/in/docs/empty.txt")" ] ||
     [ "$(stat -c %A "$work/out/in/docs/README.md" | cut -c3)" != "-" ]; then
    echo "FAIL [$label]: times or attributes lost"; fail=1; return
  fi
  echo "ok   [$label]"
}

run_case "stored"              arc.kiv arc.kiv -m0
run_case "fastest"             arc.kiv arc.kiv -m1
run_case "normal solid"        arc.kiv arc.kiv -m3 -s -z "$work/comment.txt"
run_case "best"                arc.kiv arc.kiv -m5
run_case "best solid"          arc.kiv arc.kiv -m5 -s
run_case "encrypted v36"       arc.kiv arc.kiv -m3 -p secret
run_case "encrypted v29 solid" arc.kiv arc.kiv -m2 -s -p secret --crypt-version 29
run_case "encrypted headers"   arc.kiv arc.kiv -m3 -hp secret
run_case "volumes numbered"    arc.kiv arc.part1.kiv -m1 -v 200k
run_case "volumes old names"   arc.kiv arc.kiv -m0 -v 150k --old-volume-names
run_case "volumes solid crypt" arc.kiv arc.part1.kiv -m3 -s -hp secret -v 120k
run_case "ppm"                 arc.kiv arc.kiv -m3 -mc:ppm
run_case "ppm order 16 solid"  arc.kiv arc.kiv -m5 -s -mc:ppm,16,8
run_case "ppm volumes crypt"   arc.kiv arc.part1.kiv -m3 -s -mc:ppm,4 -p secret -v 100k
run_case "no filters, lz only" arc.kiv arc.kiv -m4 --no-filters -mc:lz

# Listing shows the comment, and a wrong password fails with the checksum code.
"$kiv" a -q -m3 -z "$work/comment.txt" -p secret "$work/c.kiv" "$in"
"$kiv" l "$work/c.kiv" | grep -q "Title=Round trip" || { echo "FAIL: comment not listed"; fail=1; }
set +e
"$kiv" x "$work/c.kiv" -p wrong -q -o "$work/wrong" >/dev/null 2>&1
code=$?
set -e
[ "$code" = 3 ] || { echo "FAIL: wrong password gave exit code $code, not 3"; fail=1; }
# (An empty file has nothing to decrypt and is extracted correctly even so.)
if [ -d "$work/wrong" ] && [ -n "$(find "$work/wrong" -type f -size +0)" ]; then
  echo "FAIL: a file with a failed checksum was left on disk"; find "$work/wrong" -type f -size +0 | head; fail=1
fi
[ "$fail" = 0 ] && echo "all round trips passed"
exit "$fail"
