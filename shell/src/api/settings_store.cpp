/*
 * Keeps settings as a map from key to JSON text, backed by one JSON object file. Changes go into
 * memory first and raise revision_; changed() then tells the listeners and, given a scheduler,
 * queues a deferred save. save() writes a snapshot and records its revision, so dirty() is a
 * comparison of two numbers. mutex_ guards the memory state, write_mutex_ orders the file writes,
 * and update_mutex_ runs batch updates one after another.
 */
#include "shell/api/settings_store.hpp"

#include <fstream>
#include <sstream>

#include "base/fs/fs.hpp"
#include "base/json/value.hpp"
#include "base/json/write.hpp"

namespace shell {

SettingsStore::SettingsStore(std::filesystem::path file, Scheduler* scheduler,
                             std::chrono::milliseconds debounce)
    : file_(std::move(file)), scheduler_(scheduler), debounce_(debounce) {}

Result<std::shared_ptr<SettingsStore>> SettingsStore::open(std::filesystem::path file,
                                                           Scheduler* scheduler,
                                                           std::chrono::milliseconds debounce) {
  auto store = std::make_shared<SettingsStore>(file, scheduler, debounce);
  std::error_code ec;
  // A missing file is no error: the store starts empty and the first save creates the file.
  if (!std::filesystem::exists(file, ec)) {
    if (ec) return fail("open settings store: " + ec.message());
    return store;
  }
  if (!std::filesystem::is_regular_file(file, ec)) {
    return fail("open settings store: " + file.string() + " is not a regular file");
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("open settings store: cannot read " + file.string());
  std::stringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return fail("open settings store: cannot read " + file.string());
  std::string text = buffer.str();
  auto parsed = base::json::parse(text);
  // Valid JSON of another shape, such as [1,2], also gives no members and is set aside like broken
  // text.
  const base::json::Object* members = parsed ? parsed->as_object() : nullptr;
  if (!members) {
    // Keep the unreadable file for the user instead of overwriting it on the next save.
    std::filesystem::path aside = file;
    aside += ".corrupt";
    std::filesystem::rename(file, aside, ec);
    if (ec) return fail("open settings store: " + file.string() + " is not a JSON object");
    store->recovered_ = true;
    return store;
  }
  // Values stay serialised, so a string setting keeps its quotes in memory.
  for (const auto& [key, value] : *members) store->values_[key] = value.to_string();
  return store;
}

Result<std::shared_ptr<SettingsStore>> SettingsStore::shared(std::filesystem::path file,
                                                             Scheduler* scheduler) {
  // Stores are never dropped: each lives as long as the process, as readers expect.
  static std::mutex mutex;
  static std::map<std::filesystem::path, std::shared_ptr<SettingsStore>> stores;
  // Normalising lets "a/./s.json" and "a/s.json" share one store; symbolic links are not resolved.
  std::filesystem::path key = file.lexically_normal();
  std::lock_guard lock(mutex);
  if (auto it = stores.find(key); it != stores.end()) return it->second;
  // The lock is held while opening, so two first callers cannot create two stores for one file. A
  // failed open is not remembered, and the next call tries again.
  auto opened = open(std::move(file), scheduler);
  if (!opened) return opened;
  stores.emplace(std::move(key), *opened);
  return opened;
}

std::optional<std::string> SettingsStore::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

Result<void> SettingsStore::set(const std::string& key, std::string value) {
  if (!base::json::parse(value)) {
    return fail("set settings key " + key + ": value is not valid JSON");
  }
  {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    // Setting the same text again wakes no listener and queues no save. The comparison is textual,
    // so 1 and 1.0 count as different.
    if (it != values_.end() && it->second == value) return {};
    values_[key] = value;
    ++revision_;
  }
  changed(key, value);
  return {};
}

bool SettingsStore::remove(const std::string& key) {
  {
    std::lock_guard lock(mutex_);
    if (values_.erase(key) == 0) return false;
    ++revision_;
  }
  changed(key, std::nullopt);
  return true;
}

void SettingsStore::clear() {
  std::vector<std::string> removed;
  {
    std::lock_guard lock(mutex_);
    for (auto& [k, v] : values_) removed.push_back(k);
    if (removed.empty()) return;
    values_.clear();
    ++revision_;
  }
  // Listeners run after the lock is released and hear one removal per key, though the whole clear
  // is one revision.
  for (auto& key : removed) changed(key, std::nullopt);
}

std::vector<std::string> SettingsStore::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto& [k, v] : values_) out.push_back(k);
  return out;
}

std::map<std::string, std::string> SettingsStore::entries() const {
  std::lock_guard lock(mutex_);
  return values_;
}

