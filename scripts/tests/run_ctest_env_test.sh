#!/usr/bin/env bash
# scripts/run-ctest.sh on a folder with one case that writes down what it sees, run from a
# "desktop" that has a display, a session bus, a notification daemon's D-Bus service installed,
# its own locale and folders: the case sees none of them, but a display and a bus of its own on
# which no installed service is offered. A window case's own session (gui-session.sh) offers none
# either.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib.sh"
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v gdbus >/dev/null 2>&1; then
  echo "needs xvfb-run and gdbus"
  exit 1
fi
mkdir -p "$root/tests" "$root/desktop/share/dbus-1/services" "$root/desktop/config"
printf '[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n' \
  >"$root/desktop/share/dbus-1/services/org.freedesktop.Notifications.service"
seen="$root/seen"
cat >"$root/case.sh" <<CASE
#!/usr/bin/env bash
{
  env | grep -E '^(LANG|LANGUAGE|LC_[A-Z_]*|DISPLAY|WAYLAND_DISPLAY|XDG_[A-Z_]*|GSETTINGS_BACKEND|NO_AT_BRIDGE)=' | sort
  echo "activatable=\$(gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
    -m org.freedesktop.DBus.ListActivatableNames)"
} >"$seen"
CASE
chmod +x "$root/case.sh"
printf 'add_test(SeesItsOwnWorld "%s")\n' "$root/case.sh" >"$root/tests/CTestTestfile.cmake"

code=0
env DISPLAY=:4242 WAYLAND_DISPLAY=wayland-7 DBUS_SESSION_BUS_ADDRESS=unix:path=/nowhere \
  LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 LC_TIME=fr_FR.UTF-8 LANGUAGE=de \
  XDG_CONFIG_HOME="$root/desktop/config" XDG_DATA_HOME="$root/desktop/share" \
  XDG_DATA_DIRS="$root/desktop/share" CTEST_JOBS=1 GUI_JOBS=1 \
  bash "$here/../run-ctest.sh" "$root/tests" >"$root/out" 2>&1 || code=$?
cat "$root/out"
check "the run passes" test "$code" -eq 0
cat "$seen" 2>/dev/null || true
check "the case ran" test -s "$seen"
check "the locale is the neutral one" grep -qx 'LANG=C.UTF-8' "$seen"
check "no locale variable of the desktop is left" bash -c '! grep -qE "^(LC_[A-Z_]*|LANGUAGE)=" "$1"' _ "$seen"
check "a display of its own" bash -c 'grep -qE "^DISPLAY=:[0-9]+$" "$1" && ! grep -qx "DISPLAY=:4242" "$1"' _ "$seen"
check "no Wayland display" bash -c '! grep -q "^WAYLAND_DISPLAY=" "$1"' _ "$seen"
check "folders of its own" bash -c '! grep -qE "^XDG_(CONFIG|DATA)_HOME=$2/desktop" "$1"' _ "$seen" "$root"
check "GSettings in memory" grep -qx 'GSETTINGS_BACKEND=memory' "$seen"
check "its bus offers no installed service" grep -qx "activatable=(\['org.freedesktop.DBus'\],)" "$seen"

rm -f "$seen"
code=0
env XDG_DATA_DIRS="$root/desktop/share" bash "$here/../gui-session.sh" "$root/case.sh" || code=$?
check "a window case's session runs" test "$code" -eq 0
check "a window case's bus offers no installed service" \
  grep -qx "activatable=(\['org.freedesktop.DBus'\],)" "$seen"
finish
