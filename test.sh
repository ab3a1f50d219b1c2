#!/usr/bin/env bash
# Builds both configurations and runs every test: the native tests of the
# decoder core, and the Win32 tests under Wine on a virtual display.
# The exit code is non-zero when anything fails.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
root=$(pwd)

tools/install-deps.sh

. tools/configure.sh
jobs=$(nproc)
werror=${QW_WERROR:-ON}

qw_configure "$root" build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQW_WERROR="$werror" -DQW_BUILD_TESTS=ON
cmake --build build/native -j "$jobs"

qw_configure "$root" build/win32 -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DQW_WERROR="$werror" -DQW_BUILD_TESTS=ON \
  -DQW_EXPECTED_PIXELS_DIR="$root/build/native/expected-pixels"
cmake --build build/win32 -j "$jobs"

# The 64-bit qwPNG.dll and its tests; they run in a 64-bit prefix of their own.
qw_configure "$root" build/win64 -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" -DQW_WERROR="$werror" -DQW_BUILD_TESTS=ON \
  -DQW_EXPECTED_PIXELS_DIR="$root/build/native/expected-pixels"
cmake --build build/win64 -j "$jobs"

# One virtual display, and one Wine server per prefix for all Win32 tests.
. tools/wine-session.sh
qw_session_start "$root/build/wineprefix"
qw_session_add_win64 "$root/build/wineprefix64"

# One CTest run over all three build trees, so the last line is its summary.
printf 'subdirs("native" "win32" "win64")\n' > build/CTestTestfile.cmake
cd build
set +e
ctest --output-on-failure -j "$jobs" --timeout 600 2>&1 | tee ctest.log | grep -v '^Total Test time'
rc=${PIPESTATUS[0]}
set -e
exit "$rc"
