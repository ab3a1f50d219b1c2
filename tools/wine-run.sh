#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's own prefix:
#   tools/wine-run.sh prog.exe [args...]
# The exit code is the program's. The prefix is made on first use.
#   QW_WINEPREFIX  prefix to use (default: build/wineprefix in this checkout)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/wine-session.sh"
qw_wine_env "${QW_WINEPREFIX:-$here/../build/wineprefix}"
"$here/wine-prefix.sh" "$WINEPREFIX"
exec wine "$@"
