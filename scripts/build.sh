#!/usr/bin/env bash
# Configures and builds one of the two builds under build/:
#   release  optimised (-O2, assertions kept): the demo and the benchmarks
#   asan     AddressSanitizer and UndefinedBehaviorSanitizer: the tests
# Targets after the build's name build only those (and what they need);
# without any, everything is built.
#   build.sh release|asan [TARGET...]
set -euo pipefail
kind=${1:?usage: build.sh release|asan [TARGET...]}
shift
root=$(cd "$(dirname "$0")/.." && pwd)
case "$kind" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release -DORV_SANITIZE=OFF -DORV_BUILD_TESTS=ON -DORV_BUILD_BENCHMARKS=ON) ;;
  asan)    flags=(-DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=ON -DORV_BUILD_TESTS=ON -DORV_BUILD_BENCHMARKS=OFF) ;;
  *) echo "build.sh: unknown build '$kind'" >&2; exit 2 ;;
esac
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake -S "$root" -B "$root/build/$kind" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$root/build/$kind" -j "$(nproc)" "${targets[@]}"
