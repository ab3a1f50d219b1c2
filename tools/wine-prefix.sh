#!/usr/bin/env bash
# Makes a 32-bit Wine prefix ready for the program and its tests, once:
# a virtual desktop (so windows behave as on Windows without a window manager)
# and a Japanese UI font for the menu labels.
#   tools/wine-prefix.sh PREFIX
set -euo pipefail
prefix=$1
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
[ -f "$prefix/.qw-ready" ] && exit 0

export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1 || true
reg() { wine reg add "$@" /f >/dev/null 2>&1; }
reg 'HKCU\Software\Wine\Explorer' /v Desktop /d Default
reg 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768
for face in "MS Gothic" "MS PGothic" "MS UI Gothic" "ＭＳ Ｐゴシック" "ＭＳ ゴシック" "Tahoma" "MS Shell Dlg" "MS Sans Serif"; do
  reg 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d "IPAPGothic"
done
wineserver -w || true
touch "$prefix/.qw-ready"
