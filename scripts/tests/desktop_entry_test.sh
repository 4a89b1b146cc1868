#!/usr/bin/env bash
# `desktop-entry.sh register` (what `make run` does before it starts the application) in a home of
# the test's own: afterwards the desktop's tools name the application's entry as the handler of
# tamsi.messenger links, and opening such a link runs the registered binary with the link.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib.sh"

export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config"
unset XDG_CURRENT_DESKTOP  # the desktop-neutral handler lists, not one desktop's own
mkdir -p "$HOME"
entry="$XDG_DATA_HOME/applications/tamsi.messenger.desktop"
link='tamsi.messenger://oauth-callback?code=c0de&state=st%20ate'

# A stand-in for the application that hands its path and arguments to the test through a FIFO.
fake_binary() {
  local path=$1
  mkdir -p "$(dirname "$path")"
  printf '#!/bin/sh\nprintf "%%s\\n" "$0" "$@" > "%s"\n' "$root/arguments" >"$path"
  chmod +x "$path"
}

# Opens the link as a browser hands it over and prints what the handler was started with.
open_link() {
  rm -f "$root/arguments"
  mkfifo "$root/arguments"
  gio open "$link" || return 1
  timeout 60 cat "$root/arguments"
}

handler_of_links() {
  # Read whole first: `head` would close the pipe early, and pipefail would see gio's SIGPIPE.
  local listing
  listing=$(gio mime x-scheme-handler/tamsi.messenger)
  printf '%s\n' "${listing%%$'\n'*}"
}

for binary in "$root/build/app/tovra" "$root/my \"apps\"/to\$vra \`x\` \\a"; do
  fake_binary "$binary"
  echo "== registering $binary"
  check "register exits 0" bash "$here/../desktop-entry.sh" register "$binary"
  check "the entry is in the user's applications" test -f "$entry"
  check "gio names the entry as the handler" \
    test "$(handler_of_links)" = "Default application for “x-scheme-handler/tamsi.messenger”: tamsi.messenger.desktop"
  if command -v xdg-mime >/dev/null 2>&1; then
    check "xdg-mime names the entry as the handler" \
      test "$(xdg-mime query default x-scheme-handler/tamsi.messenger)" = tamsi.messenger.desktop
  fi
  check "opening a link runs this binary with the link" \
    test "$(open_link)" = "$binary"$'\n'"$link"
  if command -v desktop-file-validate >/dev/null 2>&1; then
    check "the entry is valid" desktop-file-validate "$entry"
  fi
done
plain_exec() {
  bash "$here/../desktop-entry.sh" write "$root/build/app/tovra" "$root/plain.desktop" &&
    grep -qxF "Exec=$root/build/app/tovra %U" "$root/plain.desktop"
}
check "a plain path stands unquoted in Exec" plain_exec
for size in 48x48 64x64 128x128; do
  check "the $size icon is in the user's hicolor theme" \
    test -s "$XDG_DATA_HOME/icons/hicolor/$size/apps/tamsi.messenger.png"
done
for refused in build/app/tovra "$root/100%/tovra"; do
  check "$refused is refused" \
    bash -c '! bash "$1" write "$2" "$3" 2>/dev/null' _ "$here/../desktop-entry.sh" "$refused" \
    "$root/refused.desktop"
done
finish
