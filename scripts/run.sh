#!/usr/bin/env bash
# Installs what is missing, builds the programs, sets up the product (platform
# root, registry values, product files, the virtual printer) and starts Lumetra.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh release
bash scripts/setup-product.sh build/release

app="$PWD/build/release/converter/Lumetra"
if [ ! -x "$app" ]; then
  echo "run: the build did not produce $app" >&2
  exit 1
fi

how_to_run() {
  echo "       xvfb-run -a -s '-screen 0 1280x1024x24' $app"
  echo "     (or the whole command: xvfb-run -a bash scripts/run.sh),"
  echo "     or run this script from a desktop session."
}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display. Lumetra is a windowed program; start it under a virtual display:" >&2
  how_to_run >&2
  exit 1
fi

# Lumetra ends with 0 when its window is closed. Stopped from outside (hang-up,
# Ctrl-C, kill) it ends with 129, 130 or 143; any other failure here is most
# likely a display it could not open (Qt reports the details above).
status=0
"$app" || status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 129 ] && [ "$status" -ne 130 ] && [ "$status" -ne 143 ]; then
  echo "run: Lumetra ended with status $status. If it could not open its window on" \
       "the display '${DISPLAY:-${WAYLAND_DISPLAY:-}}', start it under a virtual display:" >&2
  how_to_run >&2
fi
exit "$status"
