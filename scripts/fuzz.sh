#!/usr/bin/env bash
# Builds the scene file fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build/fuzz and runs it for a bounded time
# over the seed corpus: the small files of tests/mas/corpus, the inputs kept
# in tests/mas/regressions, the demo's scene when the optimised build has
# generated it, and the real exports beside the project (as they are, and
# without their version line) when they are there. Fails on any crash, hang,
# leak or sanitizer report; the input that caused it is copied into
# tests/mas/regressions, where the regression test of the normal build
# imports it from then on.
#
#   scripts/fuzz.sh [seconds]      (default 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build="$root/build/fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=ON -DORV_FUZZ=ON \
  -DORV_BUILD_TESTS=OFF -DORV_BUILD_BENCHMARKS=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz-mas

work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-mas.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/seeds" "$work/corpus" "$work/artifacts"
cp "$root"/tests/mas/corpus/*.mas "$work/seeds/"
for f in "$root"/tests/mas/regressions/*; do
  [ "$(basename "$f")" = README.md ] || cp "$f" "$work/seeds/"
done
# The demo's own scene, when the optimised build has generated it.
if [ -f "$root/build/release/demo/Data/01.mas" ]; then
  cp "$root/build/release/demo/Data/01.mas" "$work/seeds/demo-01.mas"
fi
real="$root/../shared/data/mas"
if [ -d "$real" ]; then
  for f in "$real"/*.ase "$real"/*.ASE; do
    [ -f "$f" ] || continue
    name=$(basename "$f")
    cp "$f" "$work/seeds/$name"
    # Without the version line the rest of the file is read.
    grep -v '^\*3DSMAX_ASCIIEXPORT' "$f" > "$work/seeds/noversion-$name" || true
  done
fi

status=0
"$build/tools/fuzz-mas" "$work/corpus" "$work/seeds" \
  -dict="$root/tests/mas/corpus/keywords.dict" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
  -close_fd_mask=1 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" || status=$?

found=("$work"/artifacts/*)
if [ "$status" -ne 0 ] || [ -e "${found[0]}" ]; then
  mkdir -p "$root/tests/mas/regressions"
  for f in "${found[@]}"; do
    [ -e "$f" ] || continue
    cp "$f" "$root/tests/mas/regressions/"
    echo "fuzz.sh: kept $(basename "$f") in tests/mas/regressions" >&2
  done
  echo "fuzz.sh: the fuzz target failed (status $status)" >&2
  exit 1
fi
echo "fuzz.sh: no fault found in ${seconds} s"
