#!/usr/bin/env bash
# Runs every built fuzz target for the given number of seconds (default 10),
# starting from its seed folder fuzz/seeds/<target>/ when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
for bin in build/fuzz/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  work=$(mktemp -d)
  seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  echo "fuzz: $name for ${seconds}s"
  "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
         -artifact_prefix="$work/" "$work" "${seeds[@]}" >"$work/log" 2>&1 || {
    tail -50 "$work/log"; echo "fuzz: $name FAILED"; exit 1; }
  tail -1 "$work/log"
  rm -rf "$work"
done
