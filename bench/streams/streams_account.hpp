// Alice's side of bench_streams: her client signed in through the sync relay, the front end's
// sink that notes when a timeline snapshot first carries each event, and her UI services with
// the room list stream and one main timeline stream per room. Kept apart from the benchmark's
// driver so that only this file compiles the UI services.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/runtime/runtime.hpp"

namespace mxc {
class Client;
}
namespace matrix_core {
class EventSink;
}
namespace matrix_core::ui_services {
class UiServices;
}

namespace bench_streams {

using Clock = std::chrono::steady_clock;

// Times when each event reached a sync and when a front-end event first carried it.
struct Latencies {
  std::mutex mu;
  std::unordered_map<std::string, Clock::time_point> arrived;
  // When the sync listener saw it, the answer read and stored.
  std::unordered_map<std::string, Clock::time_point> stored;
  std::size_t unrelayed_syncs = 0;
  std::unordered_map<std::string, Clock::time_point> shown;
  std::atomic<std::size_t> shown_count{0};
};

// Alice signed in with her password through the homeserver at `url`, her store in `store`; null
// when the client cannot be built or the login fails.
std::shared_ptr<mxc::Client> sign_in_alice(base::Runtime& rt, const std::string& url,
                                           const std::filesystem::path& store);

// Alice's UI services around a new read model whose snapshots are noted in `latencies`, after one
// sync: the room list stream and a main timeline stream for each room. Null, with the reason in
// `error`, when a step fails.
std::shared_ptr<matrix_core::ui_services::UiServices> follow_rooms(
    base::Runtime& rt, const std::shared_ptr<mxc::Client>& client,
    std::shared_ptr<Latencies> latencies, const std::filesystem::path& account_dir,
    const std::vector<std::string>& rooms, const char*& error);

// Stops the streams and releases the services.
void shut_down(base::Runtime& rt, std::shared_ptr<matrix_core::ui_services::UiServices>& services);

}  // namespace bench_streams
