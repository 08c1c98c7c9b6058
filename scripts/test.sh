#!/usr/bin/env bash
# Installs what is missing, builds everything under the sanitizers, runs the
# fuzz targets briefly and then every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
source scripts/sanitizer-env.sh

bash scripts/build.sh asan

# Short fuzzing runs: seconds per target, not minutes.
if compgen -G "fuzz/fuzz_*.cpp" >/dev/null; then
  bash scripts/build.sh fuzz
  bash scripts/run-fuzz.sh "${FUZZ_SECONDS:-10}"
fi

ctest --test-dir build/asan --output-on-failure -j "$(nproc)"
