/*
 * Polls the settings file for edits made outside the running application and brings them into the
 * open settings store. A detached task compares the file's time and size with those of the
 * previous round, and on a difference the file is parsed and compared with the store key by key.
 * The differences go to the store in one update, and a change to the custom homeserver keys is
 * also announced as an event. An unreadable file, or a store with unsaved changes, leaves the
 * store as it was.
 */
#include "app/signin/settings_file_watch.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/commands/settings/settings_contract.hpp"
#include "app/events/events.hpp"
#include "app/settings/settings.hpp"
#include "base/fs/fs.hpp"
#include "base/json/codec.hpp"
#include "base/json/value.hpp"
#include "base/log/log.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/time.hpp"

namespace app::signin {
namespace {

constexpr std::string_view kTarget = "app::settings";

// The same JSON value written either way.
std::optional<std::string> canonical(std::string_view text) {
  auto value = base::json::parse(text);
  if (!value) return std::nullopt;
  return value->to_string();
}

struct Stamp {
  std::filesystem::file_time_type written{};
  std::uintmax_t size = 0;
  bool exists = false;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};

// A failure at either step gives the default stamp, so a file that vanishes between the two calls
// equals a missing one.
Stamp stamp_of(const std::filesystem::path& file) {
  std::error_code error;
  Stamp out;
  out.written = std::filesystem::last_write_time(file, error);
  if (error) return {};
  out.size = std::filesystem::file_size(file, error);
  if (error) return {};
  out.exists = true;
  return out;
}

base::Task<void> poll(shell::App* app) {
  std::optional<Stamp> seen;
  for (;;) {
    if (auto store = settings::open_store(*app)) {
      Stamp now = stamp_of((*store)->path());
      // The first round only records the stamp. A save by the application also moves it, but the
      // comparison then finds nothing to change.
      if (seen && now != *seen) take_up_settings_file(*app);
      seen = now;
    }
    co_await base::sleep(kSettingsFilePoll);
  }
}

}  // namespace

std::vector<std::string> take_up_settings_file(shell::App& app) {
  auto store = settings::open_store(app);
  if (!store || (*store)->dirty()) return {};
  const auto& file = (*store)->path();
  std::error_code error;
  // Checked before reading, so an oversized file is never loaded; a size equal to the limit still
  // passes.
  const auto size = std::filesystem::file_size(file, error);
  if (error || size > kMaxSettingsFile) return {};
  auto text = base::fs::read_file(file);
  if (!text) return {};
  auto document = base::json::parse(*text);
  if (!document || !document->as_object()) return {};

  std::vector<std::string> changed;
  std::vector<std::string> in_file;
  std::vector<shell::SettingsStore::Change> changes;
  for (const auto& member : *document->as_object()) {
    std::string key(member.key.view());
    in_file.push_back(key);
    std::string value = member.value.to_string();
    auto held = (*store)->get(key);
    // Held text that does not parse gives nullopt, which equals no value, so the file's value
    // replaces it.
    if (held && canonical(*held) == value) continue;
    changed.push_back(key);
    changes.push_back({std::move(key), std::move(value)});
  }
  // Keys missing from the file are dropped: with a=1 and b=2 held and only a=1 in the file, just b
  // is reported, with nullopt as its value.
  for (const auto& key : (*store)->keys()) {
    if (std::ranges::find(in_file, key) != in_file.end()) continue;
    changed.push_back(key);
    changes.push_back({key, std::nullopt});
  }
  if (changes.empty()) return changed;
  // Saved at once: memory and file agree again, and nothing waits to be written over the file.
  if (auto saved = (*store)->update(std::move(changes)); !saved) {
    base::log::warn(kTarget, "failed to take up the changed settings file",
                    {{"error", saved.error().message}});
    return {};
  }
  if (changed.empty()) return changed;
  base::log::info(kTarget, "settings file changed; taken up",
                  {{"keys", std::to_string(changed.size())}});
  const bool homeserver = std::ranges::any_of(changed, [](const std::string& key) {
    return key == "customHomeserverEnabled" || key == "customHomeserver";
  });
  if (homeserver) {
    // Resolved after the update, so the event carries the new values, once even if both keys
    // changed.
    if (auto setting = settings::resolve_custom_homeserver(app)) {
      (void)app.emit(events::kCustomHomeserverChanged,
                     base::json::to_json(commands::settings_contract::CustomHomeserver{
                         setting->enabled, setting->server}));
    }
  }
  return changed;
}

void watch_settings_file(shell::App& app) {
  auto runtime = app.state<base::Runtime>();
  if (!runtime) return;
  // The loop has no exit and keeps a plain pointer, so the app must outlive the task.
  base::spawn(*runtime, poll(&app)).detach();
}

}  // namespace app::signin
