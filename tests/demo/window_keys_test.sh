#!/usr/bin/env bash
# The viewer's keys in a real window under a virtual X server, on a program
# that shows a debug text line on black and counts its frames on stdout:
#   Space      pauses (no frames, and the program's clock does not jump
#              when it goes on) and goes on;
#   Tab        hides the text line (the window goes black) and shows it;
#   F11        fullscreen (the window covers the screen) and back, as does
#              Alt+Enter;
# and the window destroyed from outside (a window manager's or another
# client's doing) or its connection to the display killed ends the run as
# HOME does: status 0, no X error.
# A window manager runs, as on a desktop: fullscreen is its business.
# Every wait is for an event, polled a bounded number of times.
# usage: window_keys_test.sh STARTUP_FIXTURE X_GRAB
set -euo pipefail
fixture=$1
grab=$2
for tool in xvfb-run xdotool openbox; do
  command -v "$tool" > /dev/null || { echo "FAIL: $tool is not installed (scripts/setup.sh installs it)"; exit 1; }
done
dir=$(mktemp -d /tmp/psp-window-keys-XXXXXX)
trap 'rm -rf "$dir"' EXIT
export STARTUP_FIXTURE=text

xvfb-run -a -s "-screen 0 1280x720x24" bash -c '
  set -u
  fixture=$1 dir=$2 grab=$3
  pid=""
  fail() {
    echo "FAIL: $*"; echo "--- stdout"; tail -5 "$dir/out.txt"; echo "--- stderr"; cat "$dir/err.txt"
    [ -n "$pid" ] && kill -KILL $pid 2> /dev/null; exit 1
  }
  frames() { grep -c "^frame " "$dir/out.txt" || true; }
  # until SECONDS COMMAND...: polls COMMAND every 0.1 s.
  until_true() {
    local tries=$(( $1 * 10 )); shift
    for _ in $(seq $tries); do "$@" > /dev/null 2>&1 && return 0; sleep 0.1; done
    return 1
  }
  more_frames_than() { [ "$(frames)" -gt "$1" ]; }
  size_is() { "$grab" "$id" 1 0 | grep -q "^$1,"; }
  text_shown() { "$grab" "$id" 2 0.01; }
  text_hidden() { ! "$grab" "$id" 2 0.01 && "$grab" "$id" 1 0 > /dev/null; }
  ended() { ! kill -0 $pid 2> /dev/null; }
  openbox --sm-disable > /dev/null 2>&1 &
  # The desktop is answered for once the window manager manages the screen.
  until_true 10 xdotool get_desktop || fail "the window manager did not start"
  start() {
    "$fixture" --window --audio=none > "$dir/out.txt" 2> "$dir/err.txt" & pid=$!
    id=""
    for _ in $(seq 300); do
      id=$(xdotool search --onlyvisible --name "^psp-demo" 2> /dev/null | head -1 || true)
      [ -n "$id" ] && break
      sleep 0.1
    done
    [ -n "$id" ] || fail "the window did not open"
    until_true 30 more_frames_than 0 || fail "no frames"
  }
  # end_from_outside XDOTOOL_COMMAND: the run ends with status 0, no X error.
  end_from_outside() {
    xdotool $1 "$id"
    until_true 10 ended || fail "$1 did not end the run within 10 s"
    wait $pid; local status=$?
    [ $status -eq 0 ] || fail "$1: the run ended with status $status"
    if grep -qi "X error\|X Error\|Segmentation" "$dir/err.txt"; then fail "$1: an X error was reported"; fi
    echo "$1 ended the run as HOME"
  }

  start
  xdotool key --window "$id" space
  sleep 0.3
  paused=$(frames)
  sleep 1.5
  [ "$(frames)" -eq "$paused" ] || fail "frames went on while paused ($paused, then $(frames))"
  xdotool key --window "$id" space
  until_true 10 more_frames_than $((paused + 1)) || fail "Space did not resume"
  if grep -q "^clock jumped" "$dir/out.txt"; then fail "the program saw the pause: $(grep "^clock jumped" "$dir/out.txt")"; fi
  echo "Space paused and resumed; the program clock went on where it stood"

  until_true 10 text_shown || fail "the text line is not shown: $("$grab" "$id" 2 0.01)"
  xdotool key --window "$id" Tab
  until_true 10 text_hidden || fail "Tab did not hide the text line: $("$grab" "$id" 2 0.01)"
  xdotool key --window "$id" Tab
  until_true 10 text_shown || fail "Tab did not show the text line again"
  echo "Tab hid and showed the text line"

  for keys in F11 alt+Return; do
    xdotool key --window "$id" $keys
    until_true 10 size_is 1280x720 || fail "$keys did not go fullscreen: $("$grab" "$id" 1 0)"
    until_true 10 text_shown || fail "fullscreen shows nothing"
    xdotool key --window "$id" $keys
    until_true 10 size_is 960x544 || fail "$keys did not leave fullscreen: $("$grab" "$id" 1 0)"
  done
  echo "F11 and Alt+Enter toggled fullscreen"
  end_from_outside windowclose

  start
  end_from_outside windowkill
' bash "$fixture" "$dir" "$grab"
