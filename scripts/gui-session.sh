#!/usr/bin/env bash
# Runs one process of a test executable of real windows (ctest starts every case of a `gui`
# executable through this, cmake/Components.cmake) on an X display, a D-Bus session bus and data
# folders of its own. The application is a single instance per session bus and keeps its window
# places and web data in the user's data folder: on a shared display and bus such cases could only
# run one at a time, each here runs beside the others. Listing the cases needs none of it.
set -euo pipefail
for arg in "$@"; do
  if [ "$arg" = --gtest_list_tests ]; then
    exec "$@"
  fi
done
if ! command -v Xvfb >/dev/null 2>&1 || ! command -v dbus-run-session >/dev/null 2>&1; then
  # The cases skip themselves without a display: a missing server must fail, not pass.
  echo "gui-session: Xvfb and dbus-run-session are needed (scripts/install-deps.sh)" >&2
  exit 1
fi
own=$(mktemp -d "${TMPDIR:-/tmp}/tovra-gui.XXXXXX")
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  # A web process of the case can still be writing its folders as the case ends: the removal
  # tries again a few times, and what it cannot remove never turns the case's result into a
  # failure.
  local try
  for try in 1 2 3 4 5; do
    rm -rf "$own" 2>/dev/null && return 0
    sleep 0.2
  done
  echo "gui-session: $own is left behind" >&2
}
trap cleanup EXIT
mkdir -p "$own/data" "$own/config" "$own/state" "$own/runtime"
chmod 700 "$own/runtime"
export XDG_DATA_HOME="$own/data" XDG_CONFIG_HOME="$own/config" XDG_STATE_HOME="$own/state"
export XDG_RUNTIME_DIR="$own/runtime"
# The server picks a free display itself and writes its number (-displayfd): cases that start at
# the same moment never race for one number, as two `xvfb-run -a` can.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$own/display" 2>"$own/xvfb.log" &
xvfb=$!
for _ in $(seq 1 200); do
  [ -s "$own/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
number=$(head -n 1 "$own/display" 2>/dev/null || true)
if [ -z "$number" ]; then
  echo "gui-session: Xvfb did not start" >&2
  cat "$own/xvfb.log" >&2 || true
  exit 1
fi
export DISPLAY=":$number"
unset XAUTHORITY WAYLAND_DISPLAY
# The bus starts none of the services installed on the machine (a notification daemon, a tray):
# it holds what the case itself starts. GSettings stays in memory (no dconf service to start),
# and GTK looks for no accessibility bus (none can be started).
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
dbus-run-session --config-file="$(cd "$(dirname "$0")/.." && pwd)/testkit/dbus/session.conf" -- "$@"
