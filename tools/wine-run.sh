#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's own prefix:
#   tools/wine-run.sh prog.exe [args...]
# The exit code is the program's. The prefix is made on first use.
#   QW_WINEPREFIX  prefix to use (default: build/wineprefix in this checkout)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export WINEPREFIX=${QW_WINEPREFIX:-$here/../build/wineprefix}
export WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml="
"$here/wine-prefix.sh" "$WINEPREFIX"
exec wine "$@"
