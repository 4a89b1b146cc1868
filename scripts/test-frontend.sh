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
# The CMake build's install step, under its lock: `make test` runs this beside the builds, and the
# two never install at once.
cmake -DEMBED_ASSETS_FRONTEND_DIR="$PWD" -DEMBED_ASSETS_NPM="$(command -v npm)" \
  -DEMBED_ASSETS_INSTALL_ONLY=ON -P ../cmake/EmbedAssets.cmake
npm run typecheck
npm run lint
npm test
npm run test:e2e
