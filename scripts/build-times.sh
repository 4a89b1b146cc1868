#!/usr/bin/env bash
# Compile times of one build folder, from its .ninja_log: the slowest objects, the sum, and every
# object over the limit. For a figure that means something, build from clean without the cache:
#   rm -rf build-times && cmake -S . -B build-times -G Ninja -DCMAKE_BUILD_TYPE=Debug
#   CCACHE_DISABLE=1 cmake --build build-times -j 8 && scripts/build-times.sh build-times
# Usage: build-times.sh <build folder> [top N (20)] [limit in seconds (15)]
set -euo pipefail
dir=${1:?build folder}
top=${2:-20}
limit=${3:-15}
log="$dir/.ninja_log"
[ -f "$log" ] || { echo "build-times: no $log" >&2; exit 2; }
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
# A .ninja_log (v5) line: start ms, end ms, mtime, output, hash. A later line for the same output
# (a rebuild) replaces the earlier one; object files and precompiled headers are compile steps.
awk -v top="$top" -v limit="$limit" '
  NR > 1 && ($4 ~ /\.o$/ || $4 ~ /\.gch$/) { t[$4] = ($2 - $1) / 1000 }
  END {
    n = 0; sum = 0; over = 0
    for (o in t) { n++; sum += t[o]; if (t[o] > limit) over++ }
    printf "%d compile steps, %.0f s in all, %d over %d s\n", n, sum, over, limit
    cmd = "sort -rn | head -n " top
    for (o in t) printf "%8.1f s  %s\n", t[o], o | cmd
    close(cmd)
  }' "$log"
