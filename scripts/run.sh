#!/usr/bin/env bash
# Sets up, builds and runs the demo (optimised build): only the packages and
# the targets the demo needs (the program and its generated content), so that
# the first run comes as soon as it can. Arguments are passed on to the demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" demo
bash "$root/scripts/build.sh" release psp-demo
exec "$root/build/release/demo/psp-demo" "$@"
