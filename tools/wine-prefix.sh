#!/usr/bin/env bash
# Makes a Wine prefix ready for the program and its tests, once: a virtual
# desktop (so windows behave as on Windows without a window manager) and a
# Japanese UI font for the menu labels.
#   tools/wine-prefix.sh PREFIX [win32|win64]   (default win32; a 64-bit
#                                                prefix for the 64-bit DLL)
set -euo pipefail
prefix=$1
arch=${2:-win32}
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
# The marker names the version of this setup, so a changed setup redoes
# older prefixes.
ready=$prefix/.qw-ready-4
[ -f "$ready" ] && exit 0

. "$(dirname "${BASH_SOURCE[0]}")/wine-session.sh"
if [ "$arch" = win64 ]; then
  qw_wine_env64 "$prefix"
else
  qw_wine_env "$prefix"
fi
wineboot -i >/dev/null 2>&1 || true
reg() { wine reg add "$@" /f >/dev/null 2>&1; }
# The 64-bit prefix runs only the DLL's tests, which open no windows; a
# desktop window of its own on the same display would cover the 32-bit
# one that the program's tests read back.
if [ "$arch" = win32 ]; then
  reg 'HKCU\Software\Wine\Explorer' /v Desktop /d Default
  reg 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768
fi
# A crashing program just ends: no crash dialog and no winedbg left running
# with a test's output pipe open.
reg 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0
wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f >/dev/null 2>&1 || true
# Fonts. The Japanese menu labels need a face with Japanese glyphs: IPA P
# Gothic (fonts-ipafont-gothic) stands in for the Japanese faces and for the
# UI faces Wine would otherwise pick, and is linked behind Tahoma and MS Shell
# Dlg in case a Tahoma is found after all (a linked face supplies the glyphs
# the first one lacks). The About box's "ＭＳ Ｐゴシック" gets Monapo
# (fonts-monapo), made with that face's widths: the dialog's text controls
# are sized for them, and IPA P Gothic's wider letters cut two lines short.
ipa_face=IPAPGothic
ipa_file=ipagp.ttf
for face in "MS Gothic" "MS UI Gothic" "ＭＳ ゴシック" "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2" "MS Sans Serif"; do
  reg 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d "$ipa_face"
done
for face in "MS PGothic" "ＭＳ Ｐゴシック"; do
  reg 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d Monapo
done
for face in "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2" "MS Sans Serif"; do
  reg 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
    /v "$face" /t REG_MULTI_SZ /d "$ipa_file,$ipa_face"
done
# Some Wine builds do not find their own fonts; without Marlett the caption
# buttons show as the letters "0 1 r".
for f in marlett.ttf; do
  for dir in /usr/share/wine/fonts /usr/lib/wine/fonts /opt/wine-stable/share/wine/fonts; do
    if [ -f "$dir/$f" ]; then
      cp "$dir/$f" "$prefix/drive_c/windows/Fonts/$f"
      break
    fi
  done
done
wineserver -w || true
touch "$ready"
