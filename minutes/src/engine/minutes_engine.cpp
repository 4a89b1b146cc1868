/*
 * Creates the long-lived parts of the minutes feature on first request and hands out shared
 * pointers to them. The creating accessors check and fill their member under mutex_, so concurrent
 * callers get the same object. The made_ variants return what exists, possibly null, and create
 * nothing.
 */
#include "minutes/engine/minutes_engine.hpp"

#include <utility>

#include "minutes/audio/echo_canceller.hpp"

namespace minutes {
namespace {

// The final mix's echo canceller, unless echo cancellation is off.
archive::OfflineEchoCanceller final_mix_echo_canceller() {
  return [](std::span<const std::int16_t> reference, std::span<const std::int16_t> capture)
             -> std::optional<std::vector<std::int16_t>> {
    // Tested on each call, so a changed setting counts for the next mix. The two arguments swap
    // places on the way to cancel_echo_offline, which takes the capture first.
    if (!realtime::mixer::echo_cancellation_enabled()) return std::nullopt;
    return realtime::echo_canceller::cancel_echo_offline(capture, reference);
  };
}

}  // namespace

MinutesEngine::MinutesEngine(Options options)
    : options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : base::SystemClock::instance()) {}

std::shared_ptr<coordinator::MinutesCoordinator> MinutesEngine::coordinator() {
  std::shared_ptr<coordinator::MinutesCoordinator> made;
  {
    std::lock_guard lock(mutex_);
    if (coordinator_) return coordinator_;
    auto capture = coordinator::platform_capture_backend(options_.pen);
    coordinator_ = std::make_shared<coordinator::MinutesCoordinator>(
        coordinator::MinutesCoordinator::Options{std::move(capture), &clock_, final_mix_echo_canceller()});
    made = coordinator_;
  }
  // Runs after the lock is released, so the callback may call accessors that take mutex_. It runs
  // for the call that created the coordinator and not for later ones.
  if (options_.coordinator_made) options_.coordinator_made(made);
  return made;
}

std::shared_ptr<realtime::RealtimeAsrController> MinutesEngine::realtime() {
  std::lock_guard lock(mutex_);
  if (realtime_) return realtime_;
  auto executor = options_.executor ? options_.executor() : std::nullopt;
  // Nothing is stored without an executor, so a later call tries again.
  if (!executor) return nullptr;
  realtime::RealtimeControllerOptions controller;
  realtime_ = std::make_shared<realtime::RealtimeAsrController>(*executor, std::move(controller));
  return realtime_;
}

std::shared_ptr<coordinator::MinutesCoordinator> MinutesEngine::made_coordinator() {
  std::lock_guard lock(mutex_);
  return coordinator_;
}

std::shared_ptr<realtime::RealtimeAsrController> MinutesEngine::made_realtime() {
  std::lock_guard lock(mutex_);
  return realtime_;
}

std::shared_ptr<app_watcher::MeetingAppWatcher> MinutesEngine::meeting_app_watcher() {
  std::lock_guard lock(mutex_);
  if (!watcher_) watcher_ = std::make_shared<app_watcher::MeetingAppWatcher>();
  return watcher_;
}

std::shared_ptr<MinutesAudioPlaybackTokens> MinutesEngine::playback_tokens() {
  std::lock_guard lock(mutex_);
  if (!tokens_) tokens_ = std::make_shared<MinutesAudioPlaybackTokens>(clock_);
  return tokens_;
}

void MinutesEngine::clear_sessions() {
  sessions_.clear();
  std::shared_ptr<MinutesAudioPlaybackTokens> tokens;
  {
    std::lock_guard lock(mutex_);
    // The pointer is copied under the lock and the tokens are cleared outside it. If none were
    // made yet, none are created.
    tokens = tokens_;
  }
  if (tokens) tokens->clear();
}

}  // namespace minutes
