// The account's first sync as the desktop sees it: the 500-room initial response of bench_sync,
// served by the test homeserver over loopback, read and applied by the client library, and then
// handed through the core's handling of a response (the notification handler for each
// notification the push rules raised, unread state with its files, the scans, account-data
// hints and the sink's notifications) into a fresh account folder. `apply-ms` is the library
// alone on the same response (a fresh client of its own, same server, same run): the request,
// parsing, decryption and the apply into a fresh store. `handle-ms` is the same plus the core.
// The runs alternate between the two sides, and each figure is the median of its runs.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/client/sync_facade/desktop_notifications.hpp"
#include "matrix_core/client/sync_facade/sync_facade.hpp"
#include "matrix_core/session/secret_store.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "support/smoke.hpp"
#include "sync_response.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const int kRuns = bench::sized(5, 1);
constexpr const char* kSyncPath = "/_matrix/client/v3/sync";

// A sink that counts what it is told, as the application's would turn it into events.
class CountingSink final : public matrix_core::EventSink {
 public:
  std::atomic<std::size_t> calls{0};
  void sync_state(matrix_core::SyncStatus, std::optional<std::string>) override { ++calls; }
  void rooms_updated(std::vector<std::string>) override { ++calls; }
  void timeline_updated(std::string, std::optional<std::string>) override { ++calls; }
  void threads_updated(std::string) override { ++calls; }
  void members_updated(std::string) override { ++calls; }
  void room_capabilities_updated(std::string) override { ++calls; }
  void saved_phrases_updated(std::string) override { ++calls; }
  void feature_hints_updated(std::string) override { ++calls; }
  void upstream_session_reauth_required() override { ++calls; }
  void desktop_notification(matrix_core::DesktopNotification) override { ++calls; }
  void meeting_invitation(matrix_core::IncomingMeetingInvitation) override { ++calls; }
  void meeting_invitation_cancelled(std::string) override { ++calls; }
  void session_cleared(std::string) override { ++calls; }
  bool desktop_notifications_enabled() override { return true; }
  bool agent_desktop_notifications_enabled() override { return true; }
};

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Bench {
  base::Runtime rt;
  std::unique_ptr<testkit::Homeserver> hs;
  std::string response;
  fs::path root;
  int folders = 0;

  template <class T>
  auto run(base::Task<T> t) {
    return base::testing::block_on(rt, std::move(t));
  }

  // A signed-in client with a fresh encrypted store in `folder`.
  std::shared_ptr<mxc::Client> login(const fs::path& folder) {
    return run([&]() -> base::Task<std::shared_ptr<mxc::Client>> {
      mxc::ClientBuilder builder(rt.executor());
      builder.homeserver_url(hs->base_url());
      builder.store_folder(folder / "store", mxc::store::Passphrase{"bench core-sync"});
      auto built = builder.build();
      auto client = co_await std::move(built);
      if (!client) co_return nullptr;
      auto request = (*client)->login_password("alex.morgan", "pw");
      auto session = co_await std::move(request);
      if (!session) co_return nullptr;
      co_return *client;
    }());
  }

  fs::path fresh_folder() {
    auto folder = root / ("run-" + std::to_string(folders++));
    fs::create_directories(folder);
    return folder;
  }

  // The next /sync answers with the 500-room response. It goes out uncompressed (a type the
  // server does not compress): the loopback server's brotli would otherwise cost more than
  // anything measured here, the same on both sides.
  void serve_response() {
    hs->fail("GET", kSyncPath, testkit::Fault::respond(200, response, "application/octet-stream"),
             1);
  }

  std::optional<double> library_alone() {
    auto client = login(fresh_folder());
    if (!client) return std::nullopt;
    serve_response();
    auto t0 = Clock::now();
    auto result = run(client->sync_once(matrix_core::sync_settings()));
    double ms = ms_since(t0);
    if (!result || result->response.rooms.join.size() != 500) return std::nullopt;
    return ms;
  }

  // Where the core's part of the last run went: the notification handler calls, and the
  // handling of the response (unread state and its files, the scans, hints, the sink).
  double notify_ms = 0, respond_ms = 0;

  std::optional<double> with_core(std::size_t& notifications) {
    auto data = fresh_folder();
    auto sink = std::make_shared<CountingSink>();
    auto core = matrix_core::MatrixCore::new_managed_for_desktop(
        data, sink, "Tovra Desktop",
        matrix_core::CoreEnvironment{
            .executor = rt.executor(),
            .clock = &base::SystemClock::instance(),
            .secrets = std::make_shared<matrix_core::session::InMemorySecretStore>()});
    if (!core) return std::nullopt;
    auto client = login(data);
    if (!client) return std::nullopt;
    // Background work the handling starts (participation lookups, auto-accept) runs after
    // the response and is left out: the account's supervisor is closed.
    matrix_core::AccountTaskSupervisor supervisor(rt.executor());
    supervisor.close();
    matrix_core::SyncResponseContext ctx{.core = *core,
                                         .account_dir = data,
                                         .account_id = std::nullopt,
                                         .loop = std::make_shared<matrix_core::SyncLoopState>(),
                                         .client = client,
                                         .task_supervisor = supervisor,
                                         .sync_generation = 0,
                                         .started_generation = 0,
                                         .own_user_id = client->user_id(),
                                         .meeting_invitations_enabled = true};
    serve_response();
    auto t0 = Clock::now();
    bool ok = run([&]() -> base::Task<bool> {
      auto request = client->sync_once(matrix_core::sync_settings());
      auto result = co_await std::move(request);
      if (!result || result->response.rooms.join.size() != 500) co_return false;
      notifications = result->changes.notifications.size();
      auto t1 = Clock::now();
      for (const auto& n : result->changes.notifications) {
        // As the loop's handler does: the first response's notifications are passed over.
        if (!ctx.loop->synced_once.load()) continue;
        auto handled = matrix_core::desktop_notification_handler(n, ctx);
        co_await std::move(handled);
      }
      notify_ms = ms_since(t1);
      t1 = Clock::now();
      auto handle = matrix_core::handle_sync_response(ctx, result);
      bool go_on = co_await std::move(handle) == mxc::LoopControl::Continue;
      respond_ms = ms_since(t1);
      co_return go_on;
    }());
    double ms = ms_since(t0);
    if (!ok || sink->calls == 0) return std::nullopt;
    return ms;
  }
};

