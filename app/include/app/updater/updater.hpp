#pragma once
// The updater: one shared manager owning the published `UpdaterState` and the package held in
// memory between a check and an install, and the flows that drive it: the check (find, download
// and verify a newer release), the apply (install it and restart into it), and the automatic
// check (5 seconds after start, then every 4 hours while automatic updates are on). Every change
// of the state is announced as "app:update-state-changed".

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/context/config.hpp"
#include "app/ipc_codecs/shell_payloads.hpp"
#include "app/updater/minisign.hpp"
#include "app/updater/package.hpp"
#include "base/http/client.hpp"
#include "base/runtime/clock.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/error/core_error.hpp"
#include "shell/api/app.hpp"

namespace app::updater {

using UpdaterState = ipc::UpdateState;
using matrix_core::CoreError;

// What the updater is built from: the feed's endpoints (each with "{{target}}", "{{arch}}" and
// "{{current_version}}"), the public key packages are verified with, this build's version, and
// the executable an install replaces.
struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string public_key;
  std::string target = "linux";
  std::string arch = "x86_64";
  std::string current_version;
  std::filesystem::path executable;
};

// Builds the configuration from the application's: its updater endpoints and key, the running
// version and the executable behind /proc/self/exe.
UpdaterConfig updater_config_from(const AppConfig& config, std::string arch,
                                  std::filesystem::path executable);

// Why a check found no release: the feed's answer could not be used (an error status included),
// or no update server answered at all (refused, dropped, timed out).
struct CheckFailure {
  std::string message;
  bool unreachable = false;
};

// What a check's failure says to the user: "check for update: {}" with the cause, whether or not
// an update server answered.
std::string check_failure_text(const CheckFailure& failure);

// The feed, the package download and the install, as one component.
class Updater {
 public:
  // Fails for a key that does not parse or an endpoint that is not https: "prepare updater: {}"
  // is the caller's prefix.
  static std::expected<Updater, std::string> build(UpdaterConfig config,
                                                   std::shared_ptr<base::http::Client> client,
                                                   bool any_version = false);

  // The release the feed offers, when it is an update (newer than the running version, or any
  // version with `any_version`).
  base::Task<std::expected<std::optional<Release>, CheckFailure>> check() const;
  // The package, verified against the release's signature before it is returned. `on_chunk`
  // gets each chunk's length and the size the server announced.
  using ChunkCallback = std::function<void(std::uint64_t, std::optional<std::uint64_t>)>;
  base::Task<std::expected<std::string, std::string>> download(const Release& release,
                                                               ChunkCallback on_chunk) const;
  std::expected<void, std::string> install(std::string_view package) const;

  const UpdaterConfig& config() const { return config_; }

 private:
  Updater() = default;
  UpdaterConfig config_;
  MinisignPublicKey key_;
  std::shared_ptr<base::http::Client> client_;
  bool any_version_ = false;
};

class UpdaterManager {
 public:
  explicit UpdaterManager(bool auto_update);

  UpdaterState state() const;
  // The gate of every flow: false (nothing changes) while a check or download runs.
  bool begin_check(shell::App& app);
  void prepare_update(shell::App& app, const std::string& version,
                      const std::optional<std::string>& body);
  void finish_with_error(shell::App& app, const CoreError& error);
  void finish_without_update(shell::App& app);
  bool cached_version_matches(const std::string& version) const;
  std::expected<UpdaterState, CoreError> set_auto_update(shell::App& app, bool enabled);
  static void publish_state(shell::App& app, const UpdaterState& state);

  // The flows' steps on the state.
  void download_started(shell::App& app);
  void chunk_received(shell::App& app, std::uint64_t length, std::optional<std::uint64_t> total);
  void found_cached(shell::App& app, const std::string& version,
                    const std::optional<std::string>& body);
  void downloaded(shell::App& app, Release release, std::string package);
  void installed(shell::App& app);
  // Apply flow: takes the held package out when it is `version`'s.
  std::optional<std::string> take_for_apply(shell::App& app, const std::string& version,
                                            const std::optional<std::string>& body);
  void hold_again(shell::App& app, Release release, std::string package);

 private:
  template <class F>
  void change(shell::App& app, F&& f);

  struct Held {
    Release release;
    std::string package;
  };
  mutable std::mutex mutex_;
  UpdaterState state_;
  std::optional<Held> held_;
};

// What the flows need besides the manager.
struct UpdaterEnvironment {
  UpdaterConfig config;
  std::shared_ptr<base::http::Client> client;
  // After a successful install: schedules the start of the new executable and exits.
  std::function<void()> restart;
};

// The check flow; failures end up in the state's `error`, never as an error.
base::Task<UpdaterState> check_and_download_update(shell::App& app,
                                                   std::shared_ptr<UpdaterManager> manager,
                                                   std::shared_ptr<UpdaterEnvironment> env);
// The apply flow; with a version, that version from the test channel.
base::Task<std::expected<void, CoreError>> apply_update(shell::App& app,
                                                        std::shared_ptr<UpdaterManager> manager,
                                                        std::shared_ptr<UpdaterEnvironment> env,
                                                        std::optional<std::string> version);
// The test channel's root: from the first endpoint containing "/messenger/test/update/".
std::optional<std::string> test_channel_root(const std::vector<std::string>& endpoints);

// The automatic check, forever; `clock` paces it.
base::Task<void> run_auto_check(shell::App& app, std::shared_ptr<UpdaterManager> manager,
                                std::shared_ptr<UpdaterEnvironment> env, base::Clock& clock);

inline constexpr std::chrono::seconds kFirstAutoCheck{5};
inline constexpr std::chrono::seconds kAutoCheckPeriod{4 * 60 * 60};

}  // namespace app::updater
