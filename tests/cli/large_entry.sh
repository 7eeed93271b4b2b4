#!/usr/bin/env bash
# An entry larger than 4 GiB, so that sizes and offsets pass 32 bits: a sparse file packed by
# kiv a (stored and -m1), listed, tested and extracted to standard output, bit-exact by checksum.
# kiv a reads its input in pieces: its peak memory must stay flat whatever the file's size.
#
#   KIV_NATIVE        build folder holding kiv (build/native; build/m32 for the 32-bit build)
#   KIV_RUN           command that runs kiv (empty; "qemu-i386" for the 32-bit build)
#   KIV_LARGE_SIZE    bytes of the input (5 GiB)
#   KIV_LARGE_LEVELS  levels packed (0 1)
#   KIV_RSS_LIMIT_MB  peak resident memory allowed to kiv a (80; more under an emulator)
set -euo pipefail
kiv=${KIV_NATIVE:?}/kiv
[ -x "$kiv" ] || { echo "kiv not built"; exit 77; }
run=(${KIV_RUN:-})
size=${KIV_LARGE_SIZE:-$((5 << 30))}
levels=${KIV_LARGE_LEVELS:-0 1}
limit_mb=${KIV_RSS_LIMIT_MB:-80}
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing"; exit 77; }
# Room for the archive (stored: the whole size) beside the sparse input.
work=$(mktemp -d "${TMPDIR:-/tmp}/kiv-large.XXXXXX")
trap 'rm -rf "$work"' EXIT
free_kb=$(df -Pk "$work" | awk 'NR==2 {print $4}')
if [ "$free_kb" -lt $(( size / 1024 + 1048576 )) ]; then
  echo "not enough free disk for a $size-byte archive"; exit 77
fi

# Sparse, with a few written marks so that a shifted or truncated copy shows in the checksum.
truncate -s "$size" "$work/big.bin"
for at in 0 $((1 << 32)) $((size - 7)) $((size / 3)); do
  printf 'mark%03d' $((at % 997)) | dd of="$work/big.bin" bs=1 seek="$at" conv=notrunc status=none
done
want=$(cksum < "$work/big.bin")

fail=0
# Standard input beyond the read buffer goes into volumes: its size is known only at the end,
# and every volume's header of the entry must carry it.
head -c $((20 << 20)) /dev/urandom > "$work/in.bin"
for opts in "-m1" "-m0 -hp pw"; do
  rm -f "$work"/v*.kiv
  if ! "${run[@]}" "$kiv" a -q $opts -v7m --stdin-name in.bin "$work/v.kiv" < "$work/in.bin" >"$work/log" 2>&1 ||
     ! "${run[@]}" "$kiv" t -q -p pw "$work/v.part1.kiv" >>"$work/log" 2>&1 ||
     [ "$("${run[@]}" "$kiv" x -so -p pw "$work/v.part1.kiv" in.bin 2>/dev/null | cksum)" != "$(cksum < "$work/in.bin")" ]; then
    echo "FAIL [stdin $opts -v7m]"; cat "$work/log"; fail=1
  fi
done
rm -f "$work"/v*.kiv "$work/in.bin"

for level in $levels; do
  archive=$work/big$level.kiv
  start=$(date +%s)
  if ! /usr/bin/time -v -o "$work/time" "${run[@]}" "$kiv" a -q -m"$level" "$archive" "$work/big.bin" \
      >"$work/log" 2>&1; then
    echo "FAIL [-m$level]: kiv a"; cat "$work/log"; fail=1; continue
  fi
  packed=$(( $(date +%s) - start ))
  rss_kb=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/time")
  echo "-m$level: packed $size bytes in ${packed}s to $(stat -c %s "$archive") bytes, peak RSS $((rss_kb / 1024)) MB"
  if [ "$rss_kb" -gt $(( limit_mb * 1024 )) ]; then
    echo "FAIL [-m$level]: kiv a peaked at $((rss_kb / 1024)) MB, over $limit_mb MB"; fail=1
  fi
  if ! "${run[@]}" "$kiv" l "$archive" >"$work/list" 2>&1 || ! grep -q "$size" "$work/list"; then
    echo "FAIL [-m$level]: kiv l does not show the size $size"; cat "$work/list"; fail=1
  fi
  # The columns stay aligned: the entry's size ends where the header's "Size" does.
  head_end=$(grep -m1 '^Attributes' "$work/list" | grep -bo 'Size' | cut -d: -f1)
  row=$(grep -m1 'big.bin' "$work/list")
  if [ "${row:$((head_end + 4 - ${#size})):${#size}}" != "$size" ]; then
    echo "FAIL [-m$level]: kiv l's size column is out of line"; cat "$work/list"; fail=1
  fi
  if ! "${run[@]}" "$kiv" t -q "$archive" >"$work/log" 2>&1; then
    echo "FAIL [-m$level]: kiv t"; cat "$work/log"; fail=1
  fi
  got=$("${run[@]}" "$kiv" x -so "$archive" big.bin 2>"$work/log" | cksum) || true
  if [ "$got" != "$want" ]; then
    echo "FAIL [-m$level]: extracted data differs ($got, want $want)"; cat "$work/log"; fail=1
  fi
  echo "-m$level: round trip in $(( $(date +%s) - start ))s"
  rm -f "$archive"
done
# -mt2 with small files around a large one: the workers pack the small files while the writing
# thread packs the large one piece by piece; memory stays flat, the archive is that of -mt1.
mkdir -p "$work/mix"
truncate -s $((1 << 30)) "$work/mix/m.bin"
printf 'middle' | dd of="$work/mix/m.bin" bs=1 seek=$((1 << 29)) conv=notrunc status=none
for i in 1 2 3 4 5 6; do seq $((i * 20000)) > "$work/mix/t$i.txt"; done
# (reading must not move the access times that the archives store: set them ahead of the reads)
find "$work/mix" -exec touch -a -d '2030-01-01' {} +
for threads in 1 2; do
  if ! /usr/bin/time -v -o "$work/time" "${run[@]}" "$kiv" a -q -m3 -mt$threads "$work/mix$threads.kiv" "$work/mix" \
      >"$work/log" 2>&1; then
    echo "FAIL [-mt$threads]: kiv a"; cat "$work/log"; fail=1; continue
  fi
  rss_kb=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/time")
  echo "-m3 -mt$threads: 1 GiB among small files, peak RSS $((rss_kb / 1024)) MB"
  if [ "$rss_kb" -gt $(( (limit_mb + 100) * 1024 )) ]; then
    echo "FAIL [-mt$threads]: kiv a peaked at $((rss_kb / 1024)) MB, over $((limit_mb + 100)) MB"; fail=1
  fi
done
if ! cmp -s "$work/mix1.kiv" "$work/mix2.kiv"; then echo "FAIL [-mt2]: not the archive of -mt1"; fail=1; fi
if ! "${run[@]}" "$kiv" t -q "$work/mix2.kiv" >"$work/log" 2>&1; then echo "FAIL [-mt2]: kiv t"; cat "$work/log"; fail=1; fi
exit $fail
