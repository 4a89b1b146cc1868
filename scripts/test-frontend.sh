#!/usr/bin/env bash
# Runs the web front end's own tests (Vitest), once the front end exists.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f frontend/package.json ]; then
  echo "test-frontend: no front end yet"
  exit 0
fi
cd frontend
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
npm test
