#!/usr/bin/env bash
# The product's set-up: runs every step in scripts/setup.d/ in order.
# Usage: scripts/setup-product.sh BUILD_DIR
# The platform root is $LUMETRA_PLATFORM_ROOT, or $XDG_DATA_HOME/lumetra/platform;
# the product's own files go to $LUMETRA_PRODUCT_DIR, or $XDG_DATA_HOME/lumetra/product.
set -euo pipefail
cd "$(dirname "$0")/.."

export LUMETRA_BUILD_DIR="$(cd "${1:-build/release}" && pwd)"
data="${XDG_DATA_HOME:-$HOME/.local/share}/lumetra"
export LUMETRA_PLATFORM_ROOT="${LUMETRA_PLATFORM_ROOT:-$data/platform}"
export LUMETRA_PRODUCT_DIR="${LUMETRA_PRODUCT_DIR:-$data/product}"
mkdir -p "$LUMETRA_PLATFORM_ROOT" "$LUMETRA_PRODUCT_DIR"

for step in scripts/setup.d/*.sh; do
  [ -e "$step" ] || continue
  echo "setup: $(basename "$step")"
  bash "$step"
done
echo "setup: platform root $LUMETRA_PLATFORM_ROOT, product files $LUMETRA_PRODUCT_DIR"
