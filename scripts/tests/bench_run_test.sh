#!/usr/bin/env bash
# scripts/bench-run.sh over a folder of stand-in benchmarks: a failing one (by its exit code, or
# by ending without its summary line) stops none of the others, the end names each failed one
# and the command fails; a run where all pass succeeds with every summary line. The smoke run
# tells the benchmarks so and gives them no display or session bus of the caller.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib.sh"
runner="$here/../bench-run.sh"

# stand_in FOLDER BODY NAME: a benchmark program NAME in FOLDER that runs BODY.
stand_in() {
  printf '#!/usr/bin/env bash\n%s\n' "$2" >"$root/$1/$3"
  chmod +x "$root/$1/$3"
}
mkdir -p "$root/mixed" "$root/good" "$root/empty"
stand_in mixed 'echo "SUMMARY first: x=1" >&2' bench_a
stand_in mixed 'echo "bench_b: timeline not shown" >&2; exit 3' bench_b
stand_in mixed 'echo "figures but no summary" >&2' bench_c
stand_in mixed 'echo "SUMMARY last: smoke=${TOVRA_BENCH_SMOKE:-no} display=${DISPLAY:-none} bus=${DBUS_SESSION_BUS_ADDRESS:-none}" >&2' bench_d
# Not a benchmark: not executable.
printf 'SUMMARY never\n' >"$root/mixed/bench_notes.txt"
stand_in good 'echo "SUMMARY one: y=2" >&2' bench_one
stand_in good 'echo "SUMMARY two: z=3" >&2' bench_two

code=0
out=$(DISPLAY=:42 DBUS_SESSION_BUS_ADDRESS=unix:path=/nowhere bash "$runner" --smoke "$root/mixed" 2>&1) || code=$?
echo "$out"
check "a failed benchmark fails the run" test "$code" -ne 0
check "the benchmark after a failing one still runs" grep -qx 'last: smoke=1 display=none bus=none' <<<"$out"
check "the one before it keeps its summary line" grep -qx 'first: x=1' <<<"$out"
check "the end names the one that exited badly" grep -qx '  bench_b (exit 3)' <<<"$out"
check "the end names the one without a summary line" grep -qx '  bench_c (no summary line)' <<<"$out"
check "the end counts two failed" grep -qx '== failed: 2' <<<"$out"
check "a file that is no program is not run" bash -c '! grep -q "bench_notes" <<<"$1"' _ "$out"

code=0
out=$(bash "$runner" "$root/good" 2>&1) || code=$?
echo "$out"
check "a run where every benchmark passes succeeds" test "$code" -eq 0
check "it prints every summary line" bash -c 'grep -qx "one: y=2" <<<"$1" && grep -qx "two: z=3" <<<"$1"' _ "$out"
check "it names nothing failed" bash -c '! grep -q "failed" <<<"$1"' _ "$out"

code=0
out=$(bash "$runner" "$root/empty" 2>&1) || code=$?
check "a folder without benchmarks fails the run" test "$code" -ne 0
finish
