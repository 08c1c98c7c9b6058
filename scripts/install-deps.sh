#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config git python3
  clang-14 libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # engine dependencies
  zlib1g-dev libjpeg-dev libpng-dev libgif-dev libtiff-dev
  libopenjp2-7-dev libjbig2dec0-dev libfreetype-dev
  # windows, Ghostscript, fonts
  qt6-base-dev libgl-dev libgs-dev ghostscript
  fonts-nanum fonts-noto-cjk fontconfig
  xvfb xauth xdg-utils
  # office documents are printed to PostScript through LibreOffice
  libreoffice-writer libreoffice-calc libreoffice-impress
  # tools the tests check our output with and make fixtures with
  qpdf poppler-utils imagemagick libtiff-tools libopenjp2-tools libjpeg-turbo-progs jbig2dec
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}" >&2
  echo "install-deps: run as root (or with sudo) to install them" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
