#!/usr/bin/env bash
# Builds both targets: build/native (kiv, tests, benchmarks) and build/win32 (kiv.exe, the module).
# With --fuzz also the fuzz targets in build/fuzz (clang, ASan+UBSan).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${KIV_JOBS:-$(nproc)}

cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build/native -j"$jobs"

# kiv with the checking encoder, for the real-data round trips (tests/cli/realdata.sh).
cmake -S . -B build/checked -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIV_TESTS=OFF -DKIV_BENCH=OFF \
  -DKIV_CHECKED_ENCODER=ON >/dev/null
ninja -C build/checked -j"$jobs" kiv

cmake -S . -B build/win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
ninja -C build/win32 -j"$jobs"

# Where this machine's kernel cannot start 32-bit processes, Wine runs the 64-bit build of the
# same sources in the end-to-end tests.
if [ "$(./scripts/wine-build.sh)" = "$PWD/build/win64" ]; then
  cmake -S . -B build/win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
  ninja -C build/win64 -j"$jobs"
fi

if [ "${1:-}" = "--fuzz" ]; then
  cmake -S . -B build/fuzz -G Ninja -DKIV_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  ninja -C build/fuzz -j"$jobs"
fi
