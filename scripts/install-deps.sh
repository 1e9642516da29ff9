#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need, then the
# npm-pinned build inputs in third_party/. Idempotent and quiet when all is present.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates tzdata ccache lld iproute2 util-linux faketime
  clang libclang-rt-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-multimedia-dev libgl-dev qt6-translations-l10n
  libssl-dev nlohmann-json3-dev libmpg123-dev libzip-dev libicu-dev libpng-dev
  libx11-dev libxtst-dev libxcb1-dev libxcb-keysyms1-dev libxcb-ewmh-dev libxcb-icccm4-dev
  libxcb-randr0-dev libxcb-shm0-dev libxcb-xinput-dev libxcb-xtest0-dev libxcb-shape0-dev
  libxcb-xfixes0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth openbox xdotool x11-utils trayer xclip
  x11-xserver-utils x11-xkb-utils xkb-data
  fonts-noto-cjk fonts-noto-color-emoji
  adwaita-icon-theme hicolor-icon-theme shared-mime-info xdg-utils dbus-daemon
  libpulse-dev libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  pulseaudio pulseaudio-utils espeak-ng lame sox
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node.js and npm only when the machine has no npm at all (some images ship their own).
if ! command -v npm >/dev/null 2>&1; then missing+=(nodejs npm); fi
if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
  echo "install-deps: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm-pinned inputs: reinstall only when the lock file changed or the folder is missing.
stamp=third_party/node_modules/.lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s third_party/package-lock.json "$stamp"; then
  (cd third_party && npm ci --no-audit --no-fund --loglevel=error)
  cp third_party/package-lock.json "$stamp"
fi
