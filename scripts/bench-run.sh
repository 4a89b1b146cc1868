#!/usr/bin/env bash
# Runs every benchmark program bench_* of FOLDER, one after another, and with --frontend the front
# end's benchmarks after them; prints one summary line per benchmark last. A benchmark has passed
# when it exits with 0 and printed its summary line ("SUMMARY name: key=value ..." on standard
# error). One that fails does not stop the others: the end names every failed one, and the
# command then fails. scripts/bench.sh builds the benchmarks and calls this.
#
#   bench-run.sh [--smoke] FOLDER [--frontend]
#
# --smoke: each once at a small size (TOVRA_BENCH_SMOKE=1), on a display and a session bus of its
# own (the benchmarks of real windows start both when no display is set), to see that each runs
# through; the figures mean little, and the only timing judged is bench_streams' own check of how
# its latency grows with the room count.
set -euo pipefail
smoke=
if [ "${1:-}" = --smoke ]; then
  smoke=1
  shift
fi
folder=${1:?usage: bench-run.sh [--smoke] FOLDER [--frontend]}
frontend=
[ "${2:-}" = --frontend ] && frontend=1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tovra-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
summary="$work/summary"
: >"$summary"
failed=()
if [ -n "$smoke" ]; then
  export TOVRA_BENCH_SMOKE=1
  # Nothing is drawn on the user's screen, and no service of the desktop or a running Tovra is met.
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XAUTHORITY
fi

# judge NAME OUTPUT CODE: counts the run as failed unless it ended well with its summary line.
judge() {
  grep '^SUMMARY ' "$2" >>"$summary" || true
  if [ "$3" -ne 0 ]; then
    failed+=("$1 (exit $3)")
  elif ! grep -q '^SUMMARY ' "$2"; then
    failed+=("$1 (no summary line)")
  fi
}

ran=0
shopt -s nullglob
for b in "$folder"/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  name=$(basename "$b")
  echo "== $name"
  # Its standard error shows as it comes and is kept (a pipe, so it is whole once the run ends);
  # its standard output goes straight through.
  set +e
  { "$b" 2>&1 1>&3 3>&- | tee "$work/$name.err" >&2 3>&-; } 3>&1
  code=${PIPESTATUS[0]}
  set -e
  judge "$name" "$work/$name.err" "$code"
  ran=$((ran + 1))
done
[ "$ran" -gt 0 ] || failed+=("no benchmark in $folder (is Google Benchmark installed?)")

# The front end's benchmarks run the built pages in Debian's Chromium, each adding its summary line.
if [ -n "$frontend" ]; then
  if [ -d "$here/../frontend/node_modules" ] && [ -x "${CHROMIUM_PATH:-/usr/bin/chromium}" ]; then
    echo "== frontend"
    : >"$work/frontend.summary"
    code=0
    TOVRA_BENCH_SUMMARY="$work/frontend.summary" npm --prefix "$here/../frontend" run --silent bench ||
      code=$?
    judge frontend "$work/frontend.summary" "$code"
  else
    echo "== frontend: skipped (no node_modules or no Chromium)"
  fi
fi

echo
echo "== summary"
grep '^SUMMARY ' "$summary" | sed 's/^SUMMARY //' || echo "(no benchmark printed a summary)"
if [ "${#failed[@]}" -gt 0 ]; then
  echo
  echo "== failed: ${#failed[@]}"
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
