/*
 * Opens a client and its UI services on a store folder that outlives the process, and turns what
 * the read model shows into short lines on a pipe. The session and the homeserver's address come
 * from the environment, so the parent sets the same variables before it opens the stores in its
 * own process. The sink, the services and the caller share one read model: the sink's methods read
 * it back, check the run of kill-* messages and report a count. An account is opened first, then
 * synced, and its timeline and thread list are followed once the client knows the room.
 */
#include "snapshot_kill_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <set>

#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/dto/thread_summary.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "testkit/child_process.hpp"

namespace matrix_core::ui_services::snapshot_kill {
namespace {

// The key has to come out the same in each process, since they all open one store folder. Byte i
// is 7 * i cut to eight bits: 0, 7, 14 and so on, and an index of 37 would give 259 - 256 = 3.
mxc::store::RawKey child_key() {
  mxc::store::RawKey k;
  for (std::size_t i = 0; i < k.bytes.size(); ++i) k.bytes[i] = static_cast<std::uint8_t>(7 * i);
  return k;
}

}  // namespace

std::string env(const char* name) {
  // getenv answers null for an unset variable, and a std::string must not be built from null.
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The set sorts the numbers, so the order of the list does not matter: 2, 0, 1 gives 2 - 0 + 1 = 3
// for three entries and answers 2, while 0, 2 gives 3 for two entries, a hole. The run may start
// above 0.
std::optional<int> kill_message_run(const std::vector<TimelineMessage>& messages) {
  std::set<int> seen;
  for (const auto& m : messages) {
    if (!m.body.starts_with("kill-")) continue;
    // A number seen before is a double, which the set alone would hide.
    if (!seen.insert(std::stoi(m.body.substr(5))).second) return std::nullopt;
  }
  // Comes before the use of rbegin, which an empty set does not allow.
  if (seen.empty()) return -1;
  if (*seen.rbegin() - *seen.begin() + 1 != static_cast<int>(seen.size())) return std::nullopt;
  return *seen.rbegin();
}

ReportingSink::ReportingSink(int fd, SharedReadModel model, std::string room, std::string root)
    : fd_(fd), model_(std::move(model)), room_(std::move(room)), root_(std::move(root)) {}

void ReportingSink::timeline_updated(std::string room_id, std::optional<std::string> thread_root) {
  if (room_id != room_ || thread_root) return;
  auto messages =
      model_->read([&](const store::ReadModel& m) { return m.get_timeline(room_, std::nullopt); });
  // A list with a hole or a double is not reported, nor is one without kill-* messages, whose -1
  // would read as "T 0". A run that ends at kill-3 is reported as "T 4".
  if (auto last = kill_message_run(messages); last && *last >= 0) {
    testkit::report_to_parent(fd_, "T " + std::to_string(*last + 1) + "\n");
  }
}

void ReportingSink::report_stored() {
  auto messages =
      model_->read([&](const store::ReadModel& m) { return m.get_timeline(room_, std::nullopt); });
  if (auto last = kill_message_run(messages); last && *last >= 0) {
    testkit::report_to_parent(fd_, "S " + std::to_string(*last + 1) + "\n");
  }
}

void ReportingSink::threads_updated(std::string room_id) {
  if (room_id != room_) return;
  auto thread = model_->read([&](const store::ReadModel& m) { return m.get_thread(room_, root_); });
  if (thread) testkit::report_to_parent(fd_, "H " + std::to_string(thread->reply_count) + "\n");
}

// The client on the stored session and the account's UI services around it.
Account open_account(base::Runtime& rt, const std::filesystem::path& dir,
                     std::shared_ptr<EventSink> sink, SharedReadModel model) {
  Account out;
  // The coroutine uses the lambda's captures, and the lambda lives until this whole statement
  // ends, so block_on has to finish the task within it.
  auto opened = base::testing::block_on(rt, [&]() -> base::Task<std::expected<void, mxc::Error>> {
    mxc::ClientBuilder builder(rt.executor());
    builder.homeserver_url(env("TOVRA_SK_URL"));
    builder.store_folder(dir / "store", child_key());
    auto building = builder.build();
    auto c = co_await std::move(building);
    if (!c) co_return std::unexpected(std::move(c.error()));
    out.client = *c;
    mxc::Session session{env("TOVRA_SK_USER"), env("TOVRA_SK_DEVICE"), env("TOVRA_SK_TOKEN"),
                         std::nullopt};
    auto restoring = out.client->restore_session(session);
    co_return co_await std::move(restoring);
  }());
  EXPECT_TRUE(opened) << opened.error().full_message();
  // EXPECT_TRUE does not leave the function. The empty account drops a client that was built but
  // not restored, and callers check for the null client.
  if (!opened) return {};
  store::AccountStateTestAccess::write(
      *model, [](store::ReadModel& m) { m.set_own_user_id(env("TOVRA_SK_USER")); });
  out.services = matrix_core::testing::make_ui_services(
      rt, matrix_core::testing::UiServicesInputs{.client = out.client,
                                                 .read_model = std::move(model),
                                                 .event_sink = std::move(sink),
                                                 .account_dir = dir / "account"});
  return out;
}

std::shared_ptr<mxc::ui::Timeline> open_main_timeline(base::Runtime& rt, const Account& account,
                                                      const std::string& room) {
  auto failed = matrix_core::testing::open_main_timeline(rt, *account.services, room);
  EXPECT_FALSE(failed) << *failed;
  return matrix_core::testing::room_timeline(*account.services, room);
}

std::optional<std::string> sync_once_now(base::Runtime& rt, const Account& account) {
  mxc::SyncSettings settings;
  settings.timeout = std::chrono::milliseconds(0);
  auto synced = base::testing::block_on(rt, account.client->sync_once(settings));
  if (!synced) return synced.error().full_message();
  return std::nullopt;
}

bool knows_room(const Account& account, const std::string& room) {
  return account.client->room(*mxc::RoomId::parse(room)).has_value();
}

void follow_thread_list(const Account& account, const std::string& room) {
  matrix_core::testing::follow_thread_list(*account.services, room);
}

void shut_down(base::Runtime& rt, const Account& account) {
  // The account is const, so a copy of the pointer is passed on; the caller's account still holds
  // its own reference afterwards.
  auto services = account.services;
  matrix_core::testing::shut_down(rt, services);
}

}  // namespace matrix_core::ui_services::snapshot_kill
