#!/usr/bin/env bash
# Runs the web front end's own tests: Vitest against the IPC double, then the built pages in
# Debian's Chromium (scripts/install-deps.sh installs it; CHROMIUM_PATH overrides its place).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f frontend/package.json ]; then
  echo "test-frontend: no front end yet"
  exit 0
fi
cd frontend
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  # The same lock as the CMake build's install step, so the two never install at once.
  flock .npm-ci.lock npm ci --no-audit --no-fund
fi
npm run typecheck
npm run lint
npm test
npm run test:e2e
