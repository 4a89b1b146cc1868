/*
 * Builds the application's fixed configuration and adds the few values that depend on the
 * deployment. make_app_config fills in package data, the main window, security policy, build,
 * bundle and plugin settings, and fails only if the product version does not parse. The security
 * and plugin parts are later turned into text by content_security_policy_with_scripts and as_json.
 * The helpers at the top check version parts and write small pieces of JSON.
 */
#include "app/context/config.hpp"

#include <fmt/format.h>

#include <cctype>
#include <charconv>

namespace app {
namespace {

// Accepts plain decimal digits only. "0" passes but "01" does not; a sign, trailing text as in
// "1a", or a value too large for 64 bits also fails, through the error code or the end check.
std::expected<std::uint64_t, std::string> parse_number(std::string_view part) {
  if (part.empty() || (part.size() > 1 && part[0] == '0')) {
    return std::unexpected(fmt::format("bad version number \"{}\"", part));
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc{} || end != part.data() + part.size()) {
    return std::unexpected(fmt::format("bad version number \"{}\"", part));
  }
  return value;
}

// Every part between dots must be non-empty and made of letters, digits or hyphens, so "rc.1"
// passes while "a..b", ".a" and "a." fail. A trailing dot is caught because the next round sees an
// empty part.
bool valid_identifiers(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view id = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (id.empty()) return false;
    for (char c : id) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Adds the surrounding quotes and puts a backslash before quotes and backslashes, so the text a"b
// comes out as "a\"b".
std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string json_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ",";
    out += json_string(items[i]);
  }
  return out + "]";
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  std::string_view core = text;
  // The build part is cut off first because it may contain hyphens: "1.2.3+a-b" has the build
  // "a-b" and no pre-release, which a search for the hyphen first would get wrong.
  if (std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(v.build))
      return std::unexpected(fmt::format("bad build in \"{}\"", text));
    core = core.substr(0, plus);
  }
  // The first hyphen splits, so later ones stay in the pre-release: "1.2.3-rc-1" gives "rc-1".
  if (std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(core.substr(dash + 1));
    if (!valid_identifiers(v.pre_release)) {
      return std::unexpected(fmt::format("bad pre-release in \"{}\"", text));
    }
    core = core.substr(0, dash);
  }
  std::size_t d1 = core.find('.');
  std::size_t d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  // Exactly two dots are required; d2 is also npos when the first dot is missing, so one test
  // covers both cases.
  if (d2 == std::string_view::npos || core.find('.', d2 + 1) != std::string_view::npos) {
    return std::unexpected(fmt::format("\"{}\" is not MAJOR.MINOR.PATCH", text));
  }
  auto major = parse_number(core.substr(0, d1));
  // For "1.20.3", d1 is 1 and d2 is 4, so this takes 4 - 1 - 1 = 2 characters from position 2,
  // which is "20".
  auto minor = parse_number(core.substr(d1 + 1, d2 - d1 - 1));
  auto patch = parse_number(core.substr(d2 + 1));
  if (!major) return std::unexpected(major.error());
  if (!minor) return std::unexpected(minor.error());
  if (!patch) return std::unexpected(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string SecurityConfig::content_security_policy() const {
  return content_security_policy_with_scripts({});
}

// Joins the directives with "; " and appends the sources to those that start with "script-src". If
// no directive does, the sources are dropped, so that entry must stay in the list for page hashes
// to take effect.
std::string SecurityConfig::content_security_policy_with_scripts(
    const std::vector<std::string_view>& sources) const {
  std::string out;
  for (const auto& directive : csp_directives) {
    if (!out.empty()) out += "; ";
    out += directive;
    if (directive.starts_with("script-src")) {
      for (auto source : sources) {
        out += ' ';
        out += source;
      }
    }
  }
  return out;
}

// Maps plugin names to JSON text. Doubled braces are literal braces for fmt, so a single scheme
// "a" gives {"desktop":{"schemes":["a"]}}.
std::map<std::string, std::string> PluginConfig::as_json() const {
  return {
      {"deep-link", fmt::format(R"({{"desktop":{{"schemes":{}}}}})", json_list(deep_link_schemes))},
      {"updater", fmt::format(R"({{"endpoints":{},"pubkey":{}}})", json_list(updater_endpoints),
                              json_string(updater_public_key))},
  };
}

// The pointer refers to an element of windows and lasts only until that vector changes; an unknown
// label gives null.
const WindowConfig* AppConfig::find_window(std::string_view label) const {
  for (const auto& w : windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

std::expected<AppConfig, std::string> make_app_config(const DeploymentSettings& settings) {
  AppConfig config;

  auto& package = config.package;
  package.product_name = std::string(kProductName);
  package.version = std::string(kProductVersion);
  // The text and the parsed form are both stored, so the version is checked here once and callers
  // can use the numbers directly.
  auto parsed = parse_semantic_version(package.version);
  if (!parsed) return std::unexpected("version: " + parsed.error());
  package.parsed_version = *parsed;
  package.identifier = "tamsi.messenger";
  package.package_name = "tamsi-messenger";
  package.authors = {"Tamsi"};
  package.description =
      "Tamsi Messenger MVP (GTK 3 and WebKitGTK desktop shell, built-in Matrix client library)";

  WindowConfig main;
  main.label = std::string(kMainWindowLabel);
  main.url = "index.html";
  main.title = "Tovra";
  main.width = 1100;
  main.height = 720;
  main.min_width = 976;
  main.min_height = 528;
  main.center = false;
  main.create = false;
  main.visible = false;
  main.title_bar_style = TitleBarStyle::kOverlay;
  main.hidden_title = true;
  main.traffic_light_position = Position{6, 20};
  main.drag_drop_enabled = false;
  config.windows.push_back(std::move(main));

  // Two sources go beyond the pages' own schemes, for minutes playback under WebKitGTK: its
  // media player (GStreamer) reads only web and file addresses and seeks with range requests, so
  // the recording is streamed by the back end's playback relay on the loopback
  // (media-src http://127.0.0.1:*), and where the relay cannot listen the page reads the
  // minutes-audio scheme with fetch (connect-src minutes-audio:) and plays it from memory.
  config.security.csp_directives = {
      "default-src 'self'",
      "script-src 'self' 'wasm-unsafe-eval' 'unsafe-eval'",
      "img-src 'self' data: blob: https: asset: http://asset.localhost",
      "style-src 'self' 'unsafe-inline'",
      "font-src 'self' data:",
      "connect-src 'self' ipc: http://ipc.localhost http://asset.localhost minutes-audio: https: wss:",
      "frame-src 'self' data: blob: html-preview: http://html-preview.localhost",
      "media-src 'self' data: blob: asset: http://asset.localhost minutes-audio: "
      "http://minutes-audio.localhost http://127.0.0.1:*",
      "worker-src 'self' blob: asset: http://asset.localhost",
  };
  config.security.asset_protocol_enabled = true;
  config.security.asset_scope = {"$APPLOCALDATA/accounts/**/media-store/**",
                                 "$APPLOCALDATA/minutes-audio/**"};

  // build_app_context parses this address and refuses to start the context if it has no host.
  config.build.dev_url = "http://localhost:1420/";
  config.build.frontend_dist = "../dist";

  auto& bundle = config.bundle;
  bundle.icons = {"icons/tovra/32x32.png", "icons/tovra/128x128.png", "icons/tovra/128x128@2x.png",
                  "icons/tovra/icon.ico", "icons/tovra/icon.icns"};
  bundle.macos_minimum_system_version = "10.13";
  bundle.dmg_window_width = 660;
  bundle.dmg_window_height = 400;
  // The two x positions lie 150 to either side of the middle of the 660-wide window: 330 - 150 =
  // 180 and 330 + 150 = 480. A new width means moving both.
  bundle.dmg_app_position = {180, 170};
  bundle.dmg_applications_folder_position = {480, 170};

  // The path template is appended with no separator, so trailing slashes are removed first to
  // avoid doubling one.
  std::string server = settings.update_server;
  while (server.ends_with('/')) server.pop_back();
  config.plugins.deep_link_schemes = {"tamsi.messenger"};
  config.plugins.updater_endpoints = {server + std::string(kUpdatePathTemplate)};
  config.plugins.updater_public_key = settings.updater_public_key;
  return config;
}

}  // namespace app
