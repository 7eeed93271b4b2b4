#!/usr/bin/env bash
# The main job on a fresh machine: set up, build, pack a sample folder with kiv a, list it with
# kiv l, and list it again with kiv.exe under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh
./scripts/build.sh

work=build/demo
rm -rf "$work"
mkdir -p "$work/sample/docs" "$work/sample/bin"
cp README.md "$work/sample/docs/"
cp docs/*.md "$work/sample/docs/" 2>/dev/null || true
cp build/native/kiv "$work/sample/bin/"
printf 'Zolvex SFX sample\n' > "$work/sample/hello.txt"

echo "== kiv a -m3 -s build/demo/sample.kiv sample"
build/native/kiv a -m3 -s -q "$work/sample.kiv" "$work/sample"
echo "== kiv l"
build/native/kiv l "$work/sample.kiv"
echo "== kiv.exe l (under Wine)"
./scripts/wine-run.sh "$(./scripts/wine-build.sh)/kiv.exe" l "$work/sample.kiv"
