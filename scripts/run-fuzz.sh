#!/usr/bin/env bash
# Runs every fuzz target for the given number of seconds (default 10): one
# target per fuzz/fuzz_*.cpp, built by `scripts/build.sh fuzz` into
# build/fuzz, each starting from its seed folder fuzz/seeds/<target>/ when
# there is one. Up to FUZZ_JOBS targets (default: the number of processors)
# run at the same time. The run fails when a target is missing, or when one
# crashes, leaks, meets undefined behaviour, runs out of memory or takes
# more than 10 s over one input; the end of its log is shown and its folder
# (with the input that failed) is kept.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/sanitizer-env.sh
seconds=${1:-10}
jobs=${FUZZ_JOBS:-$(nproc)}
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || jobs=1

targets=()
for src in fuzz/fuzz_*.cpp; do
  [ -e "$src" ] || continue
  name=$(basename "$src" .cpp)
  if [ ! -x "build/fuzz/fuzz/$name" ]; then
    echo "fuzz: $name is not built (scripts/build.sh fuzz)"
    exit 1
  fi
  targets+=("$name")
done
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no targets"; exit 0; }

work=$(mktemp -d)

# One target: its new inputs, its log and its exit code under $work/<name>/.
run_target() {
  local name=$1 dir=$work/$1 rc=0
  local seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  mkdir -p "$dir/corpus"
  "build/fuzz/fuzz/$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -artifact_prefix="$dir/" "$dir/corpus" "${seeds[@]}" >"$dir/log" 2>&1 || rc=$?
  echo "$rc" >"$dir/rc"
}

echo "fuzz: ${#targets[@]} targets, ${seconds}s each, $jobs at a time"
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$name" &
done
wait

failed=0
for name in "${targets[@]}"; do
  rc=$(cat "$work/$name/rc" 2>/dev/null || echo missing)
  if [ "$rc" = 0 ]; then
    echo "fuzz: $name: $(tail -1 "$work/$name/log")"
  else
    tail -50 "$work/$name/log" 2>/dev/null || true
    echo "fuzz: $name FAILED (exit $rc; inputs and log in $work/$name)"
    failed=1
  fi
done
[ "$failed" = 0 ] || exit 1
rm -rf "$work"
