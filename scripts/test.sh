#!/usr/bin/env bash
# Sets up the machine, builds both targets and the fuzz targets, and runs every test: unit tests,
# kiv end-to-end tests, Wine end-to-end tests and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
./scripts/build.sh --fuzz
cd build/native
ctest --output-on-failure -j"${KIV_JOBS:-$(nproc)}"
