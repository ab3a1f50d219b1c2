#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's own prefix:
#   tools/wine-run.sh prog.exe [args...]          32-bit programs
#   tools/wine-run.sh --win64 prog.exe [args...]  64-bit programs, in their own prefix
# The exit code is the program's. When it is not 0, a line on stderr says
# so, with the time the program ran, so that a program that ended without
# a word (killed, or dead before it printed anything) still leaves a trace
# in a test log. The prefix is made on first use.
#   QW_WINEPREFIX    32-bit prefix (default: build/wineprefix in this checkout)
#   QW_WINEPREFIX64  64-bit prefix (default: build/wineprefix64)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/wine-session.sh"
if [ "${1:-}" = --win64 ]; then
  shift
  qw_wine_env64 "${QW_WINEPREFIX64:-$here/../build/wineprefix64}"
  loader=$(qw_wine64_loader)
else
  qw_wine_env "${QW_WINEPREFIX:-$here/../build/wineprefix}"
  loader=wine
fi
"$here/wine-prefix.sh" "$WINEPREFIX" "$WINEARCH"
started=$(date +%s.%N)
set +e
"$loader" "$@"
rc=$?
set -e
if [ "$rc" -ne 0 ]; then
  seconds=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  how="exit status $rc"
  # A shell reports a program ended by signal N as 128 + N.
  if [ "$rc" -gt 128 ] && signal=$(kill -l "$((rc - 128))" 2>/dev/null); then
    how="$how (signal $((rc - 128)), SIG$signal, if it was killed)"
  fi
  echo "wine-run.sh: $1 ended with $how after $seconds s" >&2
fi
exit "$rc"
