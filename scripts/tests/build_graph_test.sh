#!/usr/bin/env bash
# What the build graph and the test list promise: the contract generator neither waits for nor
# links the pages' build, which the application still embeds; every case carries its executable's
# name as a label beside its kind, so `ctest -L '^<executable>$'` runs the cases of one file.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib.sh"
build=${1:?build folder}

ninja -C "$build" -t inputs tovra_contract >"$root/contract-inputs"
ninja -C "$build" -t inputs tovra >"$root/app-inputs"
check "the contract generator is built from no page source" \
  bash -c '! grep -q -- "/frontend/" "$1"' _ "$root/contract-inputs"
check "the contract generator links no embedded asset table" \
  bash -c '! grep -q -- "app_assets" "$1"' _ "$root/contract-inputs"
check "the application embeds the front end" grep -q -- "/frontend/index.html" "$root/app-inputs"

# base_json_tests is built by every configuration; its cases are what the executable lists.
exe="$build/base/base_json_tests"
if [ -x "$exe" ]; then
  cases=$("$exe" --gtest_list_tests | grep -c '^  ')
  labelled=$(ctest --test-dir "$build" -N -L '^base_json_tests$' | sed -n 's/^Total Tests: //p')
  echo "base_json_tests lists $cases cases, its label $labelled"
  check "the executable's label names each of its cases" test "$cases" -eq "$labelled"
  check "its cases keep their kind's label" \
    grep -qx '  unit' <<<"$(ctest --test-dir "$build" -N -R '^JsonParse\.' -L '^base_json_tests$' --print-labels)"
fi
finish
