#!/usr/bin/env bash
# Runs every C++ test of one build folder. Tests that need a display get one from Xvfb.
set -euo pipefail
dir=${1:?build folder}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
run=(ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --timeout 600)
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "${run[@]}"
fi
exec "${run[@]}"
