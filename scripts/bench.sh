#!/usr/bin/env bash
# Builds the benchmarks in Release and runs every one (scripts/bench-run.sh), the front end's too,
# printing one summary line per benchmark last; a failed benchmark stops none of the others, and
# the command fails once all have run. JOBS (as `make bench JOBS=4` passes it) bounds the build's
# parallel jobs; all cores by default.
#
# --smoke (what `make test` runs on its Release build): every benchmark once at a small size, to
# see that each still runs through and prints its summary line (bench_streams also fails when its
# latency grows with the room count).
set -euo pipefail
cd "$(dirname "$0")/.."
smoke=()
case "${1:-}" in
  --smoke) smoke=(--smoke) ;;
  '') ;;
  *) echo "usage: bench.sh [--smoke]" >&2; exit 2 ;;
esac
jobs="${JOBS:-$(nproc)}"
case "$jobs" in
  '' | *[!0-9]* | 0) echo "bench.sh: JOBS must be a positive number, not '$jobs'" >&2; exit 2 ;;
esac
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
${BUILD_NICE:-} cmake --build build-release -j "$jobs" --target benchmarks
exec bash scripts/bench-run.sh "${smoke[@]}" build-release/bench --frontend
