#!/usr/bin/env bash
# Installs what is missing, checks the layers' include lines, builds everything and runs
# all tests with ctest.
# BUILD_DIR chooses the build folder (default build/); arguments go to ctest.
# Tests that need X run on one private Xvfb + openbox started and stopped here;
# HOME, XDG_* and the data root point into a temporary folder.
set -euo pipefail
self=$(readlink -f "$0")
cd "$(dirname "$self")/.."
BUILD_DIR=${BUILD_DIR:-build}
export BUILD_DIR

if [ "${VORLENTA_TEST_NETNS:-}" != 1 ]; then
  scripts/install-deps.sh
  scripts/check-layers.sh

  start=$(date +%s)
  scripts/build.sh
  echo "test.sh: build took $(( $(date +%s) - start )) s"

  # As root, the X servers and the tests run in a network namespace of their own with
  # only a loopback: the program's fixed single-instance port, the fake servers and the
  # X servers' abstract sockets never meet those of another run on this machine.
  if [ "$(id -u)" = 0 ] && unshare --net true 2>/dev/null; then
    export VORLENTA_TEST_NETNS=1
    exec unshare --net bash -c 'ip link set lo up && exec "$0" "$@"' "$self" "$@"
  fi
fi

TMPROOT=$(mktemp -d /tmp/vorlenta-test.XXXXXX)
XVFB_PID=""
WM_PID=""
cleanup() {
  if [ -n "$WM_PID" ]; then kill "$WM_PID" 2>/dev/null || true; fi
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$TMPROOT"
}
trap cleanup EXIT

export HOME=$TMPROOT/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
export XDG_RUNTIME_DIR=$TMPROOT/run
export VRLNT_DATA_DIR=$TMPROOT/data
# Nothing of the caller's desktop session: no display, bus or platform of theirs.
unset LOCALAPPDATA XAUTHORITY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# Our own X server; it picks a free display number itself and reports it once it
# accepts connections.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$TMPROOT/display" >"$TMPROOT/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 1 100); do
  [ -s "$TMPROOT/display" ] && break
  kill -0 "$XVFB_PID" 2>/dev/null || break
  sleep 0.1
done
DISPLAY_NUM=$(head -n 1 "$TMPROOT/display" 2>/dev/null || true)
if [ -z "$DISPLAY_NUM" ] || ! kill -0 "$XVFB_PID" 2>/dev/null; then
  echo "test.sh: Xvfb did not start:" >&2
  cat "$TMPROOT/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$DISPLAY_NUM"
openbox --sm-disable >"$TMPROOT/openbox.log" 2>&1 &
WM_PID=$!
# Until the window manager has taken the screen (EWMH check window), at most 5 s.
for _ in $(seq 1 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
sleep 0.3
if ! kill -0 "$WM_PID" 2>/dev/null; then
  echo "test.sh: openbox did not start:" >&2
  cat "$TMPROOT/openbox.log" >&2
  exit 1
fi

start=$(date +%s)
cd "$BUILD_DIR"
# Two slots more than cores, as ninja has: the display's tests keep one slot for minutes
# while they mostly wait on the X server and the program they drive.
ctest_cmd=(ctest --output-on-failure -j "$(( $(nproc) + 2 ))" --timeout 600 "$@")
set +e
"${ctest_cmd[@]}"
rc=$?
set -e
echo "test.sh: tests took $(( $(date +%s) - start )) s"
exit $rc
