#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one: briefly ("short", part of make test)
# or for longer ("long", make fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-short}
case "$mode" in
  short) seconds=${FUZZ_SECONDS:-20} ;;
  long) seconds=${FUZZ_SECONDS:-600} ;;
  *) echo "usage: fuzz.sh short|long" >&2; exit 2 ;;
esac
CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRA_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "${JOBS:-$(nproc)}" --target fuzz_targets
shopt -s nullglob
targets=(build-fuzz/fuzz/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no fuzz targets yet"
  exit 0
fi
# The targets run side by side, each on one core, each into a log of its own, printed once it has
# ended; the run fails when any of them finds a fault.
pids=()
logs=()
for t in "${targets[@]}"; do
  [ -x "$t" ] || continue
  name=$(basename "$t")
  corpus="build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  echo "== $name for ${seconds}s"
  log="build-fuzz/$name.log"
  "$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$corpus" \
    "${seeds[@]}" >"$log" 2>&1 &
  pids+=($!)
  logs+=("$log")
done
failed=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    failed=1
    echo "== FAILED: ${logs[$i]}"
  fi
  cat "${logs[$i]}"
done
exit "$failed"
