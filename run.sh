#!/usr/bin/env bash
# Builds qwPNGSample.exe and qwPNG.dll and starts the program under Wine.
# With $DISPLAY set the window opens there. Without one, the program runs on
# a virtual display, loads its embedded logo, and a screenshot is saved to
# build/screenshot.png.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
root=$(pwd)

tools/install-deps.sh --run

. tools/configure.sh
# Only what running needs; build/win32 is shared with ./test.sh, which
# turns the tests on again.
qw_configure "$root" build/win32 -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DQW_BUILD_TESTS=OFF
cmake --build build/win32 -j "$(nproc)" >/dev/null

. tools/wine-session.sh
if [ -n "${DISPLAY:-}" ]; then
  qw_wine_env "$root/build/wineprefix"
  exec tools/wine-run.sh build/win32/qwPNGSample.exe
fi

qw_session_start "$root/build/wineprefix"
tools/wine-run.sh build/win32/qwPNGSample.exe &
app=$!
# The demo driver waits for the window, picks Resource > Open and waits
# until the logo is on the screen.
tools/wine-run.sh build/win32/show_logo.exe
# Only the Wine desktop (1024x768, at the display's top-left), not the
# rest of the virtual screen.
import -display "$DISPLAY" -window root -crop 1024x768+0+0 +repage build/screenshot.png
tools/wine-run.sh build/win32/show_logo.exe --close || true
wait "$app" || true
echo "$root/build/screenshot.png"
