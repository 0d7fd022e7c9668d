#!/usr/bin/env bash
# Sets up, builds and runs every test: the whole suite under the sanitizers,
# and the optimised build (demo and benchmarks) compiled alongside.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" asan
bash "$root/scripts/build.sh" release
ctest --test-dir "$root/build/asan" --output-on-failure -j "$(nproc)" "$@"
