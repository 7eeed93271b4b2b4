#!/usr/bin/env bash
# Runs one fuzz target from build/fuzz briefly over its seed corpus (fuzz/corpus/<name>).
set -euo pipefail
name=$1
src=${KIV_SOURCE_DIR:-$(cd "$(dirname "$0")/.." && pwd)}
bin=$src/build/fuzz/fuzz/$name
[ -x "$bin" ] || { echo "fuzz target $name not built"; exit 77; }
seeds=$src/fuzz/corpus/$name
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
args=(-max_total_time="${KIV_FUZZ_SECONDS:-20}" -rss_limit_mb=2048 -timeout=20 -print_final_stats=1)
if [ -d "$seeds" ]; then
  "$bin" "${args[@]}" "$work" "$seeds"
else
  "$bin" "${args[@]}" "$work"
fi
