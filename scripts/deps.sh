#!/usr/bin/env bash
# The one list of Debian packages the game needs to build, play and test.
# Sourced by scripts/play and scripts/test; installs only what is missing.
# What building the game and its data needs.
BUILD_PACKAGES=(
  build-essential cmake pkg-config
  liballegro4-dev libasound2-dev libx11-dev libxdamage-dev libfreetype-dev
  fonts-comfortaa freepats
)
PACKAGES=(
  "${BUILD_PACKAGES[@]}"
  googletest libgtest-dev libbenchmark-dev libebur128-dev
  xvfb xauth xdotool x11-utils imagemagick dex
  clang libclang-rt-dev clang-format
  python3
)

# Prints which of the named packages (or of the list above) are not
# installed, one a line.
missing_packages() {
  local wanted=("$@")
  [ ${#wanted[@]} -eq 0 ] && wanted=("${PACKAGES[@]}")
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

# With names, installs those instead of the list above.
install_missing_packages() {
  local missing
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# apt-get as root and quietly, without recommended packages: its output
# goes to LOG and is shown only when it fails (the package test's clean
# chroots use it).
apt_logged() {
  local log="$1"
  shift
  DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o Dpkg::Use-Pty=0 --no-install-recommends "$@" >"$log" 2>&1 ||
    { cat "$log"; echo "FAIL: apt-get $*"; return 1; }
}

# Configure and build into build/ (or $MRV_BUILD_DIR).
build_game() {
  local top build
  top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  build="${MRV_BUILD_DIR:-$top/build}"
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE="${MRV_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
  cmake --build "$build" -j"$(nproc)"
}
