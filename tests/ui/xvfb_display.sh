# Sourced by the scripts that run the real program under their own X server.
# start_xvfb WORK: starts Xvfb on a display number it picks itself (written to
# fd 3 into WORK/display), sets xvfb_pid and exports DISPLAY; prints Xvfb's log
# and exits 1 when no display comes up within 10 s. The caller kills
# $xvfb_pid when it is done.
start_xvfb() {
  local work=$1
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$work/display" ]; then
    echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1
  fi
  export DISPLAY=":$(head -n1 "$work/display")"
}
