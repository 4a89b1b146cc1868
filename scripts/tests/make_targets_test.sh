#!/usr/bin/env bash
# What the README's make targets would run (`make -n`, which runs none of it): `make run` builds
# the application alone and registers it before starting it; `make homeserver` takes its port
# from HOMESERVER_PORT.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib.sh"
source_dir=${1:?source folder}
# Settings of a make that runs this test (make test) stay out of the one it asks.
unset MAKEFLAGS MFLAGS MAKELEVEL

run_commands=$(make -s -n -C "$source_dir" run JOBS=4)
builds=$(grep -E '^cmake --build ' <<<"$run_commands" || true)
echo "== make run builds with:"
echo "$builds"
check "make run builds something" test -n "$builds"
check "every build of make run is of the application's target alone" \
  bash -c '! grep -vE -- "--target tovra$" <<<"$1"' _ "$builds"
check "make run starts the application through run-app.sh" \
  grep -qx 'bash scripts/run-app.sh build' <<<"$run_commands"

homeserver_commands=$(make -s -n -C "$source_dir" homeserver JOBS=4 HOMESERVER_PORT=8123)
check "HOMESERVER_PORT picks the homeserver's port" \
  grep -qE '^build/testkit/testkit-homeserver --port 8123 ' <<<"$homeserver_commands"
check "the default port is 8008" \
  grep -qE '^build/testkit/testkit-homeserver --port 8008 ' <<<"$(make -s -n -C "$source_dir" homeserver JOBS=4)"
# `make test` runs every suite: the three C++ builds' ctest runs, the benchmarks' smoke run, the
# front end's suites and the fuzz run.
test_commands=$(make -s -n -C "$source_dir" test JOBS=4)
for suite in "bash scripts/run-ctest.sh build" "bash scripts/run-ctest.sh build-asan" \
             "bash scripts/run-ctest.sh build-release" "bash scripts/bench.sh --smoke" \
             "bash scripts/test-frontend.sh" \
             "bash scripts/fuzz.sh short"; do
  check "make test runs: $suite" grep -qF -- "$suite" <<<"$test_commands"
done
finish
