#!/usr/bin/env bash
# Runs a GUI test executable on a private X display with a temporary home, so
# tests never touch the user's settings and never wait for a person.
# TV_GUI_TEST_TIME_LIMIT (seconds, set by CTest a little below its own limit)
# bounds the run; a run stopped by it says so and takes its X server with it.
set -euo pipefail
tmp_home=$(mktemp -d)
trap 'rm -rf "$tmp_home"' EXIT
export HOME="$tmp_home"
export XDG_CONFIG_HOME="$tmp_home/.config"
export GDK_BACKEND=x11 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
export LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
unset WAYLAND_DISPLAY
limit="${TV_GUI_TEST_TIME_LIMIT:-1400}"
status=0
timeout --signal=KILL "$limit" xvfb-run -a -s "-screen 0 1280x1024x24" "$@" || status=$?
if [ "$status" -eq 137 ]; then
  echo "run-under-xvfb.sh: $(basename "$1") ${*:2} was stopped after ${limit} s without ending" >&2
fi
exit "$status"
