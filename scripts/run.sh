#!/usr/bin/env bash
# Sets up, builds and runs the demo (optimised build). Arguments are passed on
# to the demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" release
exec "$root/build/release/demo/psp-demo" "$@"
