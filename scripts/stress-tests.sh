#!/usr/bin/env bash
# Runs the built tests on a crowded machine: several copies of the suite at once, each
# with as many tests at a time as there are cores, beside busy processes on every core,
# for several rounds; then prints each test that failed with its first failure line.
# A test whose verdict changes here waits a time somewhere instead of its condition.
#
#   scripts/stress-tests.sh [-c copies] [-r rounds] [-b busy-per-core] [-j tests-per-copy]
#                           [-R ctest-regex] [-E ctest-exclude-regex]
#   (defaults: 4 copies, 3 rounds, 2 busy processes per core, -j = cores)
# Cores are those the script may use: `taskset -c 0,1 scripts/stress-tests.sh` stresses
# two. BUILD_DIR chooses the build folder (default build/); nothing is built here.
#
# Each copy runs the way scripts/test.sh runs the suite: offscreen tests offscreen, the
# display's tests on a private Xvfb + openbox of that copy under their lock, HOME, XDG_*
# and the data root in a temporary folder of its own and, as root, a network namespace of
# its own (the program's single-instance port is fixed). ctest's own files (Testing/) and
# the screenshots of each copy go to the copy's folder, not into the shared build folder.
# VORLENTA_STRESS_KEEP=<folder> keeps each copy's output there, and a red copy's screenshots.
set -euo pipefail
self=$(readlink -f "$0")
cd "$(dirname "$self")/.."
BUILD_DIR=$(readlink -f "${BUILD_DIR:-build}")
export BUILD_DIR

# One copy: called by the script itself (inside the copy's network namespace as root).
if [ "${1:-}" = --copy ]; then
  copydir=$2
  shift 2
  if [ "${VORLENTA_STRESS_NETNS:-}" = 1 ]; then ip link set lo up; fi
  XVFB_PID=""
  WM_PID=""
  CTEST_PID=""
  cleanup() {
    if [ -n "$CTEST_PID" ]; then kill "$CTEST_PID" 2>/dev/null || true; fi
    if [ -n "$WM_PID" ]; then kill "$WM_PID" 2>/dev/null || true; fi
    if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
    wait 2>/dev/null || true
  }
  trap cleanup EXIT
  trap 'exit 143' TERM INT
  # shellcheck source=scripts/test-session.sh
  . scripts/test-session.sh
  test_session_home "$copydir"
  export VORLENTA_SCREENSHOT_DIR=$copydir/screenshots
  test_session_display "$copydir" stress-tests.sh || exit 1
  # ctest runs in the copy's folder, whose test file only points at the build folder:
  # its Testing/ logs stay the copy's own.
  mkdir -p "$copydir/ctest"
  printf 'subdirs("%s")\n' "$BUILD_DIR" >"$copydir/ctest/CTestTestfile.cmake"
  cd "$copydir/ctest"
  set +e
  ctest --output-on-failure --timeout 600 "$@" &
  CTEST_PID=$!
  wait "$CTEST_PID"
  rc=$?
  CTEST_PID=""
  set -e
  exit $rc
fi

copies=4
rounds=3
busy=2
jobs=$(nproc)
ctest_filter=()
while getopts "c:r:b:j:R:E:h" opt; do
  case $opt in
    c) copies=$OPTARG ;;
    r) rounds=$OPTARG ;;
    b) busy=$OPTARG ;;
    j) jobs=$OPTARG ;;
    R) ctest_filter+=(-R "$OPTARG") ;;
    E) ctest_filter+=(-E "$OPTARG") ;;
    *) sed -n '2,16p' "$self" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done

if [ ! -f "$BUILD_DIR/CTestTestfile.cmake" ]; then
  echo "stress-tests.sh: no build in $BUILD_DIR (scripts/build.sh builds it)" >&2
  exit 2
fi

