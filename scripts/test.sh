#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests with ctest.
# Tests that need X run on one private Xvfb + openbox started and stopped here;
# HOME, XDG_* and the data root point into a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
scripts/install-deps.sh

start=$(date +%s)
scripts/build.sh
echo "test.sh: build took $(( $(date +%s) - start )) s"

TMPROOT=$(mktemp -d /tmp/vorlenta-test.XXXXXX)
XVFB_PID=""
WM_PID=""
cleanup() {
  [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$TMPROOT"
}
trap cleanup EXIT

export HOME=$TMPROOT/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
export XDG_RUNTIME_DIR=$TMPROOT/run
export VRLNT_DATA_DIR=$TMPROOT/data
unset LOCALAPPDATA
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# A free display number for our own X server.
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then DISPLAY_NUM=$n; break; fi
done
Xvfb ":$DISPLAY_NUM" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$TMPROOT/xvfb.log" 2>&1 &
XVFB_PID=$!
export DISPLAY=":$DISPLAY_NUM"
for _ in $(seq 1 50); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
openbox --sm-disable >"$TMPROOT/openbox.log" 2>&1 &
WM_PID=$!
sleep 0.5

start=$(date +%s)
cd build
set +e
ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@"
rc=$?
set -e
echo "test.sh: tests took $(( $(date +%s) - start )) s"
exit $rc
