#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
set -euo pipefail
packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
          libusb-1.0-0-dev libfftw3-dev libkissfft-dev binutils
          umockdev libumockdev-dev python3 python3-intelhex python3-numpy
          g++-arm-linux-gnueabihf qemu-user googletest
          clang libclang-rt-14-dev clang-format clang-tidy
          libsoapysdr-dev soapysdr-tools sdcc sdcc-ucsim
          libwebsocketpp-dev libasio-dev nlohmann-json3-dev chromium)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # Installer chatter goes to standard error so that tools' data on standard
  # output stays clean on a fresh machine.
  $SUDO apt-get update -qq >&2 || true
  $SUDO apt-get install -y -qq "${missing[@]}" >&2
fi
