#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build/fuzz and runs each for a bounded time
# over its seed corpus:
#   fuzz-mas       the scene file importer, two thirds of the time: the small
#                  files of tests/mas/corpus, the inputs kept in
#                  tests/mas/regressions, the demo's scene when the optimised
#                  build has generated it, and the real exports beside the
#                  project (as they are, and without their version line) when
#                  they are there;
#   fuzz-at3-riff  the player's ATRAC file reader, the other third: the small
#                  files of tests/music/corpus, the inputs kept in
#                  tests/music/regressions, and the first 8 KB of the real
#                  .at3 files beside the project when they are there.
# Fails on any crash, hang, leak or sanitizer report; the input that caused
# it is copied into the target's regressions folder, whose test in the
# normal build reads it from then on.
#
#   scripts/fuzz.sh [seconds]      (default 60, in all)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
at3_seconds=$(( seconds / 3 > 0 ? seconds / 3 : 1 ))
mas_seconds=$(( seconds - at3_seconds > 0 ? seconds - at3_seconds : 1 ))
build="$root/build/fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=ON -DORV_FUZZ=ON \
  -DORV_BUILD_TESTS=OFF -DORV_BUILD_BENCHMARKS=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz-mas fuzz-at3-riff

work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

# fuzz NAME SECONDS REGRESSIONS [libFuzzer options...]: runs build/fuzz's
# target NAME over $work/NAME/seeds; keeps what it found in REGRESSIONS.
failed=0
fuzz() {
  local name=$1 time=$2 regressions=$3
  shift 3
  local dir="$work/$name" status=0
  mkdir -p "$dir/corpus" "$dir/artifacts"
  for f in "$regressions"/*; do
    if [ -f "$f" ] && [ "$(basename "$f")" != README.md ]; then
      cp "$f" "$dir/seeds/"
    fi
  done
  "$build/tools/$name" "$dir/corpus" "$dir/seeds" "$@" \
    -max_total_time="$time" -timeout=10 -rss_limit_mb=4096 \
    -close_fd_mask=1 -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/" || status=$?
  local found=("$dir"/artifacts/*)
  if [ "$status" -ne 0 ] || [ -e "${found[0]}" ]; then
    mkdir -p "$regressions"
    for f in "${found[@]}"; do
      [ -e "$f" ] || continue
      cp "$f" "$regressions/"
      echo "fuzz.sh: kept $(basename "$f") in ${regressions#"$root"/}" >&2
    done
    echo "fuzz.sh: $name failed (status $status)" >&2
    failed=1
  fi
}

# The scene file importer's seeds.
mkdir -p "$work/fuzz-mas/seeds"
cp "$root"/tests/mas/corpus/*.mas "$work/fuzz-mas/seeds/"
# The demo's own scene, when the optimised build has generated it.
if [ -f "$root/build/release/demo/Data/01.mas" ]; then
  cp "$root/build/release/demo/Data/01.mas" "$work/fuzz-mas/seeds/demo-01.mas"
fi
real="$root/../shared/data/mas"
if [ -d "$real" ]; then
  for f in "$real"/*.ase "$real"/*.ASE; do
    [ -f "$f" ] || continue
    name=$(basename "$f")
    cp "$f" "$work/fuzz-mas/seeds/$name"
    # Without the version line the rest of the file is read.
    grep -v '^\*3DSMAX_ASCIIEXPORT' "$f" > "$work/fuzz-mas/seeds/noversion-$name" || true
  done
fi

# The ATRAC file reader's seeds: the headers are what it reads, so the real
# files' first blocks do (their data chunks then claim more than is there).
mkdir -p "$work/fuzz-at3-riff/seeds"
cp "$root"/tests/music/corpus/*.at3 "$work/fuzz-at3-riff/seeds/"
for f in "$root"/../shared/data/audio/*.at3; do
  if [ -f "$f" ]; then
    head -c 8192 "$f" > "$work/fuzz-at3-riff/seeds/$(basename "$f")"
  fi
done

fuzz fuzz-mas "$mas_seconds" "$root/tests/mas/regressions" \
  -dict="$root/tests/mas/corpus/keywords.dict" -max_len=65536
fuzz fuzz-at3-riff "$at3_seconds" "$root/tests/music/regressions" -max_len=8192

if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "fuzz.sh: no fault found in ${seconds} s"
