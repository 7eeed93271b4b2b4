#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian machine. Safe to run again.
set -euo pipefail

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

PKGS=(
  build-essential g++ clang lld llvm libclang-rt-14-dev cmake ninja-build pkg-config
  mingw-w64 g++-mingw-w64-i686 binutils-mingw-w64-i686
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libbz2-dev liblzma-dev libssl-dev
  libblas-dev
  xvfb xauth imagemagick fonts-wine
  wine wine32:i386 wine64 g++-mingw-w64-x86-64
  nsis
  gcc-multilib g++-multilib qemu-user libgtest-dev:i386 libgmock-dev:i386
)

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The i686 cross compiler must use the posix thread model for std::thread-free static builds to link
# the same way everywhere; pick it when the alternative exists.
if command -v update-alternatives >/dev/null 2>&1; then
  for t in i686-w64-mingw32-g++ i686-w64-mingw32-gcc; do
    if [ -e "/usr/bin/$t-posix" ]; then
      $SUDO update-alternatives --set "$t" "/usr/bin/$t-posix" >/dev/null 2>&1 || true
    fi
  done
fi
echo "bootstrap: all packages present"
