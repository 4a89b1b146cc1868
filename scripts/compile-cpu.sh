#!/usr/bin/env bash
# CPU time (user + sys) of compiling each source whose path matches a regex, one compile at a
# time per job, without the compiler cache. Wall time on a shared machine grows with its load;
# CPU time barely does, so this is the figure to compare before and after a change.
# Usage, from the top of the tree: compile-cpu.sh [-j N] [-b build folder] [-t tree] <regex>
#   scripts/compile-cpu.sh -j 5 'read_model/timeline_state|tests/dto/'
# -t compiles the same files of another copy of the tree (for example `git archive main | tar -x
# -C /tmp/before`) with this build folder's flags, for a before-and-after figure from one build.
# Prints "seconds  source" lines, slowest first, then the sum. Objects go to a scratch folder and
# no dependency file is written, so the build folder is left as it was.
set -euo pipefail
jobs=1
dir=build
tree=
while getopts "j:b:t:" o; do
  case $o in
    j) jobs=$OPTARG ;;
    b) dir=$OPTARG ;;
    t) tree=$(cd "$OPTARG" && pwd) ;;
    *) echo "usage: $0 [-j N] [-b build] [-t tree] <regex>" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
regex=${1:?regex of sources}
db="$dir/compile_commands.json"
[ -f "$db" ] || { echo "compile-cpu: no $db" >&2; exit 2; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# One line per entry: directory, file and command, tab-separated; entries not matching are left out.
python3 - "$db" "$regex" "$(pwd)" "$tree" > "$out/list" <<'PY'
import json, re, sys
rx = re.compile(sys.argv[2])
root, tree = sys.argv[3], sys.argv[4]
build = json.load(open(sys.argv[1]))[0]["directory"] if tree else ""
for e in json.load(open(sys.argv[1])):
    if rx.search(e["file"]) and not e["file"].endswith(".hxx.cxx"):
        cmd = e.get("command") or " ".join(e["arguments"])
        cmd = re.sub(r" -MD -MT \S+ -MF \S+", "", cmd)
        cmd = re.sub(r" -o \S+", " -o @OUT@", cmd, count=1)
        if tree:
            # Sources and headers from the other tree; generated files and precompiled headers
            # stay those of the build folder.
            cmd = re.sub(re.escape(root) + r"/(?!" + re.escape(build[len(root) + 1:]) + r"/)",
                         tree + "/", cmd)
        print(f'{e["directory"]}\t{e["file"]}\t{cmd}')
PY
[ -s "$out/list" ] || { echo "compile-cpu: no source matches '$regex'" >&2; exit 1; }
export CCACHE_DISABLE=1 ROOT=$(pwd)
i=0
while IFS=$'\t' read -r d f c; do
  i=$((i + 1))
  printf '%s\t%s\t%s\n' "$d" "$f" "$c" > "$out/job$i"
done < "$out/list"
run_one() {
  IFS=$'\t' read -r d f c < "$1"
  f=${f#"$ROOT"/}
  # ccache in front of the compiler is skipped: the figure is the compiler's own.
  c=${c#*ccache }
  c=${c//@OUT@/$1.o}
  if (cd "$d" && /usr/bin/time -f "%U %S" -o "$1.time" bash -c "$c" > "$1.log" 2>&1); then
    awk -v f="$f" '{ printf "%8.1f  %s\n", $1 + $2, f }' "$1.time"
    rm -f "$1.o"
  else
    printf '  FAILED  %s (see below)\n' "$f"; cat "$1.log" >&2
  fi
}
export -f run_one
find "$out" -name 'job*' ! -name '*.*' | xargs -P "$jobs" -I{} bash -c 'run_one {}' > "$out/result"
sort -rn "$out/result"
awk '$1 != "FAILED" { s += $1; n++ } END { printf "%8.1f  sum of %d files\n", s, n }' "$out/result"
