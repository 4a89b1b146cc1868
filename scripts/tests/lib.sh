# Shared by the shell tests: checks that count their failures, and a folder of the test's own.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0

# check DESCRIPTION COMMAND...: runs the command, reports it, counts a failure.
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAIL: $what"
    failures=$((failures + 1))
  fi
}

# Ends the test with the tally.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "every check passed"
}
