#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's own prefix:
#   tools/wine-run.sh prog.exe [args...]          32-bit programs
#   tools/wine-run.sh --win64 prog.exe [args...]  64-bit programs, in their own prefix
# The exit code is the program's. The prefix is made on first use.
#   QW_WINEPREFIX    32-bit prefix (default: build/wineprefix in this checkout)
#   QW_WINEPREFIX64  64-bit prefix (default: build/wineprefix64)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/wine-session.sh"
if [ "${1:-}" = --win64 ]; then
  shift
  qw_wine_env64 "${QW_WINEPREFIX64:-$here/../build/wineprefix64}"
else
  qw_wine_env "${QW_WINEPREFIX:-$here/../build/wineprefix}"
fi
"$here/wine-prefix.sh" "$WINEPREFIX" "$WINEARCH"
exec wine "$@"
