// The application configuration handed to the desktop shell at start-up: identity, the one
// declared window ("main"), the content security policy and asset-protocol scope, build, bundle
// and plugin settings. Everything is a build-time constant except the deployment settings.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // empty when none
  std::string build;        // empty when none

  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]" with no leading zeros.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

enum class TitleBarStyle { kVisible, kTransparent, kOverlay };

struct Position {
  double x = 0;
  double y = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

// One window entry, under the shell's configuration keys.
struct WindowConfig {
  std::string label;
  std::string url;  // an application page path, served from the embedded assets
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height, max_width, max_height, x, y;
  bool center = false;
  bool create = true;
  bool visible = true;
  TitleBarStyle title_bar_style = TitleBarStyle::kVisible;
  bool hidden_title = false;
  std::optional<Position> traffic_light_position;
  bool drag_drop_enabled = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, shadow = true, focus = true, focusable = true;
  bool fullscreen = false, maximized = false, transparent = false, always_on_top = false,
       always_on_bottom = false, skip_taskbar = false, content_protected = false,
       visible_on_all_workspaces = false, incognito = false;
};

// The product and version of this build, as `tovra --version` prints them.
inline constexpr std::string_view kProductName = "Tovra";
inline constexpr std::string_view kProductVersion = "1.7.0";

struct PackageInfo {
  std::string product_name;
  std::string version;
  SemanticVersion parsed_version;
  std::string identifier;
  std::string package_name;
  std::vector<std::string> authors;
  std::string description;
};

struct SecurityConfig {
  // In order; joined by "; " they are the policy text.
  std::vector<std::string> csp_directives;
  bool asset_protocol_enabled = true;
  // Glob patterns; "$APPLOCALDATA" is the application's local data folder.
  std::vector<std::string> asset_scope;

  std::string content_security_policy() const;
  // The policy with script-src extended by `sources` (each "'sha256-...'").
  std::string content_security_policy_with_scripts(
      const std::vector<std::string_view>& sources) const;
};

struct BuildConfig {
  std::string dev_url;        // parsed and checked when the context is built
  std::string frontend_dist;  // relative to the shell project
};

struct BundleConfig {
  std::vector<std::string> icons;
  std::string macos_minimum_system_version;
  double dmg_window_width = 0, dmg_window_height = 0;
  Position dmg_app_position, dmg_applications_folder_position;
};

// Values a deployment sets; the defaults are this build's own.
struct DeploymentSettings {
  std::string update_server = "https://updates.tovra.chat";
  // minisign public key (base64 of the key file), 152 characters.
  std::string updater_public_key =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDk3NDA2NjE2QzhENUM0NzQKUldSMHhOWElGbVpB"
      "bHpvMEhOS1hQaHJSVmRUWnBmZkZuT2FjclR1QnpkbHpIem1oSWJaQmJhcFEK";
  // HTTPS origin of the Wexel platform's web site: the meeting window may open links below it.
  std::string wexel_web_origin = "https://wexel.tovra.chat";
};

struct PluginConfig {
  std::vector<std::string> deep_link_schemes;
  std::vector<std::string> updater_endpoints;
  std::string updater_public_key;

  // Plugin name → its settings as JSON text: exactly "deep-link" and "updater".
  std::map<std::string, std::string> as_json() const;
};

struct AppConfig {
  PackageInfo package;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  BuildConfig build;
  BundleConfig bundle;
  PluginConfig plugins;

  // The configured window with this label, or nullptr.
  const WindowConfig* find_window(std::string_view label) const;
};

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kUpdatePathTemplate =
    "/messenger/update/{{target}}/{{arch}}/{{current_version}}";

// The configuration of this build; fails only when a constant does not parse.
std::expected<AppConfig, std::string> make_app_config(const DeploymentSettings& settings = {});

}  // namespace app
