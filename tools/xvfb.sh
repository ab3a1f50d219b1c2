# Sourced by run.sh and test.sh: starts a virtual X display for Wine.
#   qw_start_xvfb    sets DISPLAY and QW_XVFB_PID
#   qw_stop_xvfb
qw_start_xvfb() {
  local n=90
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  QW_XVFB_PID=$!
  export DISPLAY=":$n"
  local i
  for i in $(seq 1 100); do
    xdpyinfo >/dev/null 2>&1 && return 0
    kill -0 "$QW_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "error: could not start Xvfb on $DISPLAY" >&2
  return 1
}

qw_stop_xvfb() {
  [ -n "${QW_XVFB_PID:-}" ] && kill "$QW_XVFB_PID" 2>/dev/null && wait "$QW_XVFB_PID" 2>/dev/null
  QW_XVFB_PID=
  return 0
}
