#!/usr/bin/env bash
# Round trips of real files at every level, solid and not: static libraries, Windows and Linux
# programs and libraries, headers and module sources, taken from packages the bootstrap
# installs (so that the same files are found on a fresh machine). Synthetic data and the corpus
# never reached the parser state that once made level 5 write undecodable data; real code does.
#
# Each archive is packed with --no-verify, so that a coder fault is not mended by the packer's
# own check but shows here, by the kiv built with the checking encoder where there is one
# (build/checked: it stops at the first bad token), and by kiv t and a byte-for-byte comparison
# of what kiv x writes. KIV_REALDATA_MB sets the amount of data (default 32 MB; by hand, say,
# KIV_REALDATA_MB=600 for a wide run); KIV_REALDATA_LEVELS the levels (default 1 2 3 4 5).
set -euo pipefail
src=${KIV_SOURCE_DIR:?}
kiv=${KIV_NATIVE:?}/kiv
[ -x "$kiv" ] || { echo "kiv not built"; exit 77; }
packer=$kiv
[ -x "$src/build/checked/kiv" ] && packer=$src/build/checked/kiv
budget=$(( ${KIV_REALDATA_MB:-32} * 1024 * 1024 ))
levels=${KIV_REALDATA_LEVELS:-1 2 3 4 5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Picks files of one kind: every k-th of the sorted candidates, k chosen so that the kind's
# share of the budget is filled; the same installed files give the same choice.
pick() {
  local share=$1 list=$2 total count step
  [ -s "$list" ] || return 0
  total=$(xargs -d '\n' stat -L -c %s < "$list" | awk '{s += $1} END {print s + 0}')
  count=$(wc -l < "$list")
  step=$(( total / share ))
  [ "$step" -ge 1 ] || step=1
  [ "$step" -le "$count" ] || step=$count
  awk -v step="$step" 'NR % step == 0' "$list"
}

mkdir -p "$work/in"
share=$(( budget / 5 ))
{
  # The static library that once came out wrong at level 5.
  [ -f /usr/lib/x86_64-linux-gnu/blas/libblas.a ] && echo /usr/lib/x86_64-linux-gnu/blas/libblas.a
  find /usr/x86_64-w64-mingw32/lib /usr/i686-w64-mingw32/lib -name '*.a' -size +100k -size -4M \
    2>/dev/null | LC_ALL=C sort > "$work/static"
  pick "$share" "$work/static"
  find /usr/lib/x86_64-linux-gnu/wine -name '*.dll' -size +100k -size -4M 2>/dev/null \
    | LC_ALL=C sort > "$work/pe"
  pick "$share" "$work/pe"
  find /usr/lib/x86_64-linux-gnu /usr/bin -maxdepth 1 -type f \( -name '*.so*' -o -perm -u+x \) \
    -size +100k -size -4M 2>/dev/null | LC_ALL=C sort > "$work/elf"
  pick "$share" "$work/elf"
  find /usr/include /usr/share/perl -type f \( -name '*.h' -o -name '*.pm' -o -name '*.pl' \) \
    2>/dev/null | LC_ALL=C sort > "$work/text"
  pick "$share" "$work/text"
  find "$src/src" -type f | LC_ALL=C sort
} > "$work/chosen"
n=0
while IFS= read -r f; do
  n=$((n + 1))
  mkdir -p "$work/in/$((n / 100))"
  cp -L "$f" "$work/in/$((n / 100))/$n-$(basename "$f")" 2>/dev/null || true
done < "$work/chosen"
files=$(find "$work/in" -type f | wc -l)
bytes=$(du -sb "$work/in" | cut -f1)
echo "real data: $files files, $((bytes / 1024 / 1024)) MB; packing with $packer"

fail=0
for level in $levels; do
  for solid in "" -s; do
    label="-m$level${solid:+ $solid}"
    rm -rf "$work/out" "$work/a.kiv"
    start=$(date +%s)
    if ! "$packer" a -q --no-verify "-m$level" $solid "$work/a.kiv" "$work/in" > "$work/log" 2>&1; then
      echo "FAIL [$label]: kiv a"; cat "$work/log"; fail=1; continue
    fi
    packed=$(date +%s)
    if ! "$kiv" t -q "$work/a.kiv" > "$work/log" 2>&1; then
      echo "FAIL [$label]: kiv t"; grep -v '^Testing' "$work/log" | head -20; fail=1; continue
    fi
    mkdir -p "$work/out"
    if ! "$kiv" x -q -o "$work/out" "$work/a.kiv" > "$work/log" 2>&1 || ! diff -r -q "$work/in" "$work/out/in"; then
      echo "FAIL [$label]: kiv x does not give the inputs back"; head -20 "$work/log"; fail=1; continue
    fi
    echo "ok [$label]: $(stat -c %s "$work/a.kiv") bytes, packed in $((packed - start)) s"
  done
done
exit $fail
