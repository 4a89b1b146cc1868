#!/usr/bin/env bash
# Starts the application from a build folder; under Xvfb when there is no display. First it makes
# the built binary the handler of tamsi.messenger links, so that the browser's way back after
# signing in reaches it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
dir=${1:-build}
app="$dir/app/tovra"
if [ ! -x "$app" ]; then
  echo "The application is not built yet: everything that exists was built in $dir/, but there is no $app."
  exit 0
fi
app=$(realpath "$app")
if ! bash "$here/desktop-entry.sh" register "$app"; then
  echo "The tamsi.messenger links are not registered: signing in through the browser cannot come back to the application."
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting the application under Xvfb (display :99)."
  exec xvfb-run -n 99 -s "-screen 0 1600x1000x24" "$app" "${@:2}"
fi
exec "$app" "${@:2}"