WORK=$(mktemp -d /tmp/vorlenta-stress.XXXXXX)
BUSY_PIDS=()
COPY_PIDS=()
cleanup() {
  for p in "${COPY_PIDS[@]}" "${BUSY_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The test lists are read once before the copies start: each test program writes its
# list into the build folder when it is newer than the list, and copies must not race
# on that.
# (Listing needs no display: a test program that makes its application lists offscreen.)
(cd "$BUILD_DIR" && QT_QPA_PLATFORM=offscreen ctest -N "${ctest_filter[@]}" >"$WORK/list.txt" 2>&1)
total=$(sed -n 's/^Total Tests: //p' "$WORK/list.txt")
cores=$(nproc)
echo "stress-tests.sh: $total tests x $copies copies x $rounds rounds, $jobs at a time per copy," \
  "$busy busy processes per core on $cores cores (cpus $(taskset -pc $$ | sed 's/.*: //'))"

netns=0
if [ "$(id -u)" = 0 ] && unshare --net true 2>/dev/null; then netns=1; fi

for _ in $(seq 1 $(( busy * cores ))); do
  bash -c 'while :; do :; done' &
  BUSY_PIDS+=($!)
done

failed_rounds=0
for round in $(seq 1 "$rounds"); do
  start=$(date +%s)
  COPY_PIDS=()
  for copy in $(seq 1 "$copies"); do
    dir=$WORK/r$round-c$copy
    mkdir -p "$dir"
    if [ "$netns" = 1 ]; then
      VORLENTA_STRESS_NETNS=1 unshare --net "$self" --copy "$dir" -j "$jobs" "${ctest_filter[@]}" >"$dir/out.txt" 2>&1 &
    else
      "$self" --copy "$dir" -j "$jobs" "${ctest_filter[@]}" >"$dir/out.txt" 2>&1 &
    fi
    COPY_PIDS+=($!)
  done
  for p in "${COPY_PIDS[@]}"; do wait "$p" || true; done
  COPY_PIDS=()
  echo "== round $round: $(( $(date +%s) - start )) s"
  red=0
  for copy in $(seq 1 "$copies"); do
    out=$WORK/r$round-c$copy/out.txt
    summary=$(grep -E '^[0-9]+% tests passed' "$out" || true)
    if [ -z "$summary" ]; then
      echo "  copy $copy: no verdict; last lines:"
      tail -n 5 "$out" | sed 's/^/    /'
      red=1
      continue
    fi
    echo "  copy $copy: $summary"
    # A failed test's output follows its status line up to the next test's; its first
    # gtest failure (the location and the three lines after it) or else its status is
    # printed.
    awk '
      function flush() {
        if (name != "") {
          if (first == "") first = status
          printf "    FAILED %s: %s\n", name, first
        }
        name = ""; first = ""; want = 0
      }
      /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
        flush()
        if ($0 ~ /\*\*\*/ && $0 !~ /\*\*\*Skipped/) {
          line = $0
          sub(/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /, "", line)
          name = line; sub(/ .*/, "", name)
          status = line; sub(/^[^ ]+ \.*/, "", status); sub(/ +[0-9.]+ sec$/, "", status)
        }
        next
      }
      /^[0-9]+% tests passed/ { flush(); next }
      name != "" && want > 0 && want < 4 { first = first " | " $0; want++; next }
      name != "" && first == "" && / Failure$/ { first = $0; want = 1; next }
      name != "" && first == "" && /^\[  FAILED  \]|terminate called|Segmentation|Assertion .* failed|AddressSanitizer/ { first = $0 }
      END { flush() }
    ' "$out"
    grep -q '^100% tests passed' "$out" || red=1
  done
  [ "$red" = 0 ] || failed_rounds=$(( failed_rounds + 1 ))
  if [ -n "${VORLENTA_STRESS_KEEP:-}" ]; then
    mkdir -p "$VORLENTA_STRESS_KEEP"
    for copy in $(seq 1 "$copies"); do
      dir=$WORK/r$round-c$copy
      cp "$dir/out.txt" "$VORLENTA_STRESS_KEEP/r$round-c$copy.txt"
      # A red copy's screenshots show what its failed tests saw.
      if ! grep -q '^100% tests passed' "$dir/out.txt" && [ -d "$dir/screenshots" ]; then
        cp -r "$dir/screenshots" "$VORLENTA_STRESS_KEEP/r$round-c$copy-screenshots"
      fi
    done
  fi
done
echo "stress-tests.sh: $failed_rounds of $rounds rounds red"
[ "$failed_rounds" = 0 ]