bool SettingsStore::dirty() const {
  std::lock_guard lock(mutex_);
  return revision_ != saved_revision_;
}

Result<void> SettingsStore::save() {
  // One writer at a time, so an older snapshot never lands after a newer one.
  std::lock_guard write_lock(write_mutex_);
  std::string text;
  std::uint64_t revision = 0;
  {
    std::lock_guard lock(mutex_);
    // The revision is read under the same lock as the values. If revision 5 is being written while
    // a set() makes it 6, saved_revision_ becomes 5 and the store stays dirty.
    revision = revision_;
    text.push_back('{');
    bool first = true;
    for (auto& [k, v] : values_) {
      text += first ? "\n  " : ",\n  ";
      first = false;
      base::json::write_string(text, k);
      text += ": ";
      // The value is already JSON text and goes in without quoting; set() and update() have
      // checked that it parses.
      text += v;
    }
    text += first ? "}\n" : "\n}\n";
  }
  auto written = base::fs::write_atomic(file_, text);
  if (!written) return fail("save settings store: " + written.error().message);
  std::lock_guard lock(mutex_);
  if (revision > saved_revision_) saved_revision_ = revision;
  return {};
}

// Applies a batch as one revision and saves at once instead of waiting for the deferred save. All
// values are checked before the first is stored, so one bad value leaves the store untouched.
Result<void> SettingsStore::update(std::vector<Change> changes) {
  for (const auto& c : changes) {
    if (c.json && !base::json::parse(*c.json)) {
      return fail("set settings key " + c.key + ": value is not valid JSON");
    }
  }
  // Held through the listeners, the save and the rollback, so another update() cannot mix with
  // this one.
  std::lock_guard update_lock(update_mutex_);
  std::vector<Change> before;
  std::vector<Change> applied;
  {
    std::lock_guard lock(mutex_);
    for (auto& c : changes) {
      auto it = values_.find(c.key);
      std::optional<std::string> old =
          it == values_.end() ? std::nullopt : std::optional<std::string>(it->second);
      // Also skips the removal of a key that is absent, as both sides are then empty.
      if (old == c.json) continue;
      // before and applied grow together: the same index holds the old and the new value of one
      // change.
      before.push_back({c.key, std::move(old)});
      if (c.json) {
        values_[c.key] = *c.json;
      } else {
        values_.erase(c.key);
      }
      applied.push_back(std::move(c));
    }
    if (!applied.empty()) ++revision_;
  }
  for (const auto& c : applied) changed(c.key, c.json);
  auto saved = save();
  if (saved) return {};
  std::vector<Change> reverted;
  {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < applied.size(); ++i) {
      auto it = values_.find(applied[i].key);
      std::optional<std::string> now =
          it == values_.end() ? std::nullopt : std::optional<std::string>(it->second);
      // A value someone else set meanwhile is theirs to keep.
      if (now != applied[i].json) continue;
      if (before[i].json) {
        values_[before[i].key] = *before[i].json;
      } else {
        values_.erase(before[i].key);
      }
      reverted.push_back(before[i]);
    }
    if (!reverted.empty()) ++revision_;
  }
  // Listeners have already heard the new values, so the rollback is announced to them as well.
  for (const auto& c : reverted) changed(c.key, c.json);
  return saved;
}

std::uint64_t SettingsStore::on_change(Listener listener) {
  std::lock_guard lock(mutex_);
  auto id = next_listener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void SettingsStore::remove_listener(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

// Call this without holding mutex_, which it takes itself. Listeners are copied and run unlocked,
// so they may read the store or remove themselves.
void SettingsStore::changed(const std::string& key, const std::optional<std::string>& value) {
  std::vector<Listener> listeners;
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, l] : listeners_) listeners.push_back(l);
    // One pending job covers all changes until it fires; later changes do not push it back.
    if (scheduler_ && !save_scheduled_) {
      save_scheduled_ = true;
      schedule = true;
    }
  }
  for (auto& l : listeners) l(key, value);
  if (schedule) {
    // A weak pointer keeps the queued job from extending the life of the store.
    std::weak_ptr<SettingsStore> weak = weak_from_this();
    scheduler_->schedule(debounce_, [weak] {
      auto self = weak.lock();
      if (!self) return;
      {
        std::lock_guard lock(self->mutex_);
        // Cleared before saving, so a change that arrives during the write queues another save.
        self->save_scheduled_ = false;
      }
      // A failed deferred save leaves the store dirty; the next change or save() retries.
      (void)self->save();
    });
  }
}

}  // namespace shell
