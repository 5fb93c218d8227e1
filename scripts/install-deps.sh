#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building and testing. Safe to
# run again: it installs only missing packages. Packages named as arguments are
# installed too (the measuring scripts ask for their own tools this way).
set -euo pipefail

packages=(
  cmake make pkg-config g++ gobjc++ clang libclang-rt-14-dev
  libgnustep-base-dev libuv1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 gnuplot-nox
  # @electron/universal (the add-on tests' packaging check) asks file(1) what a file is
  file
  # The real libuiohook 1.2 (X11 backend) is built from source for its suite,
  # which runs under Xvfb with input injected by xdotool.
  libx11-dev libx11-xcb-dev libxtst-dev libxt-dev libxkbcommon-x11-dev
  libxkbfile-dev libxinerama-dev xvfb xdotool x11-xkb-utils xkb-data
  # the macOS SDK check: llvm-nm lists the objects' symbols, PyYAML reads the .tbd stubs
  llvm python3-yaml
  "$@"
)
# The add-on tests need a node with npm; any recent one will do.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if ((${#missing[@]} > 0)); then
  echo "installing: ${missing[*]}"
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
