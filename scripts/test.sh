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
  # X servers' abstract sockets never meet those of another run on this machine. (What
  # an X server keeps per display number in files, its lock and compiled keymap, is
  # machine-wide: scripts/private-xvfb.sh claims each server's number for the machine.)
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

# shellcheck source=scripts/test-session.sh
. scripts/test-session.sh
test_session_home "$TMPROOT"
test_session_display "$TMPROOT" test.sh || exit 1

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
