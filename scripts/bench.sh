#!/usr/bin/env bash
# Builds the benchmarks in Release, runs every one, and prints one summary line per benchmark last.
# JOBS (as `make bench JOBS=4` passes it) bounds the build's parallel jobs; all cores by default.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
jobs="${JOBS:-$(nproc)}"
case "$jobs" in
  '' | *[!0-9]* | 0) echo "bench.sh: JOBS must be a positive number, not '$jobs'" >&2; exit 2 ;;
esac
cmake --build build-release -j "$jobs" --target benchmarks
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
shopt -s nullglob
for b in build-release/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  # Each benchmark prints its summary line as "SUMMARY name: key=value ..." on standard error.
  "$b" 2> >(tee -a "$summary" >&2)
done
wait
# The front end's benchmarks run the built pages in Debian's Chromium, each adding its summary line.
if [ -d frontend/node_modules ] && [ -x "${CHROMIUM_PATH:-/usr/bin/chromium}" ]; then
  echo "== frontend"
  front=$(mktemp)
  TOVRA_BENCH_SUMMARY="$front" npm --prefix frontend run --silent bench || echo "frontend benchmarks failed" >&2
  cat "$front" >>"$summary"
  rm -f "$front"
else
  echo "== frontend: skipped (no node_modules or no Chromium)"
fi
echo
echo "== summary"
grep '^SUMMARY ' "$summary" | sed 's/^SUMMARY //' || echo "(no benchmark printed a summary)"
