#!/usr/bin/env bash
# ./run.sh as a newcomer runs it: in a copy of the checkout (its files as
# they are now, no build folder), without $DISPLAY, and with every
# test-only package of tools/install-deps.sh hidden. It must exit 0 and
# leave build/screenshot.png showing the logo.
#   run_path_check.sh SOURCE_DIR WORK_DIR COMPARE_PROGRAM
# Exit code 77 (skipped) where packages cannot be hidden: not root, no sudo.
set -euo pipefail
src=$1
work=$2
compare=$3

if [ "$(id -u)" -ne 0 ] && ! sudo -n true 2>/dev/null; then
  echo "skipped: hiding packages needs root or sudo without a password"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work/tree"
# What a fresh clone of the working tree would hold.
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z --cached --others --exclude-standard) |
    tar -C "$src" --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -C "$work/tree" -xf -
else
  tar -C "$src" --exclude=./build -cf - . | tar -C "$work/tree" -xf -
fi

mapfile -t packages < <("$src/tools/install-deps.sh" --list-test-packages)
echo "hidden: ${packages[*]}"
cd "$work/tree"
# Nothing may be installed inside the namespace: files would land in its
# overlays and vanish, while dpkg recorded them as installed.
set +e
env -u DISPLAY -u WAYLAND_DISPLAY -u WINEPREFIX -u QW_WINEPREFIX -u WINEARCH -u WINEDEBUG -u WINESERVER \
  QW_NO_INSTALL=1 tools/without-packages.sh "${packages[@]}" -- ./run.sh </dev/null >"$work/run.log" 2>&1
rc=$?
set -e
cat "$work/run.log"
if [ "$rc" -ne 0 ]; then
  echo "FAILED: ./run.sh exited with $rc without the test-only packages"
  exit 1
fi
if [ "$(tail -n 1 "$work/run.log")" != "$work/tree/build/screenshot.png" ]; then
  echo "FAILED: ./run.sh did not end by printing the screenshot's path"
  exit 1
fi
"$compare" build/screenshot.png res/logo.png
# Keep the screenshot and the log; the copy with its build and Wine prefix
# is large.
mv build/screenshot.png "$work/screenshot.png"
cd "$work"
rm -rf "$work/tree"
