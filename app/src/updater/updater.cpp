/*
 * Finds, downloads, verifies and installs application updates, and publishes their progress as
 * state events. Updater does the network and signature work and keeps no progress of its own,
 * while UpdaterManager guards the shared state and one held package with a mutex.
 * check_and_download_update() leaves a verified package held; apply_update() installs that package
 * if its version still matches the offered one, or else downloads afresh, and then calls the
 * restart hook. Both must first win begin_check(), which keeps them from starting while a check or
 * download is marked as running. run_auto_check() repeats the first of them on a timer.
 */
#include "app/updater/updater.hpp"

#include <charconv>
#include <limits>

#include "app/events/events.hpp"
#include "app/settings/settings.hpp"
#include "app/settings/ui_texts.hpp"
#include "base/json/codec.hpp"
#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "base/text/text.hpp"
#include "base/url/url.hpp"

namespace app::updater {
namespace {

constexpr std::string_view kTarget = "app::updater";
constexpr std::string_view kTestMarker = "/messenger/test/update/";

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// expanded again. The pattern must not be empty, because an empty one matches at every position
// and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

std::optional<std::uint64_t> content_length(const base::http::Headers& headers) {
  auto value = headers.get("Content-Length");
  if (!value) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
  // The whole value has to be one number that fits 64 bits: "120" gives 120, while "120x", an
  // empty value or an overflow gives nothing. The result only feeds the progress display, so an
  // unreadable length does not fail the download.
  if (ec != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return n;
}

CoreError other(std::string text) { return CoreError::other(std::move(text)); }

std::string error_text(const CoreError& error) {
  return error.kind() == CoreError::Kind::Other ? error.text() : error.display();
}

// A failed check as the user is told of it: the cause, whether the update server answered or not.
base::Task<CoreError> check_failed(shell::App&, CheckFailure failure) {
  co_return other(check_failure_text(failure));
}

}  // namespace

std::string check_failure_text(const CheckFailure& failure) {
  return "check for update: " + failure.message;
}

// The target is not set here and keeps the value that UpdaterConfig starts with.
UpdaterConfig updater_config_from(const AppConfig& config, std::string arch,
                                  std::filesystem::path executable) {
  UpdaterConfig out;
  out.endpoints = config.plugins.updater_endpoints;
  out.public_key = config.plugins.updater_public_key;
  out.arch = std::move(arch);
  out.current_version = config.package.version;
  out.executable = std::move(executable);
  return out;
}

// Checks the whole configuration before an Updater exists, so a built one has a parsed key, at
// least one https endpoint and a running version that parses. check() relies on the last of these
// when it dereferences the parsed version. Endpoints are parsed here with their {{...}}
// placeholders still in place.
std::expected<Updater, std::string> Updater::build(UpdaterConfig config,
                                                   std::shared_ptr<base::http::Client> client,
                                                   bool any_version) {
  auto key = parse_minisign_public_key(config.public_key);
  if (!key) return std::unexpected("the updater's public key: " + key.error());
  if (config.endpoints.empty()) return std::unexpected(std::string("no update endpoint"));
  for (const auto& e : config.endpoints) {
    auto url = base::url::Url::parse(e);
    if (!url || url->scheme() != "https") {
      return std::unexpected("the update endpoint is not an https URL: " + e);
    }
  }
  if (!parse_semantic_version(config.current_version)) {
    return std::unexpected("the running version is not a version: " + config.current_version);
  }
  Updater u;
  u.config_ = std::move(config);
  u.key_ = *key;
  u.client_ = std::move(client);
  u.any_version_ = any_version;
  return u;
}

// Endpoints are tried in order, and only a transport error or an unsuccessful status moves on to
// the next. A 204, a readable release document or a malformed one ends the search at once. An
// empty optional means there is no update; an error carries the last failure seen.
base::Task<std::expected<std::optional<Release>, CheckFailure>> Updater::check() const {
  std::string last_error = "no update endpoint answered";
  bool answered = false;
  for (const auto& endpoint : config_.endpoints) {
    std::string url = endpoint;
    replace_all(url, "{{target}}", config_.target);
    replace_all(url, "{{arch}}", config_.arch);
    replace_all(url, "{{current_version}}", config_.current_version);
    auto request = base::http::Request::get(url);
    request.headers.set("Accept", "application/json");
    request.max_body_size = kMaxReleaseDocument;
    auto response = co_await client_->send(std::move(request));
    if (!response) {
      last_error = response.error().message();
      continue;
    }
    answered = true;
    if (response->status == 204) co_return std::optional<Release>();
    if (!response->is_success()) {
      last_error = "the update server answered " + std::to_string(response->status);
      continue;
    }
    auto release = parse_release(response->body, config_.target, config_.arch);
    if (!release) co_return std::unexpected(CheckFailure{release.error()});
    auto offered = parse_semantic_version(release->version);
    auto running = parse_semantic_version(config_.current_version);
    // An offer must be strictly newer: running 1.4.0, an offer of 1.4.0 or 1.3.9 counts as no
    // update and 1.4.1 is returned. With any_version_ set the comparison is skipped, so older
    // versions can be installed too.
    if (!any_version_ && compare_versions(*offered, *running) <= 0) {
      co_return std::optional<Release>();
    }
    co_return std::optional<Release>(std::move(*release));
  }
  // Reached only when no endpoint gave a final answer. The flag is true when not one server
  // replied, which tells a connection problem from a server that answered with an error status.
  co_return std::unexpected(
      CheckFailure{std::move(last_error), !answered && !config_.endpoints.empty()});
}

// Returns the package only after its signature has been verified over the complete bytes. The
// chunk callback runs before that, so reported progress says nothing about whether the package is
// accepted.
base::Task<std::expected<std::string, std::string>> Updater::download(
    const Release& release, ChunkCallback on_chunk) const {
  auto request = base::http::Request::get(release.url);
  request.headers.set("Accept", "application/octet-stream");
  request.follow_redirects = true;
  request.max_body_size = kMaxPackage;
  auto response = co_await client_->send_streaming(std::move(request));
  if (!response) co_return std::unexpected(response.error().message());
  if (response->status() < 200 || response->status() > 299) {
    co_return std::unexpected("the package server answered " + std::to_string(response->status()));
  }
  // Redirects are followed, so the scheme that counts is that of the final address. It is checked
  // before any of the body is read.
  if (!response->effective_url().starts_with("https://")) {
    co_return std::unexpected(std::string("the package was redirected away from https"));
  }
  std::optional<std::uint64_t> total = content_length(response->headers());
  std::string package;
  while (true) {
    auto chunk = co_await response->next_chunk();
    if (!chunk) co_return std::unexpected(chunk.error().message());
    if (!*chunk) break;
    // The limit is tested before the chunk is appended, so the buffer never grows past
    // kMaxPackage, even when the server sends no length or a wrong one.
    if (package.size() + (*chunk)->size() > kMaxPackage) {
      co_return std::unexpected(std::string("the package is too large"));
    }
    package += **chunk;
    if (on_chunk) on_chunk((*chunk)->size(), total);
  }
  if (auto verified = verify_minisign(key_, release.signature, package); !verified) {
    co_return std::unexpected("signature check failed: " + verified.error());
  }
  co_return package;
}

// The signature is checked in download(), so pass only bytes that it returned, either directly or
// by way of the manager's held package.
std::expected<void, std::string> Updater::install(std::string_view package) const {
  return install_package(config_.executable, package);
}

UpdaterManager::UpdaterManager(bool auto_update) {
  state_.enabled = true;
  state_.auto_update = auto_update;
}

UpdaterState UpdaterManager::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// Runs f on the state under the lock, then publishes a copy after the lock is released, so a
// listener that calls back into the manager does not find the mutex taken by this call. f itself
// runs with the mutex held and must not call the manager's locking methods.
template <class F>
void UpdaterManager::change(shell::App& app, F&& f) {
  UpdaterState copy;
  {
    std::lock_guard lock(mutex_);
    f(state_);
    copy = state_;
  }
  publish_state(app, copy);
}

void UpdaterManager::publish_state(shell::App& app, const UpdaterState& state) {
  (void)app.emit(events::kUpdateStateChanged, base::json::to_json(state));
}

// The test and the setting of checking happen under one lock, so of two simultaneous callers only
// one gets true. While checking or downloading stays set, later calls return false and change
// nothing. Clearing the old error here is what lets the later success paths leave that field
// alone.
bool UpdaterManager::begin_check(shell::App& app) {
  UpdaterState copy;
  {
    std::lock_guard lock(mutex_);
    if (state_.checking || state_.downloading) return false;
    state_.checking = true;
    state_.checked = false;
    state_.error.reset();
    state_.progress.reset();
    copy = state_;
  }
  publish_state(app, copy);
  return true;
}

void UpdaterManager::prepare_update(shell::App& app, const std::string& version,
                                    const std::optional<std::string>& body) {
  UpdaterState copy;
  {
    std::lock_guard lock(mutex_);
    // A package held from an earlier download is dropped together with update_downloaded, so the
    // flag does not go on describing the old package once a new version is announced.
    held_.reset();
    state_.checking = false;
    state_.checked = true;
    state_.update_available = true;
    state_.update_downloaded = false;
    state_.version = version;
    state_.body = body;
    state_.error.reset();
    state_.progress.reset();
    copy = state_;
  }
  publish_state(app, copy);
}

// Clears both busy flags, so a failure at any stage lets the next begin_check() succeed. The held
// package, version and update_available are left alone: a failed check does not throw away an
// update that was downloaded earlier.
void UpdaterManager::finish_with_error(shell::App& app, const CoreError& error) {
  change(app, [&](UpdaterState& s) {
    s.checking = false;
    s.checked = true;
    s.downloading = false;
    s.error = error_text(error);
    s.progress.reset();
  });
}

void UpdaterManager::finish_without_update(shell::App& app) {
  UpdaterState copy;
  {
    std::lock_guard lock(mutex_);
    held_.reset();
    state_.checking = false;
    state_.update_available = false;
    state_.update_downloaded = false;
    state_.downloading = false;
    state_.checked = true;
    state_.version.reset();
    state_.body.reset();
    state_.progress.reset();
    copy = state_;
  }
  publish_state(app, copy);
}

// Compares the version strings exactly, not by precedence, so two spellings of an equal version do
// not match and lead to a new download.
bool UpdaterManager::cached_version_matches(const std::string& version) const {
  std::lock_guard lock(mutex_);
  return held_ && held_->release.version == version;
}

std::expected<UpdaterState, CoreError> UpdaterManager::set_auto_update(shell::App& app,
                                                                       bool enabled) {
  // The setting is written first. If that fails, the state in memory keeps its old value and no
  // event is sent, so the two do not drift apart.
  if (auto written = settings::write_auto_update(app, enabled); !written) {
    return std::unexpected(written.error());
  }
  UpdaterState copy;
  change(app, [&](UpdaterState& s) {
    s.auto_update = enabled;
    // Copied inside the callback so the caller gets the state as this change left it, not one
    // altered by another thread afterwards.
    copy = s;
  });
  return copy;
}

void UpdaterManager::download_started(shell::App& app) {
  change(app, [](UpdaterState& s) {
    s.downloading = true;
    s.error.reset();
    s.progress = ipc::UpdateProgress{0, std::nullopt};
  });
}

void UpdaterManager::chunk_received(shell::App& app, std::uint64_t length,
                                    std::optional<std::uint64_t> total) {
  change(app, [&](UpdaterState& s) {
    std::uint64_t before = s.progress ? s.progress->downloaded : 0;
    std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // The sum stops at the maximum instead of wrapping. With before at max - 2 and a length of 5,
    // max - 5 is less than before, so the result is max; comparing before + length would already
    // have wrapped.
    s.progress = ipc::UpdateProgress{before > max - length ? max : before + length, total};
  });
}

// held_ is not touched, because the package in it is the one being announced and a later
// take_for_apply() needs it.
void UpdaterManager::found_cached(shell::App& app, const std::string& version,
                                  const std::optional<std::string>& body) {
  change(app, [&](UpdaterState& s) {
    s.checking = false;
    s.checked = true;
    s.update_available = true;
    s.update_downloaded = true;
    s.version = version;
    s.body = body;
    s.progress.reset();
  });
}

// The package and the update_downloaded flag are set under the same lock, so no reader sees the
// flag without the bytes behind it. The version and notes were already put into the state by
// prepare_update().
void UpdaterManager::downloaded(shell::App& app, Release release, std::string package) {
  UpdaterState copy;
  {
    std::lock_guard lock(mutex_);
    state_.update_downloaded = true;
    state_.downloading = false;
    state_.progress.reset();
    held_ = Held{std::move(release), std::move(package)};
    copy = state_;
  }
  publish_state(app, copy);
}

void UpdaterManager::installed(shell::App& app) {
  change(app, [](UpdaterState& s) {
    s.update_downloaded = true;
    s.downloading = false;
    s.progress.reset();
  });
}

// Moves the held package out if its version matches; otherwise returns nothing and the caller must
// download. held_ is emptied either way: a package for another version is dropped, and a matching
// one now belongs to the caller, who gives it back through hold_again() if the install fails.
std::optional<std::string> UpdaterManager::take_for_apply(shell::App& app,
                                                          const std::string& version,
                                                          const std::optional<std::string>& body) {
  std::optional<std::string> taken;
  UpdaterState copy;
  {
    std::lock_guard lock(mutex_);
    if (held_ && held_->release.version == version) {
      taken = std::move(held_->package);
      state_.update_downloaded = true;
    } else {
      state_.update_downloaded = false;
    }
    held_.reset();
    state_.update_available = true;
    state_.version = version;
    state_.body = body;
    copy = state_;
  }
  publish_state(app, copy);
  return taken;
}

void UpdaterManager::hold_again(shell::App& app, Release release, std::string package) {
  UpdaterState copy;
  {
    std::lock_guard lock(mutex_);
    held_ = Held{std::move(release), std::move(package)};
    state_.update_downloaded = true;
    copy = state_;
  }
  publish_state(app, copy);
}

namespace {

// Marks the download as started and turns each chunk into a state event. On failure downloading
// stays set, so the caller must see that finish_with_error() runs. The parameters are references
// used across suspension points, so they must outlive the task; the callers here await it at once.
base::Task<std::expected<std::string, CoreError>> download_with_progress(
    shell::App& app, UpdaterManager& manager, const Updater& updater, const Release& release) {
  manager.download_started(app);
  // A named callback (see "Coroutines and GCC 12" in docs/conventions.md).
  Updater::ChunkCallback on_chunk = [&app, &manager](std::uint64_t n,
                                                     std::optional<std::uint64_t> t) {
    manager.chunk_received(app, n, t);
  };
  auto bytes = co_await updater.download(release, std::move(on_chunk));
  if (!bytes) co_return std::unexpected(other("download update: " + bytes.error()));
  co_return std::move(*bytes);
}

// The package lives only in this coroutine and is not held by the manager, so after a failed
// install the next attempt downloads it again.
base::Task<std::expected<void, CoreError>> download_and_install(shell::App& app,
                                                                UpdaterManager& manager,
                                                                const Updater& updater,
                                                                const Release& release) {
  auto bytes = co_await download_with_progress(app, manager, updater, release);
  if (!bytes) co_return std::unexpected(bytes.error());
  if (auto r = updater.install(*bytes); !r) {
    co_return std::unexpected(other("install update: " + r.error()));
  }
  manager.installed(app);
  co_return std::expected<void, CoreError>();
}

// Without a version it takes what the regular endpoints offer, preferring the held package; with
// one it fetches exactly that address from the test channel. Errors are only returned here, and
// apply_update() writes them into the state.
base::Task<std::expected<void, CoreError>> apply_steps(shell::App& app, UpdaterManager& manager,
                                                       const UpdaterEnvironment& env,
                                                       const std::optional<std::string>& version) {
  if (!version) {
    auto updater = Updater::build(env.config, env.client);
    if (!updater) co_return std::unexpected(other("prepare updater: " + updater.error()));
    auto found = co_await updater->check();
    if (!found) {
      auto failed = check_failed(app, std::move(found.error()));
      CoreError error = co_await std::move(failed);
      co_return std::unexpected(std::move(error));
    }
    if (!*found) {
      // The stale version and package are cleared first; the error returned next is then added to
      // the state by apply_update().
      manager.finish_without_update(app);
      co_return std::unexpected(other("No update is available."));
    }
    // Refers into found, which stays in this coroutine's frame until the end, so it can be passed
    // by reference to the tasks awaited below.
    const Release& release = **found;
    if (auto taken = manager.take_for_apply(app, release.version, release.notes)) {
      if (auto r = updater->install(*taken); !r) {
        // install() only views the bytes, so the package is still whole here and can go back to
        // the manager for another try without a download.
        manager.hold_again(app, release, std::move(*taken));
        co_return std::unexpected(other("install update: " + r.error()));
      }
      co_return std::expected<void, CoreError>();
    }
    manager.prepare_update(app, release.version, release.notes);
    co_return co_await download_and_install(app, manager, *updater, release);
  }
  auto root = test_channel_root(env.config.endpoints);
  if (!root) co_return std::unexpected(other("The test update channel is not configured."));
  // The version goes into the address, so it must be a version and nothing else.
  if (!parse_semantic_version(*version)) {
    co_return std::unexpected(other("invalid test update version: " + *version));
  }
  // The remaining placeholders are filled in by check(), just as for the configured endpoints.
  std::string endpoint =
      *root + "/update/one/" + *version + "/{{target}}/{{arch}}/{{current_version}}";
  if (auto parsed = base::url::Url::parse(endpoint); !parsed) {
    co_return std::unexpected(
        other("invalid test update endpoint: " + std::string(parsed.error().message())));
  }
  UpdaterConfig config = env.config;
  config.endpoints = {endpoint};
  auto updater = Updater::build(std::move(config), env.client, /*any_version=*/true);
  if (!updater) co_return std::unexpected(other("prepare updater: " + updater.error()));
  auto found = co_await updater->check();
  if (!found) {
    auto failed = check_failed(app, std::move(found.error()));
    CoreError error = co_await std::move(failed);
    co_return std::unexpected(std::move(error));
  }
  // With any_version set, check() skips the version comparison, so an empty result here means that
  // the server answered 204.
  if (!*found) {
    co_return std::unexpected(other("Version " + *version + " is not available for this platform."));
  }
  manager.prepare_update(app, (*found)->version, (*found)->notes);
  co_return co_await download_and_install(app, manager, *updater, **found);
}

}  // namespace

std::optional<std::string> test_channel_root(const std::vector<std::string>& endpoints) {
  for (const auto& e : endpoints) {
    auto at = e.find(kTestMarker);
    // Cuts the endpoint at the marker and puts back all of it but "update/". A path of
    // /messenger/test/update/stable thus gives a root ending in /messenger/test. The first
    // endpoint with the marker wins.
    if (at != std::string::npos) return e.substr(0, at) + "/messenger/test";
  }
  return std::nullopt;
}

// The shared pointers are taken by value so the manager and environment stay alive while the
// coroutine is suspended; app is a reference and must outlive it. Failures are not returned
// separately but appear in the error field of the returned state.
base::Task<UpdaterState> check_and_download_update(shell::App& app,
                                                   std::shared_ptr<UpdaterManager> manager,
                                                   std::shared_ptr<UpdaterEnvironment> env) {
  if (!manager->begin_check(app)) co_return manager->state();
  auto updater = Updater::build(env->config, env->client);
  if (!updater) {
    manager->finish_with_error(app, other("prepare updater: " + updater.error()));
    co_return manager->state();
  }
  auto found = co_await updater->check();
  if (!found) {
    auto failed = check_failed(app, std::move(found.error()));
    const CoreError error = co_await std::move(failed);
    manager->finish_with_error(app, error);
    co_return manager->state();
  }
  if (!*found) {
    manager->finish_without_update(app);
    co_return manager->state();
  }
  const Release& release = **found;
  // This version is already held from an earlier run, so it is announced again without a second
  // download. The test has to come before prepare_update(), which drops the held package.
  if (manager->cached_version_matches(release.version)) {
    manager->found_cached(app, release.version, release.notes);
    co_return manager->state();
  }
  manager->prepare_update(app, release.version, release.notes);
  auto bytes = co_await download_with_progress(app, *manager, *updater, release);
  if (!bytes) {
    manager->finish_with_error(app, bytes.error());
  } else {
    manager->downloaded(app, release, std::move(*bytes));
  }
  co_return manager->state();
}

base::Task<std::expected<void, CoreError>> apply_update(shell::App& app,
                                                        std::shared_ptr<UpdaterManager> manager,
                                                        std::shared_ptr<UpdaterEnvironment> env,
                                                        std::optional<std::string> version) {
  if (version) {
    std::string trimmed(base::text::trim(*version));
    // A version of nothing but whitespace counts as none given and selects the regular channel.
    version = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
  }
  // Success here means that another check or download is under way, not that something was
  // installed, and the restart hook is not called.
  if (!manager->begin_check(app)) co_return std::expected<void, CoreError>();
  auto result = co_await apply_steps(app, *manager, *env, version);
  if (!result) {
    manager->finish_with_error(app, result.error());
    co_return result;
  }
  // Runs only after a successful install. The hook may be empty, in which case the new version
  // waits for the next start.
  if (env->restart) env->restart();
  co_return result;
}

base::Task<void> run_auto_check(shell::App& app, std::shared_ptr<UpdaterManager> manager,
                                std::shared_ptr<UpdaterEnvironment> env, base::Clock& clock) {
  co_await clock.sleep_for(kFirstAutoCheck);
  while (true) {
    // The setting is read afresh in each round, so switching it on or off takes effect at the next
    // wake-up without restarting the loop. The period is counted from the end of a check, not from
    // its start.
    if (manager->state().auto_update) {
      // The outcome is in the published state; nothing else is done with it.
      (void)co_await check_and_download_update(app, manager, env);
    }
    co_await clock.sleep_for(kAutoCheckPeriod);
  }
}

}  // namespace app::updater
