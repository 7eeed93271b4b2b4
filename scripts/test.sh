#!/usr/bin/env bash
# Sets up the machine, builds both targets and the fuzz targets, and runs every test: unit tests,
# kiv end-to-end tests, Wine end-to-end tests and a short run of each fuzz target; then the
# engine's unit tests again, built with -m32 and run under qemu-i386 (scripts/test-m32.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
./scripts/build.sh --fuzz
status=0
(cd build/native && ctest --output-on-failure -j"${KIV_JOBS:-$(nproc)}") || status=$?
echo "== 32-bit unit tests (gcc -m32, under qemu-i386) =="
./scripts/test-m32.sh || status=$?
exit $status
