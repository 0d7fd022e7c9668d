#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing.
#   setup.sh        everything: the demo, the tests, the benchmarks, the fuzzer
#   setup.sh demo   only what configuring the build and running the demo need
set -euo pipefail

# Compiling and running the demo. GoogleTest, Google Benchmark and the X11
# headers are small, and the build's configuration looks for them.
packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev zlib1g-dev
  libsdl2-dev libx11-dev
  libavcodec-dev libavutil-dev libavformat-dev libswscale-dev libswresample-dev
)
case "${1:-all}" in
  demo) ;;
  # The window tests on a virtual display with a window manager, the
  # fuzzer's compiler, and the scene converter (a tool: the demo's build
  # leaves it out without assimp) with the models its tests convert.
  all) packages+=(xvfb xauth xdotool openbox clang libclang-rt-14-dev libassimp-dev assimp-testmodels) ;;
  *) echo "setup.sh: unknown set '$1'" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
