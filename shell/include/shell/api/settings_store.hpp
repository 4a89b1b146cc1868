#pragma once
// The key-value settings store: one JSON object in one file, keys mapped to JSON values kept as
// text. Changes are saved after a short debounce or at once with `save()`; every write goes to
// a temporary file that is flushed and renamed over the store (mode 0600).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/api/result.hpp"
#include "shell/api/scheduler.hpp"

namespace shell {

class SettingsStore : public std::enable_shared_from_this<SettingsStore> {
 public:
  using Listener = std::function<void(const std::string& key, const std::optional<std::string>&)>;

  // Opens the store at `file`; a missing file is an empty store. A file that is not a JSON
  // object is moved aside to "<file>.corrupt" (so nothing is lost) and the store starts empty.
  // Fails only when the file exists but cannot be read: "open settings store: {cause}".
  static Result<std::shared_ptr<SettingsStore>> open(
      std::filesystem::path file, Scheduler* scheduler,
      std::chrono::milliseconds debounce = std::chrono::milliseconds(100));

  // The one store of `file` for the life of the process: opened (as `open` does) by the first
  // call, the same object for every later call with the same path. A failed opening is not
  // remembered, so the next call tries again.
  static Result<std::shared_ptr<SettingsStore>> shared(std::filesystem::path file,
                                                       Scheduler* scheduler);

  std::optional<std::string> get(const std::string& key) const;
  // `json` must be one JSON value: "set settings key {key}: value is not valid JSON".
  Result<void> set(const std::string& key, std::string json);
  bool remove(const std::string& key);
  void clear();
  std::vector<std::string> keys() const;
  std::map<std::string, std::string> entries() const;
  bool has(const std::string& key) const { return get(key).has_value(); }

  // Writes the store now: "save settings store: {cause}".
  Result<void> save();

  // One key's new value (JSON text) or its removal (nothing).
  struct Change {
    std::string key;
    std::optional<std::string> json;
  };
  // Applies `changes` and saves them at once. When the save fails, every key changed here that
  // still holds the value given to it goes back to what it held before, so memory stays what
  // the file says, and the save's error is returned. A value that is not valid JSON fails first,
  // with nothing changed. Updates are serialised with each other.
  Result<void> update(std::vector<Change> changes);
  bool dirty() const;
  bool recovered_from_corrupt_file() const { return recovered_; }
  const std::filesystem::path& path() const { return file_; }

  std::uint64_t on_change(Listener listener);
  void remove_listener(std::uint64_t id);

  SettingsStore(std::filesystem::path file, Scheduler* scheduler,
                std::chrono::milliseconds debounce);

 private:
  void changed(const std::string& key, const std::optional<std::string>& value);

  std::filesystem::path file_;
  Scheduler* scheduler_;
  std::chrono::milliseconds debounce_;
  bool recovered_ = false;

  mutable std::mutex mutex_;
  std::map<std::string, std::string> values_;
  std::uint64_t revision_ = 0;
  std::uint64_t saved_revision_ = 0;
  bool save_scheduled_ = false;
  std::map<std::uint64_t, Listener> listeners_;
  std::uint64_t next_listener_ = 1;
  std::mutex write_mutex_;
  std::mutex update_mutex_;
};

}  // namespace shell
