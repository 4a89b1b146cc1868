/*
 * Reads and writes the user's settings as JSON texts in a store reached through open_store.
 * Reading is forgiving: a value that is absent, malformed or of the wrong type gives way to a
 * default, while a store that cannot be opened is an error for the functions that return a Result.
 * Writers encode their values as JSON and hand related keys over in a single update. The Minutes
 * server functions build on one another, from the stored value to the effective setting to the
 * overrides per backend.
 */
#include "app/settings/settings.hpp"

#include <algorithm>
#include <mutex>

#include "base/json/codec.hpp"
#include "base/json/write.hpp"
#include "base/log/log.hpp"
#include "base/text/text.hpp"
#include "base/url/url.hpp"
#include "matrix_core/accounts/native_login_client.hpp"
#include "matrix_core/tamsi_config/front_end_config.hpp"

namespace app::settings {
namespace {

using matrix_core::CoreError;

constexpr std::string_view kTarget = "app::settings";

// These names are the keys in the settings store, so renaming one makes the values already saved
// under it invisible.
constexpr std::string_view kTheme = "theme";
constexpr std::string_view kLanguage = "language";
constexpr std::string_view kDevMode = "devMode";
constexpr std::string_view kAutoUpdate = "autoUpdate";
constexpr std::string_view kThreadListMode = "threadListMode";
constexpr std::string_view kCustomHomeserverEnabled = "customHomeserverEnabled";
constexpr std::string_view kCustomHomeserver = "customHomeserver";
constexpr std::string_view kEnterForNewline = "enterForNewline";
constexpr std::string_view kCustomMeetingServerEnabled = "customMeetingServerEnabled";
constexpr std::string_view kCustomMeetingServer = "customMeetingServer";
constexpr std::string_view kCustomMinutesServer = "customMinutesServer";
// The two backend keys are read only when the plain key gives no usable value; writes go to the
// plain key alone.
constexpr std::string_view kCustomMinutesServerWexel = "customMinutesServer.wexel";
constexpr std::string_view kCustomMinutesServerTovra = "customMinutesServer.tovra";
constexpr std::string_view kNativeLoginOrganization = "nativeLoginOrganization";
constexpr std::string_view kPenHotspotPassword = "penHotspotPassword";
constexpr std::string_view kPenTcpEndpoint = "PEN_TCP_ENDPOINT";
constexpr std::string_view kWorkspaceGroupAutoInit = "workspaceGroupAutoInit";
constexpr std::string_view kLegacyMessengerDiscovery = "legacyMessengerDiscovery";
constexpr std::string_view kMessageNotificationsEnabled = "messageNotificationsEnabled";
constexpr std::string_view kAgentMessageNotificationsEnabled = "agentMessageNotificationsEnabled";
constexpr std::string_view kShowAgentThreadStageConclusions = "showAgentThreadStageConclusions";
constexpr std::string_view kMinutesAppReminderSettings = "minutesAppReminderSettings";

using Store = std::shared_ptr<shell::SettingsStore>;

// Each stored value is itself a JSON text and is parsed on every read. An absent key and an
// unparsable text both come back as nothing, so callers cannot tell them apart.
std::optional<base::json::Value> member(const Store& store, std::string_view key) {
  auto text = store->get(std::string(key));
  if (!text) return std::nullopt;
  auto value = base::json::parse(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::optional<std::string> text_member(const Store& store, std::string_view key) {
  auto value = member(store, key);
  if (!value || !value->is_string()) return std::nullopt;
  return *value->as_string();
}

// Only a JSON true or false counts; the string "true" or the number 1 yields the fallback.
bool bool_member(const Store& store, std::string_view key, bool fallback) {
  auto value = member(store, key);
  if (!value || !value->is_bool()) return fallback;
  return *value->as_bool();
}

// Produces a quoted JSON string, so that a quotation mark in user input cannot break the stored
// text.
std::string json_text(std::string_view text) {
  std::string out;
  base::json::write_string(out, text);
  return out;
}

std::string json_bool(bool value) { return value ? "true" : "false"; }

// All changes go to the store in one update, so an enabled flag and its server are handed over
// together. Failures become storage errors that carry the prefix exactly once.
Result<void> save_changes(const Store& store, std::vector<shell::SettingsStore::Change> changes) {
  auto r = store->update(std::move(changes));
  if (!r) {
    const std::string& message = r.error().message;
    // The store's own texts already begin with "save settings store: ".
    if (message.starts_with("save settings store: ")) return std::unexpected(CoreError::storage(message));
    return std::unexpected(CoreError::storage("save settings store: " + message));
  }
  return {};
}

// The fallback covers only an unusable value; a store that fails to open is returned as an error,
// never as the fallback.
Result<bool> read_bool(shell::App& app, std::string_view key, bool fallback) {
  auto store = open_store(app);
  if (!store) return std::unexpected(store.error());
  return bool_member(*store, key, fallback);
}

Result<void> write_bool(shell::App& app, std::string_view key, bool value) {
  auto store = open_store(app);
  if (!store) return std::unexpected(store.error());
  return save_changes(*store, {{std::string(key), json_bool(value)}});
}

// Changes only the letters A to Z, so the result does not depend on the C locale and multi-byte
// UTF-8 characters stay intact.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string trimmed_lower(std::string_view text) { return ascii_lower(base::text::trim(text)); }

// The stored form of a custom Minutes server: {"enabled": bool, "server": text}, or the pair
// [enabled, server].
struct StoredMinutesServer {
  bool enabled = false;
  std::string server;
};

}  // namespace
}  // namespace app::settings

// A specialization has to stand in a namespace that encloses the template, hence the break in
// app::settings, and it has to come before the first read of the type below. The field names must
// match those that write_custom_minutes_server puts into its JSON.
template <>
struct base::json::Codec<app::settings::StoredMinutesServer>
    : base::json::Record<app::settings::StoredMinutesServer> {
  using R = app::settings::StoredMinutesServer;
  static constexpr std::string_view name = "CustomMinutesServerSetting";
  static constexpr auto fields = Fields{field("enabled", &R::enabled), field("server", &R::server)};
};

namespace app::settings {

std::optional<CustomMinutesServerSetting> stored_custom_minutes_server(const shell::SettingsStore& store,
                                                                       std::string_view key) {
  auto text = store.get(std::string(key));
  if (!text) return std::nullopt;
  // Both keys are required, others are ignored, a repeated key, a pair of another length or a
  // value of another type fails: every such value counts as absent.
  auto stored = base::json::read<StoredMinutesServer>(*text);
  if (!stored) return std::nullopt;
  // The server text is returned as stored, untrimmed and unchecked;
  // minutes_backend_overrides_for_mode normalizes it before use.
  return CustomMinutesServerSetting{stored->enabled, std::move(stored->server)};
}

Result<std::shared_ptr<shell::SettingsStore>> open_store(shell::App& app) {
  // Every access fails until the app holds a SettingsLocation, so that state has to be in place
  // before the first setting is read or written.
  auto location = app.state<SettingsLocation>();
  if (!location) {
    return std::unexpected(
        CoreError::storage("open settings store: the application data folder is not known"));
  }
  auto store =
      shell::SettingsStore::shared(location->data_dir / std::string(kStoreFile), &app.scheduler());
  if (!store) {
    const std::string& message = store.error().message;
    if (message.starts_with("open settings store: ")) {
      return std::unexpected(CoreError::storage(message));
    }
    return std::unexpected(CoreError::storage("open settings store: " + message));
  }
  if ((*store)->recovered_from_corrupt_file()) {
    // The store is opened again for each setting that is read or written, so the flag keeps this
    // warning to one line per process.
    static std::once_flag logged;
    std::call_once(logged, [&] {
      base::log::warn(kTarget, "settings file was not a JSON object; kept aside and started empty",
                      {{"path", (*store)->path().string() + ".corrupt"}});
    });
  }
  return *store;
}

// The boolean pairs below differ only in key and default. Dev mode, enter for newline and legacy
// messenger discovery are off until stored otherwise; the others are on.
Result<bool> resolve_dev_mode(shell::App& app) { return read_bool(app, kDevMode, false); }
Result<void> write_dev_mode(shell::App& app, bool v) { return write_bool(app, kDevMode, v); }
Result<bool> resolve_enter_for_newline(shell::App& app) {
  return read_bool(app, kEnterForNewline, false);
}
Result<void> write_enter_for_newline(shell::App& app, bool v) {
  return write_bool(app, kEnterForNewline, v);
}
Result<bool> resolve_workspace_group_auto_init(shell::App& app) {
  return read_bool(app, kWorkspaceGroupAutoInit, true);
}
Result<void> write_workspace_group_auto_init(shell::App& app, bool v) {
  return write_bool(app, kWorkspaceGroupAutoInit, v);
}
Result<bool> resolve_legacy_messenger_discovery(shell::App& app) {
  return read_bool(app, kLegacyMessengerDiscovery, false);
}
Result<void> write_legacy_messenger_discovery(shell::App& app, bool v) {
  return write_bool(app, kLegacyMessengerDiscovery, v);
}
Result<bool> resolve_message_notifications_enabled(shell::App& app) {
  return read_bool(app, kMessageNotificationsEnabled, true);
}
Result<void> write_message_notifications_enabled(shell::App& app, bool v) {
  return write_bool(app, kMessageNotificationsEnabled, v);
}
// Reads its own key only; a caller that also depends on the general notification switch has to
// check that one separately, as show_desktop_notification does.
Result<bool> resolve_agent_message_notifications_enabled(shell::App& app) {
  return read_bool(app, kAgentMessageNotificationsEnabled, true);
}
Result<void> write_agent_message_notifications_enabled(shell::App& app, bool v) {
  return write_bool(app, kAgentMessageNotificationsEnabled, v);
}
Result<bool> resolve_show_agent_thread_stage_conclusions(shell::App& app) {
  return read_bool(app, kShowAgentThreadStageConclusions, true);
}
Result<void> write_show_agent_thread_stage_conclusions(shell::App& app, bool v) {
  return write_bool(app, kShowAgentThreadStageConclusions, v);
}
Result<bool> resolve_auto_update(shell::App& app) { return read_bool(app, kAutoUpdate, true); }
Result<void> write_auto_update(shell::App& app, bool v) { return write_bool(app, kAutoUpdate, v); }

// The result is one of three lower-case names: " Dark " gives "dark", while "blue" or an empty
// text gives "device".
std::string normalize_theme(std::string_view text) {
  std::string t = trimmed_lower(text);
  if (t == "light" || t == "dark" || t == "device") return t;
  return "device";
}

std::string normalize_language(std::string_view text) {
  std::string t = trimmed_lower(text);
  // The test is a bare prefix, so "zh", "zh_TW" and "ZH-Hant" all become "zh-CN"; any other text,
  // the empty one included, becomes "en".
  if (t.size() >= 2 && t.starts_with("zh")) return "zh-CN";
  return "en";
}

// The comparison ignores case, but the result keeps its capital E, so "QUICKENTRY" becomes
// "quickEntry".
std::string normalize_thread_list_mode(std::string_view text) {
  return trimmed_lower(text) == "quickentry" ? "quickEntry" : "panel";
}

Result<std::string> resolve_theme(shell::App& app) {
  auto store = open_store(app);
  if (!store) return std::unexpected(store.error());
  if (auto stored = text_member(*store, kTheme)) {
    std::string normal = normalize_theme(*stored);
    // Apart from outer white space, only the normal spelling is accepted: "dark " is honoured,
    // while "Dark" differs from its normal form "dark" and falls through to "device".
    if (normal == base::text::trim(*stored)) return normal;
  }
  return std::string("device");
}

Result<void> write_theme(shell::App& app, std::string_view theme) {
  auto store = open_store(app);
  if (!store) return std::unexpected(store.error());
  // An unknown theme is saved as "device" rather than refused, so the caller gets no error for it.
  return save_changes(*store, {{std::string(kTheme), json_text(normalize_theme(theme))}});
}

Result<std::string> resolve_language(shell::App& app) {
  auto store = open_store(app);
  if (!store) return std::unexpected(store.error());
  if (auto stored = text_member(*store, kLanguage)) {
    std::string normal = normalize_language(*stored);
    // A stored "zh" normalizes to "zh-CN", which differs from it, so it is passed over and the
    // system locale decides. The same goes for a stored "fr": it would normalize to "en", and the
    // comparison keeps that from counting as a choice of English.
    if (normal == base::text::trim(*stored)) return normal;
  }
  // Consulted only when no usable choice is stored: a locale of "zh_CN" gives "zh-CN" and "de_DE"
  // gives "en".
  std::string locale = app.os_info().locale;
  if (locale.empty()) return std::string("en");
  return normalize_language(locale);
}

Result<void> write_language(shell::App& app, std::string_view language) {
  auto store = open_store(app);
  if (!store) return std::unexpected(store.error());
  return save_changes(*store, {{std::string(kLanguage), json_text(normalize_language(language))}});
}

Result<std::string> resolve_thread_list_mode(shell::App& app) {
  auto store = open_store(app);
  if (!store) return std::unexpected(store.error());
  // Unlike theme and language, a stored text is normalized without being compared, so a different
  // case is honoured and an unknown mode means "panel".
  if (auto stored = text_member(*store, kThreadListMode)) return normalize_thread_list_mode(*stored);
  return std::string("panel");
}

Result<void> write_thread_list_mode(shell::App& app, std::string_view mode) {
  auto store = open_store(app);
  if (!store) return std::unexpected(store.error());
  return save_changes(*store,
                      {{std::string(kThreadListMode), json_text(normalize_thread_list_mode(mode))}});
}

Result<CustomServerSetting> resolve_custom_homeserver(shell::App& app) {
  auto store = open_store(app);
  if (!store) return std::unexpected(store.error());
  CustomServerSetting out;
  // Flag and server are read independently, so the result can be enabled with an empty server, and
  // a disabled setting still carries its text.
  out.enabled = bool_member(*store, kCustomHomeserverEnabled, false);
  out.server = std::string(base::text::trim(text_member(*store, kCustomHomeserver).value_or("")));
  return out;
}

Result<void> write_custom_homeserver(shell::App& app, bool enabled, std::string_view server) {
  auto store = open_store(app);
  if (!store) return std::unexpected(store.error());
  // The server is trimmed but not validated, and it is saved even when disabled, so the caller has
  // to pass the text it wants kept.
  return save_changes(*store, {{std::string(kCustomHomeserverEnabled), json_bool(enabled)},
                               {std::string(kCustomHomeserver),
                                json_text(base::text::trim(server))}});
}

Result<CustomServerSetting> resolve_custom_meeting_server(shell::App& app) {
  auto store = open_store(app);
  if (!store) return std::unexpected(store.error());
  CustomServerSetting out;
  out.enabled = bool_member(*store, kCustomMeetingServerEnabled, false);
  out.server =
      std::string(base::text::trim(text_member(*store, kCustomMeetingServer).value_or("")));
  return out;
}

Result<void> write_custom_meeting_server(shell::App& app, bool enabled, std::string_view server) {
  auto store = open_store(app);
  if (!store) return std::unexpected(store.error());
  // When the setting is switched off, the server argument is ignored and the text already stored
  // is written back, so a later read still finds the last server.
  std::string to_store = text_member(*store, kCustomMeetingServer).value_or("");
  if (enabled) {
    // An enabled setting is checked in full before anything is saved; a refusal leaves both stored
    // keys as they were.
    std::string_view given = base::text::trim(server);
    if (given.empty()) {
      return std::unexpected(
          CoreError::invalid_argument("custom Meeting server is required when enabled"));
    }
    auto url = base::url::Url::parse(given);
    if (!url) {
      return std::unexpected(CoreError::invalid_argument("custom Meeting server URL: " +
                                                         std::string(url.error().message())));
    }
    std::string_view path = url->pathname();
    // Only a scheme, a host and a port may be given. Credentials, a query, a fragment or a path
    // other than "/" is refused, since the origin stored below has no place for them.
    if (url->scheme() != "https" || !url->has_host() || url->hostname().empty() ||
        url->has_credentials() || !(path.empty() || path == "/") || url->query() ||
        url->fragment()) {
      return std::unexpected(
          CoreError::invalid_argument("custom Meeting server must be an HTTPS origin"));
    }
    // The serialized origin is stored instead of the typed text, so a single trailing slash, for
    // instance, does not end up in the setting.
    to_store = url->origin().serialize();
  }
  return save_changes(*store, {{std::string(kCustomMeetingServerEnabled), json_bool(enabled)},
                               {std::string(kCustomMeetingServer), json_text(to_store)}});
}

Result<CustomMinutesServerSetting> resolve_custom_minutes_server(shell::App& app) {
  auto store = open_store(app);
  if (!store) return std::unexpected(store.error());
  // A readable plain key settles the matter even when it is disabled; the two backend keys are
  // then not consulted.
  if (auto main = stored_custom_minutes_server(**store, kCustomMinutesServer)) return *main;
  auto w = stored_custom_minutes_server(**store, kCustomMinutesServerWexel);
  auto t = stored_custom_minutes_server(**store, kCustomMinutesServerTovra);
  if (!w && !t) return CustomMinutesServerSetting{};
  if (!w) return *t;
  if (!t) return *w;
  // Two enabled entries count only if they name the same server, compared as exact text. With two
  // different servers there is no single answer, so the default setting is returned.
  if (w->enabled && t->enabled) {
    if (w->server == t->server) return *w;
    return CustomMinutesServerSetting{};
  }
  // If just one entry is enabled, that one wins whichever key it came from. With both disabled the
  // first one read is returned, and its server text is kept while the other's is dropped.
  if (t->enabled) return *t;
  return *w;
}

Result<void> write_custom_minutes_server(shell::App& app, const CustomMinutesServerSetting& s) {
  auto store = open_store(app);
  if (!store) return std::unexpected(store.error());
  // The text must stay readable by the StoredMinutesServer codec, which needs both fields. The
  // server goes through json_text because it is free text.
  std::string json = "{\"enabled\":" + json_bool(s.enabled) + ",\"server\":" + json_text(s.server) +
                     "}";
  return save_changes(*store, {{std::string(kCustomMinutesServer), std::move(json)}});
}

Result<MinutesBackendOverrides> minutes_backend_overrides_for_mode(shell::App& app,
                                                                   bool dev_mode) {
  // The setting is read before the mode is tested, so a store failure is reported even when the
  // mode is off.
  auto setting = resolve_custom_minutes_server(app);
  if (!setting) return std::unexpected(setting.error());
  MinutesBackendOverrides out;
  if (!dev_mode || !setting->enabled) return out;
  // One custom server stands in for both backends, so the same origin is entered under both names.
  // A server that cannot be normalized leaves the map empty, the same result as a disabled
  // setting, and raises no error.
  if (auto origin = matrix_core::normalize_minutes_origin(setting->server)) {
    out.emplace("wexel", *origin);
    out.emplace("tovra", *origin);
  }
  return out;
}

// Each of the two steps opens the store for itself, and a failure in either is returned instead of
// an empty map.
Result<MinutesBackendOverrides> minutes_backend_overrides(shell::App& app) {
  auto dev = resolve_dev_mode(app);
  if (!dev) return std::unexpected(dev.error());
  return minutes_backend_overrides_for_mode(app, *dev);
}

Result<std::optional<std::string>> read_native_login_organization(shell::App& app) {
  auto store = open_store(app);
  if (!store) return std::unexpected(store.error());
  auto stored = text_member(*store, kNativeLoginOrganization);
  if (!stored) return std::optional<std::string>();
  // The stored text passes through the same organization_identifier as a newly remembered one, so
  // a value edited by hand is held to the same form.
  return matrix_core::accounts::organization_identifier(*stored);
}

Result<std::string> resolve_pen_hotspot_password(shell::App& app) {
  auto store = open_store(app);
  if (!store) return std::unexpected(store.error());
  auto stored = text_member(*store, kPenHotspotPassword);
  // A usable password is exactly nine ASCII digits and stays text, so leading zeros survive. Eight
  // digits, or nine characters with a space or letter among them, select the default without an
  // error.
  if (!stored || stored->size() != 9 ||
      !std::ranges::all_of(*stored, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::string(kDefaultPenHotspotPassword);
  }
  return *stored;
}

Result<std::string> resolve_pen_tcp_endpoint(shell::App& app) {
  auto store = open_store(app);
  if (!store) return std::unexpected(store.error());
  // The text as stored; one that is no socket address fails the connection that parses it.
  auto stored = text_member(*store, kPenTcpEndpoint);
  if (!stored) return std::string(kDefaultPenTcpEndpoint);
  return *stored;
}

// Returns nothing and drops store failures, so the caller cannot learn whether the organization
// was saved. Keep leaves before the store is even opened.
void persist_remembered_organization(shell::App& app, const RememberedOrganizationUpdate& update) {
  if (std::holds_alternative<Keep>(update)) return;
  // Stays empty unless the update is a Remember whose text organization_identifier accepts. A
  // rejected text is therefore handled below just like an update that names no organization.
  std::optional<std::string> value;
  if (auto* remember = std::get_if<Remember>(&update)) {
    value = matrix_core::accounts::organization_identifier(remember->organization);
  }
  auto store = open_store(app);
  if (!store) return;
  const std::string key(kNativeLoginOrganization);
  // Reads with member and not text_member, because the steps below treat an absent value and one
  // that is not a string differently. A text that is not valid JSON counts as absent here.
  auto current = member(*store, kNativeLoginOrganization);
  if (!current) {
    if (value) (void)save_changes(*store, {{key, json_text(*value)}});
    return;
  }
  if (current->is_string()) {
    // With no organization to keep, the key is handed to the store without a value. A text equal
    // to the stored one causes no write at all.
    if (!value) {
      (void)save_changes(*store, {{key, std::nullopt}});
    } else if (*value != *current->as_string()) {
      (void)save_changes(*store, {{key, json_text(*value)}});
    }
    return;
  }
  // A stored value that is not a string is overwritten by a new organization but otherwise left
  // alone.
  if (value) (void)save_changes(*store, {{key, json_text(*value)}});
}

Result<void> write_minutes_app_reminder_settings(shell::App& app, std::string_view account_id,
                                                 const base::json::Value& settings) {
  // Without an account there is no key to save under, so the call reports success and touches
  // nothing, whatever the settings contain.
  if (account_id.empty()) return {};
  auto store = open_store(app);
  if (!store) return std::unexpected(store.error());
  // An array, string or null is refused before the update, so whatever was saved earlier for this
  // account remains.
  if (!settings.is_object()) {
    return std::unexpected(CoreError::storage(
        "encode minutes app reminder settings: the settings are not a JSON object"));
  }
  // Each account has a key of its own, such as "minutesAppReminderSettings:a1" for the account
  // "a1", so saving one leaves the others untouched. The settings given replace the whole earlier
  // object; nothing is merged.
  std::string key = std::string(kMinutesAppReminderSettings) + ":" + std::string(account_id);
  return save_changes(*store, {{std::move(key), settings.to_string()}});
}

}  // namespace app::settings
