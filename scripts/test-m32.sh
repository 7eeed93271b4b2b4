#!/usr/bin/env bash
# Builds the engine and its unit tests as a 32-bit x86 Linux program (gcc -m32, build/m32) and
# runs the unit tests under qemu-i386 user emulation, with the checking encoder (every parsed token
# replayed against the data): this machine's kernel cannot start 32-bit
# processes, and the shipped module is 32-bit, so sizes, pointers and 64-bit file offsets are
# tested at 32 bits here. The shell tests (kiv end to end, Wine, fuzzers) stay with the native
# build; tests/cli/large_entry.sh runs the 32-bit kiv by hand:
#   KIV_NATIVE=build/m32 KIV_RUN=qemu-i386 KIV_RSS_LIMIT_MB=200 bash tests/cli/large_entry.sh
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${KIV_JOBS:-$(nproc)}
cmake -S . -B build/m32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/linux-m32.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIV_BENCH=OFF -DKIV_CHECKED_ENCODER=ON >/dev/null
ninja -C build/m32 -j"$jobs"
cd build/m32
ctest --output-on-failure -j"$jobs"
