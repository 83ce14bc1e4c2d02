#!/usr/bin/env bash
# Runs a GUI test executable on a private X display with a temporary home, so
# tests never touch the user's settings and never wait for a person.
set -euo pipefail
tmp_home=$(mktemp -d)
trap 'rm -rf "$tmp_home"' EXIT
export HOME="$tmp_home"
export XDG_CONFIG_HOME="$tmp_home/.config"
export GDK_BACKEND=x11 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
export LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
unset WAYLAND_DISPLAY
exec timeout --signal=KILL 1400 xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
