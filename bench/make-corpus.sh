#!/bin/bash
# Builds the fixed benchmark corpus from files found on this machine (see bench/README.md).
#   bench/make-corpus.sh [output-dir]     (default: build/corpus)
# The choice is deterministic for a given machine: files are taken in name order.
set -eu
out=${1:-build/corpus}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Reads file names from stdin and appends each file's bytes, passed through the command given
# after the size (e.g. cat, gzip -dc), to the output until it holds `limit` bytes; cuts there.
collect() {
  local limit=$1 target=$2; shift 2
  : > "$target"
  while read -r f; do
    "$@" "$f" >> "$target" 2>/dev/null || true
    [ "$(stat -c %s "$target")" -ge "$limit" ] && break
  done
  truncate -s "$limit" "$target"
}
is_elf() { [ "$(head -c 4 "$1" | od -An -tx1 | tr -d ' ')" = "7f454c46" ] && cat "$1"; }

# 1. Text: manual pages (roff sources), uncompressed, 4 MB.
find /usr/share/man/man1 /usr/share/man/man3 -name '*.gz' 2>/dev/null | LC_ALL=C sort |
  collect 4194304 "$out/man-pages.txt" gzip -dc

# 2. Text: package documentation (plain text files), 2 MB.
find /usr/share/doc -type f \( -name 'copyright' -o -name '*.txt' -o -name 'README' \) 2>/dev/null |
  LC_ALL=C sort | collect 2097152 "$out/docs.txt" cat

# 3. x86-64 executables: ELF programs of 64 KB .. 2 MB from /usr/bin, 8 MB.
find /usr/bin -maxdepth 1 -type f -size +64k -size -2048k 2>/dev/null | LC_ALL=C sort |
  collect 8388608 "$out/executables.bin" is_elf

# 4. One large shared library as it is.
lib=$(readlink -f /usr/lib/x86_64-linux-gnu/libstdc++.so.6 2>/dev/null || true)
if [ -n "$lib" ] && [ -f "$lib" ]; then cp "$lib" "$out/libstdc++.so"; fi

# 5. A source tree: C headers as a tar stream with fixed metadata, 6 MB.
tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -cf "$tmp/h.tar" -C /usr/include \
  linux asm-generic 2>/dev/null || true
head -c 6291456 "$tmp/h.tar" > "$out/headers.tar"

# 6. Synthetic tables: fixed-size records of counters, times, measurements and codes, 4 MB.
python3 - "$out/tables.bin" <<'PY'
import math, struct, sys, random
random.seed(1234)
rows = []
t = 1600000000
for i in range(4 * 1024 * 1024 // 32):
    t += random.choice((1, 1, 2, 5, 60))
    temp = 20.0 + 5.0 * math.sin(i / 500.0) + random.random() * 0.1
    rows.append(struct.pack('<IIfHHIIIh2x', i, t, temp, random.randrange(4), 1000 + i % 97,
                            (i * 2654435761) & 0xffff, 0x00400000 + 16 * random.randrange(4096),
                            i // 10, int(temp * 100)))
open(sys.argv[1], 'wb').write(b''.join(rows))
PY

ls -l "$out"