int fail(const char* what) {
  std::fprintf(stderr, "bench_core_sync: %s\n", what);
  return 1;
}

}  // namespace

int main() {
  Bench bench;
  bench.response = bench_sync::generate_initial_sync().json;
  bench.root = fs::temp_directory_path() / ("bench-core-sync-" + std::to_string(::getpid()));
  fs::remove_all(bench.root);
  testkit::HomeserverOptions options;
  options.server_name = "tovra.example.org";
  auto hs = testkit::Homeserver::start(options);
  if (!hs) return fail(hs.error().c_str());
  bench.hs = std::move(*hs);
  if (!bench.hs->register_user("alex.morgan", "pw", "Alex Morgan")) return fail("registering");

  std::vector<double> apply, handle;
  std::size_t notifications = 0;
  for (int i = 0; i < kRuns; ++i) {
    auto a = bench.library_alone();
    if (!a) return fail("the library's sync of the response failed");
    auto h = bench.with_core(notifications);
    if (!h) return fail("the core's handling of the response failed");
    apply.push_back(*a);
    handle.push_back(*h);
    std::printf(
        "run %d: apply-ms=%.1f handle-ms=%.1f notify-ms=%.1f respond-ms=%.1f "
        "notifications=%zu\n",
        i + 1, *a, *h, bench.notify_ms, bench.respond_ms, notifications);
  }
  bench.hs.reset();
  bench.rt.shutdown();
  fs::remove_all(bench.root);
  double a = median(apply), h = median(handle);
  std::printf("core-sync: handle/apply=%.2f core-ms=%.1f\n", h / a, h - a);
  std::fprintf(stderr, "SUMMARY core-sync: handle-ms=%.1f apply-ms=%.1f rooms=500\n", h, a);
  return 0;
}
