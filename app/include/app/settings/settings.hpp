#pragma once
// The user's preferences in the settings store "app-settings.json" of the application data
// folder: per preference one reader (`resolve_*`), which never fails on a key's content (an
// absent or mistyped value gives the key's default), and one writer (`write_*`), which saves the
// file before it returns. Both fail only when the store cannot be opened ("open settings store:
// {}") or, for writers, saved ("save settings store: {}"); a failed save leaves the previous
// value in memory, so readers keep seeing what the file holds.

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json/value.hpp"
#include "matrix_core/error/core_error.hpp"
#include "shell/api/app.hpp"
#include "shell/api/settings_store.hpp"

namespace app::settings {

template <class T>
using Result = std::expected<T, matrix_core::CoreError>;

inline constexpr std::string_view kStoreFile = "app-settings.json";

// Where the store lives; managed by the setup step once the data folder exists.
struct SettingsLocation {
  std::filesystem::path data_dir;
};

// The shared store of the application (opened at first use). A file that was not a JSON object
// has been moved aside by then, and that is logged once.
Result<std::shared_ptr<shell::SettingsStore>> open_store(shell::App& app);

// Booleans.
Result<bool> resolve_dev_mode(shell::App& app);
Result<void> write_dev_mode(shell::App& app, bool value);
Result<bool> resolve_enter_for_newline(shell::App& app);
Result<void> write_enter_for_newline(shell::App& app, bool value);
Result<bool> resolve_workspace_group_auto_init(shell::App& app);
Result<void> write_workspace_group_auto_init(shell::App& app, bool value);
Result<bool> resolve_legacy_messenger_discovery(shell::App& app);
Result<void> write_legacy_messenger_discovery(shell::App& app, bool value);
Result<bool> resolve_message_notifications_enabled(shell::App& app);
Result<void> write_message_notifications_enabled(shell::App& app, bool value);
Result<bool> resolve_agent_message_notifications_enabled(shell::App& app);
Result<void> write_agent_message_notifications_enabled(shell::App& app, bool value);
Result<bool> resolve_show_agent_thread_stage_conclusions(shell::App& app);
Result<void> write_show_agent_thread_stage_conclusions(shell::App& app, bool value);
// Read once at start to create the updater; `write_auto_update` belongs to its switch.
Result<bool> resolve_auto_update(shell::App& app);
Result<void> write_auto_update(shell::App& app, bool value);

// Texts. The normalisations trim Unicode white space and lower-case ASCII letters only.
std::string normalize_theme(std::string_view text);             // "light", "dark", "device"
std::string normalize_language(std::string_view text);          // "zh-CN", "en"
std::string normalize_thread_list_mode(std::string_view text);  // "quickEntry", "panel"
Result<std::string> resolve_theme(shell::App& app);
Result<void> write_theme(shell::App& app, std::string_view theme);
// The stored language, or the operating system's preferred locale normalised ("en" without one).
Result<std::string> resolve_language(shell::App& app);
Result<void> write_language(shell::App& app, std::string_view language);
Result<std::string> resolve_thread_list_mode(shell::App& app);
Result<void> write_thread_list_mode(shell::App& app, std::string_view mode);

// Custom servers.
struct CustomServerSetting {
  std::string server;
  bool enabled = false;
  friend bool operator==(const CustomServerSetting&, const CustomServerSetting&) = default;
};
Result<CustomServerSetting> resolve_custom_homeserver(shell::App& app);
Result<void> write_custom_homeserver(shell::App& app, bool enabled, std::string_view server);
Result<CustomServerSetting> resolve_custom_meeting_server(shell::App& app);
// Enabling needs an https origin, stored as its ASCII origin; disabling keeps the stored server.
// InvalidArgument: "custom Meeting server is required when enabled", "custom Meeting server URL:
// {}", "custom Meeting server must be an HTTPS origin"; nothing is written then.
Result<void> write_custom_meeting_server(shell::App& app, bool enabled, std::string_view server);

struct CustomMinutesServerSetting {
  bool enabled = false;
  std::string server;
  friend bool operator==(const CustomMinutesServerSetting&,
                         const CustomMinutesServerSetting&) = default;
};
// The custom Minutes server stored under `key` ("customMinutesServer" or one of its per-platform
// keys): nothing when the key is absent or its value is not such a record.
std::optional<CustomMinutesServerSetting> stored_custom_minutes_server(const shell::SettingsStore& store,
                                                                       std::string_view key);
// `customMinutesServer`, or the two older per-platform keys while it is absent.
Result<CustomMinutesServerSetting> resolve_custom_minutes_server(shell::App& app);
Result<void> write_custom_minutes_server(shell::App& app, const CustomMinutesServerSetting& s);

// Upstream platform ("wexel", "tovra") to a Minutes service origin ending in "/".
using MinutesBackendOverrides = std::map<std::string, std::string>;
Result<MinutesBackendOverrides> minutes_backend_overrides(shell::App& app);
Result<MinutesBackendOverrides> minutes_backend_overrides_for_mode(shell::App& app,
                                                                   bool dev_mode);
// (A custom Minutes server is kept as `matrix_core::normalize_minutes_origin` gives it.)

// The organisation the native sign-in remembers, normalised as the sign-in sends it.
Result<std::optional<std::string>> read_native_login_organization(shell::App& app);

// The recording pen's hotspot: the factory password every pen's hotspot uses ("penHotspotPassword":
// exactly 9 ASCII digits; anything else reads as the pens' factory value) and the socket address
// of the pen's file server on it ("PEN_TCP_ENDPOINT", default "192.168.1.80:5000"; the text is
// checked when a connection is made).
inline constexpr std::string_view kDefaultPenHotspotPassword = "572940836";
inline constexpr std::string_view kDefaultPenTcpEndpoint = "192.168.1.80:5000";
Result<std::string> resolve_pen_hotspot_password(shell::App& app);
Result<std::string> resolve_pen_tcp_endpoint(shell::App& app);
struct Keep {};
struct Remember {
  std::string organization;
};
struct Forget {};
using RememberedOrganizationUpdate = std::variant<Keep, Remember, Forget>;
// Never fails towards the caller: a store that cannot be opened or saved changes nothing.
void persist_remembered_organization(shell::App& app, const RememberedOrganizationUpdate& update);

// The meeting-app reminder settings of one account (their JSON object as the watcher writes it);
// an empty account identifier stores nothing.
Result<void> write_minutes_app_reminder_settings(shell::App& app, std::string_view account_id,
                                                 const base::json::Value& settings);

}  // namespace app::settings
