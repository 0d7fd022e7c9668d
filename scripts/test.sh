#!/usr/bin/env bash
# Sets up, builds and runs every test: the whole suite under the sanitizers,
# and the optimised build (demo and benchmarks) compiled alongside, where the
# tests of the fixed program heap run; then the fuzz targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" all
bash "$root/scripts/build.sh" asan
bash "$root/scripts/build.sh" release
# The fixed program heap replaces the allocator, so its tests run in the
# optimised build, where the sanitizers do not bring their own; so does the
# whole recording of the demo, too slow under the sanitizers.
ctest --test-dir "$root/build/release" --output-on-failure -R 'FixedHeap|ReleaseOnly'
ctest --test-dir "$root/build/asan" --output-on-failure -j "$(nproc)" "$@"
# The scene file importer and the ATRAC file reader against arbitrary bytes,
# for about a minute in all.
bash "$root/scripts/fuzz.sh"
