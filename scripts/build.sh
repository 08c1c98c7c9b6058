#!/usr/bin/env bash
# Builds the project. Usage: scripts/build.sh [release|asan|fuzz]   (default: release)
#   release  optimised programs and benchmarks in build/release
#   asan     tests under AddressSanitizer + UndefinedBehaviorSanitizer in build/asan
#   fuzz     the engine's libFuzzer targets, built with clang, in build/fuzz
set -euo pipefail
cd "$(dirname "$0")/.."

kind=${1:-release}
case "$kind" in
  release)
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DLUMETRA_TESTS=OFF -DLUMETRA_BENCH=ON ;;
  asan)
    cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMETRA_SANITIZE=ON ;;
  fuzz)
    cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMETRA_FUZZ=ON \
          -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 ;;
  *) echo "usage: $0 [release|asan|fuzz]" >&2; exit 2 ;;
esac
cmake --build "build/$kind" -j "$(nproc)"
