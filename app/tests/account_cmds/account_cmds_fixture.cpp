/*
 * Runs account command tests against a fake shell and a test homeserver. SetUp logs alice in on a
 * second device, whose token http() uses to act beside the application. with_app starts the
 * application and runs the test body, in which call() invokes a command and pumps the application
 * until it is answered; answer_value and failure then read the JSON.
 */
#include "account_cmds_fixture.hpp"

#include <httplib.h>

#include "base/json/codec.hpp"
#include "minutes/ledger/runtime_ledger.hpp"
#include "synced_rooms.hpp"
#include "ui_services_start.hpp"

namespace app::testing {

void AccountCommandsTest::SetUp() {
  // The base set-up comes first, as the login below already uses hs_.
  SignInTest::SetUp();
  auto alice = hs_->login("@alice:localhost", "other device");
  ASSERT_TRUE(alice) << alice.error();
  alice_token_ = alice->access_token;
}

void AccountCommandsTest::with_app(const std::function<void(shell::FakeApp&)>& body,
                                   bool signed_in) {
  if (signed_in) sign_in_beforehand("alice", "pw-a", false);
  run_with([&](shell::FakeApp& app) {
    if (signed_in) {
      // Restoring the session precedes the ledger count below, so ledger calls made during the
      // restore are not held against the body.
      EXPECT_NE(window_restore(app).find(R"("hasSession":true)"), std::string::npos);
    }
    // The minutes ledger blocks on SQLite: no command may reach it on a runtime worker.
    const std::uint64_t ledger_on_workers = minutes::ledger::ledger_calls_on_runtime_workers();
    body(app);
    EXPECT_EQ(minutes::ledger::ledger_calls_on_runtime_workers(), ledger_on_workers)
        << "a minutes ledger call ran on a runtime worker";
    if (services_) stop_ui_services(app, services_);
    return 0;
  });
}

shell::FakeCall AccountCommandsTest::call(shell::FakeApp& app, std::string command,
                                          std::string args) {
  auto c = app.invoke("main", "tovra://localhost/index.html", std::move(command), std::move(args));
  // If the wait runs out the test is marked failed, yet the unanswered call is still returned.
  EXPECT_TRUE(pump_until(app, [&] { return c.answered(); }));
  return c;
}

void AccountCommandsTest::pick_files(shell::FakeApp& app, std::vector<std::string> paths) {
  // The answer is queued before the command that opens the dialog, because call() does not return
  // until that command is answered.
  app.queue_file_dialog_answer(std::move(paths));
  auto picked = call(app, "plugin:dialog|open", R"({"multiple":true})");
  EXPECT_TRUE(picked.ok()) << picked.json();
}

base::json::Value AccountCommandsTest::answer_value(const shell::FakeCall& c) {
  auto v = base::json::read<base::json::Value>(c.json());
  // Text that does not parse becomes a default value instead of failing the test.
  return v ? *v : base::json::Value();
}

std::pair<std::string, std::string> AccountCommandsTest::failure(const shell::FakeCall& c) {
  EXPECT_FALSE(c.ok()) << c.json();
  auto v = answer_value(c);
  auto text = [&](std::string_view key) {
    const auto* m = v.is_object() ? v.find(key) : nullptr;
    // A missing or non-string member reads as empty text, so a comparison in the test fails
    // without a crash.
    return m && m->is_string() ? std::string(*m->as_string()) : std::string();
  };
  return {text("code"), text("arg")};
}

std::optional<matrix_core::RoomSummary> AccountCommandsTest::listed_room(
    shell::FakeApp& app, const std::string& room_id) {
  return room_in_list(app, room_id);
}

bool AccountCommandsTest::wait_room_synced(shell::FakeApp& app, const std::string& room_id,
                                           std::optional<std::string> name) {
  bool known = pump_until(app, [&] { return client_knows_room(app, room_id); });
  if (!known) return false;
  // Without a name the room list is left untouched.
  if (name) {
    matrix_core::RoomSummary room;
    room.room_id = room_id;
    room.name = name;
    room.membership = "join";
    put_room_in_list(app, std::move(room));
  }
  return true;
}

std::string AccountCommandsTest::bobs_room_with_alice(shell::FakeApp& app,
                                                      const base::json::Value& create) {
  auto room = hs_->create_room("@bob:localhost", create);
  EXPECT_TRUE(room) << room.error();
  // EXPECT_TRUE does not stop the function, so the missing room must be caught before it is
  // dereferenced.
  if (!room) return {};
  EXPECT_TRUE(hs_->invite("@bob:localhost", *room, "@alice:localhost"));
  EXPECT_TRUE(hs_->join_room("@alice:localhost", *room));
  EXPECT_TRUE(wait_room_synced(app, *room));
  return *room;
}

std::size_t AccountCommandsTest::room_announcements(shell::FakeApp& app,
                                                    const std::string& room_id) {
  std::size_t n = 0;
  for (const auto& e : app.emitted()) {
    // Counts events, not mentions: a payload naming the room twice adds one.
    if (e.event == "matrix:rooms-updated" && e.payload.find(room_id) != std::string::npos) ++n;
  }
  return n;
}

std::optional<HttpReply> AccountCommandsTest::http(const std::string& method,
                                                   const std::string& path,
                                                   const std::string& body) {
  httplib::Client c(hs_->base_url());
  httplib::Headers headers{{"Authorization", "Bearer " + alice_token_}};
  // A method other than PUT or POST is sent as GET, without the body.
  httplib::Result r = method == "PUT"    ? c.Put(path, headers, body, "application/json")
                      : method == "POST" ? c.Post(path, headers, body, "application/json")
                                         : c.Get(path, headers);
  // Empty means no response came; an error status such as 404 is still returned as a reply.
  if (!r) return std::nullopt;
  return HttpReply{r->status, std::move(r->body)};
}

}  // namespace app::testing
