#!/usr/bin/env bash
# Installs what is missing, builds the programs, sets up the product (platform
# root, registry values, product files, the virtual printer) and starts Lumetra.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh release
bash scripts/setup-product.sh build/release

app=build/release/converter/Lumetra
if [ ! -x "$app" ]; then
  echo "run: everything is set up and built; the converter program is not built yet."
  exit 0
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display. Lumetra is a windowed program; start it under a virtual display:"
  echo "       xvfb-run -a -s '-screen 0 1280x1024x24' $app"
  echo "     or run this script from a desktop session."
  exit 1
fi
exec "$app"
