#!/usr/bin/env bash
# Runs every C++ test of one build folder. Tests that need a display get one from Xvfb: the cases
# of real windows each their own (scripts/gui-session.sh), as many at once as there are `desktop`
# slots (GUI_JOBS, by default what the free memory holds, at most a quarter of the cores).
set -euo pipefail
dir=${1:?build folder}
shift || true
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
# GCC 12's AddressSanitizer leaves the shadow of memory given back to the system as it was: once
# glibc unmaps the stack of a thread that ended, a file mapped there later (SQLite's WAL index,
# fontconfig's cache) reads as poisoned stack, and the sanitizer stops on a CHECK of its own while
# describing it. With a stack cache larger than any run needs, glibc keeps the stacks of ended
# threads for new ones instead of unmapping them.
export GLIBC_TUNABLES=${GLIBC_TUNABLES:-glibc.pthread.stack_cache_size=4294967296}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$(cd "$(dirname "$0")" && pwd)/ubsan.supp}
jobs=${CTEST_JOBS:-$(nproc)}
if [ -z "${GUI_JOBS:-}" ]; then
  # A window case holds the application, its web processes and the test's servers: about a
  # gigabyte, two and a half under the sanitizers.
  per_mib=1024
  grep -q '^TOVRA_SANITIZE:BOOL=ON' "$dir/CMakeCache.txt" 2>/dev/null && per_mib=2560
  free_mib=$(awk '/^MemAvailable:/ {print int($2 / 1024)}' /proc/meminfo)
  GUI_JOBS=$((free_mib / per_mib))
  # A window case waits on its pages' timing: more than a quarter of the cores at once only
  # crowds them (three at once already take a third of the time of one after another).
  [ "$GUI_JOBS" -gt $((jobs / 4)) ] && GUI_JOBS=$((jobs / 4))
  [ "$GUI_JOBS" -lt 1 ] && GUI_JOBS=1
fi
# ctest starts the cases it knows to be long first, from the times of its last run in the folder;
# a fresh folder has none, so it starts from those of the slowest cases measured once
# (scripts/ctest-costs.txt: name, runs, seconds), and the longest do not start last.
costs="$dir/Testing/Temporary/CTestCostData.txt"
if [ ! -f "$costs" ]; then
  mkdir -p "$(dirname "$costs")"
  { cat "$(dirname "$0")/ctest-costs.txt"; echo ---; } >"$costs"
fi
spec=$(mktemp "${TMPDIR:-/tmp}/tovra-ctest-resources.XXXXXX.json")
own=$(mktemp -d "${TMPDIR:-/tmp}/tovra-ctest-home.XXXXXX")
trap 'rm -f "$spec"; rm -rf "$own"' EXIT
# The suites see none of the machine's own state: not the user's locale (a test that reads texts
# would read them in the user's language), nor the user's settings, fonts, folders and desktop
# (each test that wants them sets its own), nor the desktop's session bus with its notification
# daemon, tray and whatever else it starts (testkit/dbus/session.conf starts nothing installed).
while IFS= read -r name; do unset "$name"; done < <(env | sed -n 's/^\(LC_[A-Z_]*\)=.*/\1/p')
unset LANGUAGE
export LANG=C.UTF-8
# (The user's cache folder stays: it holds caches only, the compiler's among them.)
mkdir -p "$own/data" "$own/config" "$own/state"
export XDG_DATA_HOME="$own/data" XDG_CONFIG_HOME="$own/config" XDG_STATE_HOME="$own/state"
# GSettings from memory: neither the user's desktop settings nor a dconf service on the bus; and
# GTK looks for no accessibility bus, which such a bus cannot start.
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
session_bus_config="$(cd "$(dirname "$0")/.." && pwd)/testkit/dbus/session.conf"
printf '{"version":{"major":1,"minor":0},"local":[{"desktop":[{"id":"0","slots":%d}]}]}\n' \
  "$GUI_JOBS" >"$spec"
echo "run-ctest: $jobs jobs, $GUI_JOBS of them cases of real windows"
run=(ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 --resource-spec-file "$spec" "$@")
# On a display and a session bus of their own, also on a desktop: the cases neither draw on the
# user's screen nor meet its tray or a running Tovra.
if command -v xvfb-run >/dev/null 2>&1 && command -v dbus-run-session >/dev/null 2>&1; then
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XAUTHORITY
  xvfb-run -a -s "-screen 0 1600x1000x24" \
    dbus-run-session --config-file="$session_bus_config" -- "${run[@]}"
else
  "${run[@]}"
fi
