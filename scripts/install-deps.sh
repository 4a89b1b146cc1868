#!/usr/bin/env bash
# Installs every system package the build, the tests and the benchmarks need, from Debian's
# repositories. Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

packages=(
  # toolchain and build
  build-essential cmake ninja-build ccache pkg-config git
  # the linker: LLVM's, several times faster than the GNU one on the large test executables
  lld-16
  # C++ test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # fuzzing: libFuzzer comes with clang; clang 16 is the first to build libstdc++ 12's std::expected
  clang-16 libclang-rt-16-dev
  # base: runtime, formatting, storage, crypto, text, http
  libasio-dev libfmt-dev libsqlite3-dev libssl-dev libicu-dev libcurl4-openssl-dev
  # testkit: loopback HTTP(S) servers
  libcpp-httplib-dev
  # the minutes realtime WebSocket client and its loopback stand-in (Boost.Beast)
  libboost-dev
  # matrix-client: end-to-end encryption
  libolm-dev
  # shell: GTK3, WebKitGTK, tray, shortcuts, secrets, asset compression
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libkeybinder-3.0-dev libfontconfig-dev
  libsecret-1-dev libbrotli-dev brotli
  # real-window tests and running without a display; an XEmbed system tray for the tray's tests
  xvfb xauth webkit2gtk-driver dbus-x11 libxtst-dev trayer
  # the desktop entry: the handler of tamsi.messenger links, its caches, checks of it and of the
  # AppStream metadata
  desktop-file-utils xdg-utils libglib2.0-bin gtk-update-icon-cache appstream
  # a font for the Simplified Chinese interface
  fonts-noto-cjk
  # colour emoji in messages and reactions
  fonts-noto-color-emoji
  # front end
  nodejs npm
  # front end end-to-end tests: the built pages in a real browser
  chromium
  # benchmark peers (serde_json built offline from Debian's Rust packages)
  cargo librust-serde-json-dev librust-serde-derive-dev
  # the parsers' floor in bench_sync and bench_json: a simdjson DOM parse of the same bytes
  libsimdjson-dev
  # the minutes service stand-in's MP3 exports
  libmp3lame-dev
  # the echo canceller of the minutes' microphone (WebRTC audio processing 0.3)
  libwebrtc-audio-processing-dev
  # meeting audio capture through the sound server's client API; the tests run a private sound
  # server of their own and feed it speech made with espeak-ng and sox
  libpulse-dev pulseaudio pulseaudio-utils espeak-ng sox
  # the recording pen: its Opus audio, and BlueZ and NetworkManager mocked on a private D-Bus
  libopus-dev python3-dbusmock
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    # A tool that is already on PATH from elsewhere (node, cargo) counts as present.
    case "$p" in
      nodejs) command -v node >/dev/null 2>&1 && continue ;;
      npm) command -v npm >/dev/null 2>&1 && continue ;;
      cargo) command -v cargo >/dev/null 2>&1 && continue ;;
    esac
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# Refresh the package lists when they are missing or older than a day.
if [ -z "$(find /var/lib/apt/lists -maxdepth 1 -name '*Packages*' -mtime -1 2>/dev/null | head -n 1)" ]; then
  $sudo apt-get update -q
fi
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
