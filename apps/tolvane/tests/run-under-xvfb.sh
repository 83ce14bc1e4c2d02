#!/usr/bin/env bash
# Runs a GUI test executable on a private X display with a temporary home, so
# tests never touch the user's settings and never wait for a person.
# TV_GUI_TEST_TIME_LIMIT (seconds, set by CTest a little below its own limit)
# bounds the run; a run stopped by it says so and takes its X server with it.
# TV_GUI_TEST_WM=openbox (set by CTest for the few tests that look at windows
# as a window manager frames them) runs that window manager on the display
# for the test when it is installed; the test then finds TV_GUI_TEST_WM set.
# Without it installed the test runs on a bare display, as all others do, and
# finds TV_GUI_TEST_WM unset.
set -euo pipefail

# On the display: start the window manager, wait until it manages the screen,
# run the test, stop the window manager.
if [ "${1:-}" = "--under-window-manager" ]; then
  wm="$2"
  shift 2
  ready="$HOME/.wm-ready" log="$HOME/.wm-log"
  "$wm" --sm-disable --startup "touch '$ready'" >"$log" 2>&1 &
  wm_pid=$!
  # However long a busy machine takes: until it says it is ready or ends.
  while [ ! -e "$ready" ] && kill -0 "$wm_pid" 2>/dev/null; do
    sleep 0.05
  done
  if [ ! -e "$ready" ]; then
    echo "run-under-xvfb.sh: $wm did not start on the display:" >&2
    cat "$log" >&2
    kill "$wm_pid" 2>/dev/null || true
    exit 1
  fi
  status=0
  TV_GUI_TEST_WM="$wm" "$@" || status=$?
  kill "$wm_pid" 2>/dev/null || true
  wait "$wm_pid" 2>/dev/null || true
  exit "$status"
fi

tmp_home=$(mktemp -d)
trap 'rm -rf "$tmp_home"' EXIT
export HOME="$tmp_home"
export XDG_CONFIG_HOME="$tmp_home/.config"
export GDK_BACKEND=x11 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
export LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
unset WAYLAND_DISPLAY
limit="${TV_GUI_TEST_TIME_LIMIT:-1400}"
command=("$@")
wm="${TV_GUI_TEST_WM:-}"
unset TV_GUI_TEST_WM
if [ -n "$wm" ]; then
  if command -v "$wm" >/dev/null 2>&1; then
    command=("$0" --under-window-manager "$wm" "$@")
  else
    echo "run-under-xvfb.sh: $wm is not installed: $(basename "$1") runs without a window manager" >&2
  fi
fi
status=0
timeout --signal=KILL "$limit" xvfb-run -a -s "-screen 0 1280x1024x24" "${command[@]}" || status=$?
if [ "$status" -eq 137 ]; then
  echo "run-under-xvfb.sh: $(basename "$1") ${*:2} was stopped after ${limit} s without ending" >&2
fi
exit "$status"
