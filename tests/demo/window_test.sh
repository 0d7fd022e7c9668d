#!/usr/bin/env bash
# The real window under a virtual X server: it opens, F12 saves a
# screenshot, and Escape is the HOME button that ends the run with status 0.
# Every wait is for an event, polled a bounded number of times.
set -euo pipefail
fixture=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export STARTUP_FIXTURE=loop
xvfb-run -a -s "-screen 0 1280x720x24" bash -c '
  set -u
  "$0" --window --out="$1" > "$1/out.txt" 2> "$1/err.txt" & pid=$!
  id=""
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name "^psp-demo$" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && break
    sleep 0.1
  done
  if [ -z "$id" ]; then echo "the window did not open"; cat "$1/err.txt"; kill $pid; exit 1; fi
  xdotool key --window "$id" F12
  for _ in $(seq 300); do
    ls "$1"/screenshot-*.png > /dev/null 2>&1 && break
    sleep 0.1
  done
  xdotool key --window "$id" Escape
  wait $pid
' "$fixture" "$dir"
ls "$dir"/screenshot-*.png > /dev/null || { echo "F12 saved no screenshot"; exit 1; }
grep -q running "$dir/out.txt"
echo "window opened, F12 saved a screenshot, Escape ended the run"
