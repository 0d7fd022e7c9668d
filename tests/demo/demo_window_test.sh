#!/usr/bin/env bash
# The demo in a real window under a virtual X server: the window opens, the
# hall is visible on the screen, and Escape (the HOME button) ends the run
# with status 0 promptly. Every wait is for an event, polled a bounded
# number of times.
# usage: demo_window_test.sh PSP_DEMO DATA_DIR X_GRAB
set -euo pipefail
demo=$1
data=$2
grab=$3
for tool in xvfb-run xdotool; do
  command -v "$tool" > /dev/null || { echo "FAIL: $tool is not installed (scripts/setup.sh installs it)"; exit 1; }
done
dir=$(mktemp -d /tmp/psp-demo-window-XXXXXX)
trap 'rm -rf "$dir"' EXIT
cp -r "$data" "$dir/Data"

xvfb-run -a -s "-screen 0 1280x720x24" bash -c '
  set -u
  demo=$1 dir=$2 grab=$3
  "$demo" --window --audio=none --app-dir="$dir" > "$dir/out.txt" 2> "$dir/err.txt" & pid=$!
  fail() { echo "FAIL: $*"; echo "--- stdout"; cat "$dir/out.txt"; echo "--- stderr"; cat "$dir/err.txt"; kill -KILL $pid 2> /dev/null; exit 1; }
  id=""
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name "^psp-demo$" 2> /dev/null | head -1 || true)
    [ -n "$id" ] && break
    kill -0 $pid 2> /dev/null || fail "the program ended before its window opened"
    sleep 0.1
  done
  [ -n "$id" ] || fail "the window did not open within 30 s"
  # The scene loads, then frames follow: wait until the window shows a
  # picture (many colours, a fair share lit), at most 60 s.
  shown=""
  for _ in $(seq 120); do
    if shown=$("$grab" "$id" 1000 20); then break; fi
    shown=""
    kill -0 $pid 2> /dev/null || fail "the program ended before showing the demo"
    sleep 0.5
  done
  [ -n "$shown" ] || fail "the window stayed blank: $("$grab" "$id" 1000 20)"
  echo "window shows: $shown"
  sleep 1
  # Still running and still drawing a second later.
  "$grab" "$id" 1000 20 > /dev/null || fail "the window went blank"
  xdotool key --window "$id" Escape
  for _ in $(seq 100); do
    kill -0 $pid 2> /dev/null || break
    sleep 0.1
  done
  if kill -0 $pid 2> /dev/null; then fail "Escape did not end the run within 10 s"; fi
  wait $pid; status=$?
  [ $status -eq 0 ] || fail "the run ended with status $status"
  grep -q "^Starting playback of at3...$" "$dir/out.txt" || fail "the demo sequence did not start"
  if grep -q "^FPS: " "$dir/out.txt"; then fail "the run was not ended early by Escape"; fi
' bash "$demo" "$dir" "$grab"
echo "the window showed the demo, Escape ended the run with status 0"
