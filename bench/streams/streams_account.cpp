/*
 * Signs a test account in and builds UI services whose event sink timestamps messages as they
 * first show up in a timeline snapshot. The client from sign_in_alice goes into follow_rooms,
 * which creates one read model and hands it to both the services and the sink, so that a
 * timeline_updated call can look up the room's items there. The times land in the caller's
 * Latencies under its mutex. shut_down ends what follow_rooms returned.
 */
#include "streams_account.hpp"

#include <optional>
#include <utility>

#include "base/runtime/testing.hpp"
#include "client/testing/null_sink.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/read_model/read_model.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/client/client.hpp"

namespace bench_streams {
namespace {

using namespace matrix_core;

class BenchSink final : public matrix_core::testing::NullEventSink {
 public:
  BenchSink(std::shared_ptr<Latencies> l, std::shared_ptr<store::AccountState> model)
      : latencies_(std::move(l)), model_(std::move(model)) {}
  void timeline_updated(std::string room, std::optional<std::string>) override {
    // Taken before the model is read, so that neither the scan nor the wait for the mutex counts
    // as latency.
    auto now = Clock::now();
    // Only the ids of the messages the snapshot carries: the probe copies no items, so that
    // what it costs stays out of the latency it measures.
    auto ids = model_->read([&](const store::ReadModel& m) {
      std::vector<std::string> out;
      auto entry = m.timelines.find(store::TimelineKey::main(room));
      // A room with no main timeline in the model yields an empty list, and nothing is recorded.
      if (entry == m.timelines.end()) return out;
      for (const auto& item : entry->second.items) {
        const auto* message = std::get_if<timeline_item::Message>(&item);
        // Other kinds of item give a null pointer, and a message without an event id has no key to
        // be timed under; both are skipped.
        if (message && !message->message.event_id.empty()) {
          out.push_back(message->message.event_id);
        }
      }
      return out;
    });
    // Locked only once the read has returned, so mu is not held during the scan.
    std::lock_guard lock(latencies_->mu);
    for (auto& id : ids) {
      // emplace leaves an existing entry alone: an event carried by ten snapshots keeps the time
      // of the first and raises shown_count once.
      if (latencies_->shown.emplace(std::move(id), now).second) ++latencies_->shown_count;
    }
  }

 private:
  std::shared_ptr<Latencies> latencies_;
  std::shared_ptr<store::AccountState> model_;
};

}  // namespace

std::shared_ptr<mxc::Client> sign_in_alice(base::Runtime& rt, const std::string& url,
                                           const std::filesystem::path& store) {
  // The coroutine uses its captures through the lambda object, a temporary that lives until
  // block_on has returned, so the references stay valid across each co_await.
  return base::testing::block_on(rt, [&]() -> base::Task<std::shared_ptr<mxc::Client>> {
    mxc::ClientBuilder builder(rt.executor());
    builder.homeserver_url(url);
    builder.store_folder(store, mxc::store::Passphrase{"bench"});
    auto built = co_await builder.build();
    if (!built) co_return nullptr;
    auto login = (*built)->login_password("alice", "pw-a", {});
    auto session = co_await std::move(login);
    if (!session) co_return nullptr;
    co_return *built;
  }());
}

std::shared_ptr<ui_services::UiServices> follow_rooms(base::Runtime& rt,
                                                      const std::shared_ptr<mxc::Client>& client,
                                                      std::shared_ptr<Latencies> latencies,
                                                      const std::filesystem::path& account_dir,
                                                      const std::vector<std::string>& rooms,
                                                      const char*& error) {
  auto read_model = std::make_shared<store::AccountState>();
  auto sink = std::make_shared<BenchSink>(std::move(latencies), read_model);
  auto services = matrix_core::testing::make_ui_services(
      rt,
      {.client = client, .read_model = read_model, .event_sink = sink, .account_dir = account_dir});
  // As the account's start does: every synced timeline event passes the thread event handler.
  services->register_timeline_event_handler();
  // A true result means failure here, as it does for open_main_timeline below.
  if (matrix_core::testing::sync_now(rt, *client)) {
    error = "the first sync failed";
    return nullptr;
  }
  matrix_core::testing::follow_room_list(*services);
  for (const auto& room : rooms) {
    if (matrix_core::testing::open_main_timeline(rt, *services, room)) {
      error = "a timeline could not be opened";
      // Rooms earlier in the list already have open streams, which must be stopped before the
      // services are dropped.
      shut_down(rt, services);
      return nullptr;
    }
  }
  return services;
}

void shut_down(base::Runtime& rt, std::shared_ptr<ui_services::UiServices>& services) {
  matrix_core::testing::shut_down(rt, services);
}

}  // namespace bench_streams
