#!/usr/bin/env bash
# `cmake --install BUILD` into prefixes of the test's own: the application, its desktop entry
# running the installed binary, the icons in the hicolor theme and valid AppStream metadata; the
# desktop's tools see the entry as a handler of tamsi.messenger links.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib.sh"
build=${1:?build folder}

# appstreamcli marks errors "E:" and fails on warnings too; the application's identifier is the
# two-part "tamsi.messenger", which it warns about, so only its errors count.
valid_metainfo() {
  local output
  output=$(appstreamcli validate --no-net "$1" 2>&1) || true
  ! grep '^E:' <<<"$output"
}

prefix="$root/my prefix"  # a blank: the entry has to quote the binary's path
echo "== cmake --install $build --prefix $prefix"
check "cmake --install exits 0" cmake --install "$build" --prefix "$prefix"
entry="$prefix/share/applications/tamsi.messenger.desktop"
check "the binary is installed" test -x "$prefix/bin/tovra"
check "the entry runs the installed binary" \
  grep -qxF "Exec=\"$prefix/bin/tovra\" %U" "$entry"
check "the entry handles tamsi.messenger links" \
  grep -qxF "MimeType=x-scheme-handler/tamsi.messenger;" "$entry"
for size in 48x48 64x64 128x128; do
  check "the $size icon is in the hicolor theme" \
    test -s "$prefix/share/icons/hicolor/$size/apps/tamsi.messenger.png"
done
metainfo="$prefix/share/metainfo/tamsi.messenger.metainfo.xml"
check "the AppStream metadata is installed" test -s "$metainfo"
if command -v appstreamcli >/dev/null 2>&1; then
  check "the AppStream metadata is valid" valid_metainfo "$metainfo"
fi
if command -v desktop-file-validate >/dev/null 2>&1; then
  check "the entry is valid" desktop-file-validate "$entry"
fi
registered() {
  # The listing is read whole first: `grep -q` would stop reading at the match and, with
  # pipefail, gio's broken pipe would fail the check now and then.
  local listing
  listing=$(env HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" \
    XDG_DATA_DIRS="$prefix/share" gio mime x-scheme-handler/tamsi.messenger)
  grep -qx $'\ttamsi.messenger.desktop' <<<"$listing"
}
if command -v update-desktop-database >/dev/null 2>&1; then
  check "gio lists the installed entry among the handlers" registered
fi

# A staged install (DESTDIR) for a package: the entry names the final path, not the stage.
echo "== DESTDIR=$root/stage cmake --install $build --prefix /opt/tovra --component desktop"
check "the staged install exits 0" \
  env DESTDIR="$root/stage" cmake --install "$build" --prefix /opt/tovra --component desktop
check "the staged entry runs /opt/tovra/bin/tovra" \
  grep -qxF "Exec=/opt/tovra/bin/tovra %U" "$root/stage/opt/tovra/share/applications/tamsi.messenger.desktop"
check "the desktop component leaves the binary out" test ! -e "$root/stage/opt/tovra/bin/tovra"
finish
