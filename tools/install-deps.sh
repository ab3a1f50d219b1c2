#!/usr/bin/env bash
# Installs what building and testing need on a Debian 12 machine.
# Does nothing when every package is already present.
#   QW_NO_INSTALL=1  fail instead of installing what is missing
#   tools/install-deps.sh          build + test packages
#   tools/install-deps.sh --run    only what ./run.sh needs
#   tools/install-deps.sh --list-test-packages
#                                  prints the test-only packages, one a line
# Whatever ./run.sh builds must need none of the test packages: a test
# builds the run path with them hidden.
set -euo pipefail

RUN_PACKAGES=(
  cmake make
  g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 mingw-w64-i686-dev
  wine wine32:i386 xvfb x11-utils xauth
  fonts-wine fonts-ipafont-gothic fonts-monapo imagemagick
  lld   # lld-link writes qwPNG.lib, the import library for Microsoft's linker
)
TEST_PACKAGES=(
  g++ clang libclang-rt-14-dev llvm
  googletest libgtest-dev
  zlib1g-dev libspng-dev libpng-dev libstb-dev liblodepng-dev
  libdeflate-dev                      # the benchmark's floor
  libc6-dev-i386 lib32stdc++-12-dev   # 32-bit native builds: the core fuzzed as the DLL runs it
  # the 64-bit qwPNG.dll and its tests under 64-bit Wine
  g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev wine64
)

if [ "${1:-}" = "--list-test-packages" ]; then
  printf '%s\n' "${TEST_PACKAGES[@]}"
  exit 0
fi
packages=("${RUN_PACKAGES[@]}")
[ "${1:-}" = "--run" ] || packages+=("${TEST_PACKAGES[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ -n "${QW_NO_INSTALL:-}" ]; then
  echo "error: missing packages (${missing[*]}), and QW_NO_INSTALL forbids installing them." >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  SUDO=(sudo)
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)   # may ask for a password
else
  echo "error: missing packages (${missing[*]}) and neither root nor sudo is available." >&2
  echo "       Install them as an administrator and run this again." >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${SUDO[@]}" dpkg --add-architecture i386
fi
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
