#!/usr/bin/env bash
# The application's desktop entry, which names it to the desktop and makes it the handler of its
# "tamsi.messenger:" links (the browser's way back after signing in).
#
#   desktop-entry.sh write BINARY FILE   writes the entry that runs BINARY (an absolute path) to FILE
#   desktop-entry.sh register BINARY     writes it and the icons into the user's own data folder
#                                        ($XDG_DATA_HOME, else ~/.local/share) and makes it the
#                                        default handler of x-scheme-handler/tamsi.messenger
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
data="$here/../shell/data"
app_id=tamsi.messenger
scheme_type=x-scheme-handler/tamsi.messenger

die() {
  echo "desktop-entry: $*" >&2
  exit 1
}

# The binary as the first word of an Exec value: plain when it needs no quoting, else in double
# quotes with the quoting rule's escapes, then the string escape of every backslash.
exec_word() {
  local path=$1
  if [[ $path =~ ^[A-Za-z0-9/._+,:@=-]+$ ]]; then
    printf '%s' "$path"
    return
  fi
  local q=${path//\\/\\\\}
  q=${q//\"/\\\"}
  q=${q//\`/\\\`}
  q=${q//\$/\\\$}
  q=${q//\\/\\\\}
  printf '"%s"' "$q"
}

write_entry() {
  local binary=$1 file=$2
  [[ $binary == /* ]] || die "the binary must be an absolute path, not $binary"
  [[ $binary != *[[:cntrl:]]* ]] || die "the binary's path holds a control character"
  # "%%" would stand for it, but GLib looks for the binary under the path with "%%" in it and
  # disowns the entry; such a path cannot be registered.
  [[ $binary != *%* ]] || die "the binary's path holds a \"%\", which a desktop entry cannot name: $binary"
  local exec_line
  exec_line="Exec=$(exec_word "$binary") %U"
  mkdir -p "$(dirname "$file")"
  local tmp="$file.tmp.$$"
  local line
  while IFS= read -r line; do
    if [[ $line == Exec=* ]]; then
      printf '%s\n' "$exec_line"
    else
      printf '%s\n' "$line"
    fi
  done <"$data/$app_id.desktop.in" >"$tmp"
  mv -f "$tmp" "$file"
}

register() {
  local binary=$1
  [ -x "$binary" ] || die "$binary is not an executable"
  local data_home=${XDG_DATA_HOME:-}
  [[ $data_home == /* ]] || data_home="${HOME:?HOME is not set}/.local/share"
  local apps="$data_home/applications"
  write_entry "$binary" "$apps/$app_id.desktop"
  mkdir -p "$data_home/icons"
  cp -R "$data/icons/hicolor" "$data_home/icons/"
  touch "$data_home/icons/hicolor"  # tells icon caches that the theme changed
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$apps" || true
  fi
  if command -v gio >/dev/null 2>&1; then
    gio mime "$scheme_type" "$app_id.desktop" >/dev/null
  elif command -v xdg-mime >/dev/null 2>&1; then
    xdg-mime default "$app_id.desktop" "$scheme_type"
  else
    die "neither gio nor xdg-mime is installed: $scheme_type has no handler"
  fi
  echo "desktop-entry: $apps/$app_id.desktop handles $scheme_type links with $binary"
}

case "${1:-}" in
  write)
    [ $# -eq 3 ] || die "usage: desktop-entry.sh write BINARY FILE"
    write_entry "$2" "$3"
    ;;
  register)
    [ $# -eq 2 ] || die "usage: desktop-entry.sh register BINARY"
    register "$2"
    ;;
  *)
    die "usage: desktop-entry.sh write BINARY FILE | register BINARY"
    ;;
esac
