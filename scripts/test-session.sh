# Sourced by scripts/test.sh and scripts/stress-tests.sh: the private session a run of
# the tests gets. Sets XVFB_PID and WM_PID for the caller's clean-up.

# HOME, XDG_* and the data root in folder $1; nothing of the caller's desktop session:
# no display, bus or platform of theirs.
test_session_home() {
  export HOME=$1/home
  export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
  export XDG_RUNTIME_DIR=$1/run
  export VRLNT_DATA_DIR=$1/data
  unset LOCALAPPDATA XAUTHORITY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

# Our own X server with openbox, their logs in folder $1, named in messages as $2; exports
# DISPLAY. The server runs on a display number claimed machine-wide (private-xvfb.sh:
# no other X server on this machine shares its number, keymap file or lock, whatever
# network namespace it runs in) and reports it once it accepts connections. Returns 1
# (with the log) when either does not start.
test_session_display() {
  local dir=$1 who=$2
  "$(dirname "${BASH_SOURCE[0]}")/private-xvfb.sh" 3 1920x1080x24 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 1 300); do
    [ -s "$dir/display" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  local num
  num=$(head -n 1 "$dir/display" 2>/dev/null || true)
  if [ -z "$num" ] || ! kill -0 "$XVFB_PID" 2>/dev/null; then
    echo "$who: Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$num"
  openbox --sm-disable >"$dir/openbox.log" 2>&1 &
  WM_PID=$!
  # Until the window manager has taken the screen (EWMH check window).
  for _ in $(seq 1 300); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
  sleep 0.3
  if ! kill -0 "$WM_PID" 2>/dev/null; then
    echo "$who: openbox did not start:" >&2
    cat "$dir/openbox.log" >&2
    return 1
  fi
}
