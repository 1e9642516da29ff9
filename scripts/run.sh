#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program from build/dist/.
# Uses the current DISPLAY; on a machine without one it runs under xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh --target vorlenta app vorlenta-updater
if [ -z "${DISPLAY:-}" ]; then
  echo "run: no DISPLAY, starting under xvfb-run"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" build/dist/vorlenta "$@"
fi
exec build/dist/vorlenta "$@"
