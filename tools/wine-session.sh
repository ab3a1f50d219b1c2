# Sourced by run.sh, test.sh and bench/run-bench.sh: one Wine session on a
# display, for the programs those scripts then start.
#   qw_wine_env PREFIX
#       exports the Wine environment of the project's programs: WINEPREFIX
#       and QW_WINEPREFIX (for tools/wine-run.sh), WINEARCH, WINEDEBUG,
#       WINEDLLOVERRIDES (tools/wine-run.sh and tools/wine-prefix.sh use it too)
#   qw_wine_env64 PREFIX
#       the same for the 64-bit DLL's programs, in a 64-bit prefix of their
#       own: QW_WINEPREFIX64 (for tools/wine-run.sh --win64), WINEPREFIX,
#       WINEARCH=win64; QW_WINEPREFIX is left as it is
#   qw_wine64_loader
#       prints the command that runs a 64-bit program as this process's child
#   qw_session_start PREFIX [--use-display]
#       qw_wine_env, then a virtual display (Xvfb; with --use-display only
#       when $DISPLAY is not set), the prefix made ready (tools/wine-prefix.sh),
#       one Wine server kept running for every program after, and Wine's own
#       background processes started. Stops it all when the shell exits.
#   qw_session_add_win64 PREFIX
#       after qw_session_start: a 64-bit prefix for the 64-bit DLL's programs
#       (QW_WINEPREFIX64, which tools/wine-run.sh --win64 uses) on the same
#       display, made ready, with its own kept server and background processes.
#   qw_session_stop
#       ends the Wine servers and the virtual display; the EXIT trap calls it.
qw_session_tools=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

qw_wine_env() {
  export QW_WINEPREFIX=$1
  export WINEPREFIX=$1 WINEDEBUG=-all WINEARCH=win32
  # No offer to install Mono or Gecko: nothing here needs them.
  export WINEDLLOVERRIDES="mscoree,mshtml="
}

# The loader of 64-bit programs. Through `wine`, the 32-bit loader hands a
# 64-bit program to start.exe, which starts it as a process of its own and
# waits for it: the program is then nobody's child here, and one killed by
# a signal (the kernel's out-of-memory killer, say) comes back as exit code
# 0, a pass. Its own loader runs it in the process that was started.
qw_wine64_loader() {
  if command -v wine64 >/dev/null 2>&1; then
    command -v wine64
  elif [ -x /usr/lib/wine/wine64 ]; then
    echo /usr/lib/wine/wine64  # Debian keeps it out of PATH
  else
    echo wine
  fi
}

qw_wine_env64() {
  export QW_WINEPREFIX64=$1
  export WINEPREFIX=$1 WINEDEBUG=-all WINEARCH=win64
  export WINEDLLOVERRIDES="mscoree,mshtml="
}

# Xvfb picks a free display number itself (-displayfd), so sessions of
# several checkouts on one machine cannot race for the same one.
qw_start_xvfb() {
  local numfile
  numfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numfile" >/dev/null 2>&1 &
  QW_XVFB_PID=$!
  local i n=
  for i in $(seq 1 100); do
    n=$(head -n 1 "$numfile")
    [ -n "$n" ] && break
    kill -0 "$QW_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$numfile"
  if [ -n "$n" ]; then
    export DISPLAY=":$n"
    for i in $(seq 1 100); do
      xdpyinfo >/dev/null 2>&1 && return 0
      sleep 0.1
    done
  fi
  echo "error: could not start Xvfb" >&2
  return 1
}

qw_session_start() {
  local prefix=$1 use_display=${2:-}
  qw_wine_env "$prefix"
  trap qw_session_stop EXIT
  if [ "$use_display" != --use-display ] || [ -z "${DISPLAY:-}" ]; then
    qw_start_xvfb
  fi
  "$qw_session_tools/wine-prefix.sh" "$prefix"
  wineserver -p >/dev/null 2>&1 || true
  # Wine's own background processes (services, the desktop) start now, with
  # their output going nowhere: started from inside a program whose output
  # is a pipe (a CTest test), they would keep that pipe open and whoever
  # reads it would wait until its timeout.
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

qw_session_add_win64() {
  export QW_WINEPREFIX64=$1
  "$qw_session_tools/wine-prefix.sh" "$1" win64
  WINEPREFIX=$1 WINEARCH=win64 wineserver -p >/dev/null 2>&1 || true
  WINEPREFIX=$1 WINEARCH=win64 wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

qw_session_stop() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "${QW_WINEPREFIX64:-}" ]; then
    WINEPREFIX=$QW_WINEPREFIX64 wineserver -k >/dev/null 2>&1 || true
  fi
  if [ -n "${QW_XVFB_PID:-}" ]; then
    kill "$QW_XVFB_PID" 2>/dev/null && wait "$QW_XVFB_PID" 2>/dev/null
  fi
  QW_XVFB_PID=
  return 0
}
