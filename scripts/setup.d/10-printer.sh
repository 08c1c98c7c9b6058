#!/usr/bin/env bash
# Product set-up step: the virtual printer "Lumetra". Places the port monitor
# and the printer driver's files where the spooler looks for them (the
# platform root's system32/) and registers the printer with printer_setup.
# Idempotent: running it again keeps the monitor, port and driver and adds
# the printer afresh.
set -euo pipefail
cd "$(dirname "$0")/../.."

: "${LUMETRA_PLATFORM_ROOT:?set by scripts/setup-product.sh}"
: "${LUMETRA_BUILD_DIR:?set by scripts/setup-product.sh}"

monitor="$LUMETRA_BUILD_DIR/platform/monitor/LXMonNT.so"
installer="$LUMETRA_BUILD_DIR/printer_setup/printer_setup"
for f in "$monitor" "$installer"; do
  if [ ! -f "$f" ]; then
    echo "10-printer: $f is missing; build the project first" >&2
    exit 1
  fi
done

system32="$LUMETRA_PLATFORM_ROOT/system32"
mkdir -p "$system32"

# Each file is replaced by a rename, so a process that has the monitor
# loaded keeps its old copy intact.
place() {
  local tmp="$system32/.$2.new.$$"
  cp "$1" "$tmp"
  chmod 0644 "$tmp"
  mv -f "$tmp" "$system32/$2"
}
place "$monitor" LXMonNT.so
for f in pscript5.dll ps5ui.dll Lumetrix.ppd; do
  place "printer_setup/driver/$f" "$f"
done

# printer_setup answers 1 after an install, whatever happened; the spooler's
# database tells whether the printer is there.
status=0
"$installer" -i Lumetra || status=$?
if [ "$status" -ne 1 ]; then
  echo "10-printer: printer_setup ended with status $status" >&2
  exit 1
fi
if ! awk '/^\[/{section=$0} section=="[Printer]" && $0=="Name=Lumetra"{found=1} END{exit !found}' \
     "$LUMETRA_PLATFORM_ROOT/spool/spooler.ini"; then
  echo "10-printer: the printer \"Lumetra\" was not registered" >&2
  exit 1
fi
echo "10-printer: printer \"Lumetra\" on port LMPRT: registered"
