#!/usr/bin/env bash
# Prints the build folder whose Windows programs Wine can run here: build/win32 normally, or
# build/win64 (the same sources built for 64-bit Windows) where the kernel cannot start 32-bit
# processes and so 32-bit Wine cannot work.
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version >/dev/null 2>&1; then
  echo "$root/build/win32"
else
  echo "$root/build/win64"
fi
