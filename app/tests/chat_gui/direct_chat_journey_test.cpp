// The built application on a real display, used as a person would, with Bob on the homeserver
// beside Alice. The direct chat Bob started with Alice is listed under his name; "Message" on
// his card, opened from his message in a group, opens that same chat and makes no new room. With
// the automatic acceptance of contact invitations off, Bob's invitation waits and names him.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <expected>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "base/json/value.hpp"
#include "client/testing/recording_sink.hpp"
#include "matrix_core/account/account_registry.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "support/room_client.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// The direct chat Bob's client starts with Alice: a private room with her invited as direct.
std::expected<std::string, std::string> bobs_direct_chat(testkit::Homeserver& hs) {
  return hs.create_room("@bob:localhost",
                        Value::object({{"preset", "trusted_private_chat"},
                                       {"is_direct", true},
                                       {"invite", Value::array({"@alice:localhost"})}}));
}

// Alice signed in under `root`, as an earlier run of the app left her; with `auto_accept` off
// her contacts' invitations wait for her answer.
std::expected<void, std::string> alice_signed_in(const std::filesystem::path& root,
                                                 const testkit::Homeserver& hs, bool auto_accept) {
  const auto data = root / "data" / "tamsi.messenger";
  auto signed_in = sign_in_account(data, hs.base_url(), "alice", "pw-a",
                                   std::make_shared<matrix_core::testing::RecordingSink>());
  if (!signed_in) return std::unexpected(signed_in.error());
  if (auto_accept) return {};
  std::stringstream text;
  text << std::ifstream(data / "accounts.json").rdbuf();
  auto registry = matrix_core::account::parse_registry(text.str());
  if (!registry) return std::unexpected(registry.error());
  for (auto& account : registry->accounts) account.auto_accept_contact_invites = false;
  std::ofstream(data / "accounts.json") << matrix_core::account::serialize_registry(*registry);
  return {};
}

std::filesystem::path fresh_root(const std::string& name) {
  auto root = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  return root;
}

// The centre of the room list's row named exactly `name` that opens `room_id` (any room when
// empty), an invitation or not as `invitation` says; null while there is none.
std::string row_named(std::string_view name, std::string_view room_id = {},
                      bool invitation = false) {
  return "(() => { const want = " + js_string(name) + ", room = " + js_string(room_id) +
         ", invitation = " + (invitation ? "true" : "false") +
         "; for (const row of document.querySelectorAll('a[href*=\"/rooms/\"]')) {"
         " const label = row.querySelector('[class*=\"roomName\"]');"
         " if (!label || label.textContent.trim() !== want) continue;"
         " if (room && !decodeURIComponent(row.getAttribute('href')).includes(room)) continue;"
         " if (row.textContent.includes('[Invite]') !== invitation) continue;"
         " const r = row.getBoundingClientRect(); if (r.width === 0 || r.height === 0) continue;"
         " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); }"
         " return null; })()";
}

// How many rows of the room list are named `name`.
std::string rows_named(std::string_view name) {
  return "[...document.querySelectorAll('a[href*=\"/rooms/\"] [class*=\"roomName\"]')]"
         ".filter((l) => l.textContent.trim() === " +
         js_string(name) + ").length";
}

// The centre of the first visible element matching `selector` whose text is `text` (any text
// when empty).
std::string centre_of_element(std::string_view selector, std::string_view text = {}) {
  return "(() => { const want = " + js_string(text) + "; for (const el of document.querySelectorAll(" +
         js_string(selector) +
         ")) { if (want && el.textContent.trim() !== want) continue;"
         " const r = el.getBoundingClientRect(); if (r.width === 0 || r.height === 0) continue;"
         " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); }"
         " return null; })()";
}

// The test homeserver with Alice, and Bob, whose display name is "bob", in her group
// "Planning"; and the display's input.
class DirectChatJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    input_ = shell::testing::X11Input::open();
    ASSERT_TRUE(input_) << "the display has no XTEST";
    auto hs = testkit::Homeserver::start();
    ASSERT_TRUE(hs) << hs.error();
    hs_ = std::move(*hs);
    ASSERT_TRUE(hs_->register_user("alice", "pw-a", "Alice"));
    auto bob = hs_->register_user("bob", "pw-b", "bob");
    ASSERT_TRUE(bob) << bob.error();
    bob_ = std::move(*bob);
    auto group = hs_->create_room(
        "@alice:localhost", Value::object({{"name", "Planning"}, {"preset", "private_chat"}}));
    ASSERT_TRUE(group) << group.error();
    group_ = *group;
    ASSERT_TRUE(hs_->invite("@alice:localhost", group_, "@bob:localhost"));
    ASSERT_TRUE(hs_->join_room("@bob:localhost", group_));
  }

  std::unique_ptr<shell::testing::X11Input> input_;
  std::unique_ptr<testkit::Homeserver> hs_;
  testkit::HomeserverUser bob_;
  std::string group_;
};

TEST_F(DirectChatJourney, BobsDirectChatIsListedUnderHisNameAndMessageOnHisCardOpensIt) {
  auto& hs = *hs_;
  ASSERT_TRUE(hs.send_text("@bob:localhost", group_, "Who is around today?"));

  // Bob is one of Alice's contacts: his invitation is accepted without asking.
  auto root = fresh_root("tovra-direct-chat-gui");
  auto signed_in = alice_signed_in(root, hs, /*auto_accept=*/true);
  ASSERT_TRUE(signed_in) << signed_in.error();

  std::string failure, rows, location;
  std::expected<std::string, std::string> direct = std::unexpected("not started");
  std::size_t created = 0;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, &*input_};
        steps->add("the room list shows", w.wait_in("main", row_named("Planning")));
        // While Alice's app runs, Bob starts a direct chat with her and writes in it.
        steps->add("bob starts a direct chat", [&hs, &direct, steps](std::function<void()> next) {
          direct = bobs_direct_chat(hs);
          if (!direct) return steps->fail(direct.error());
          if (auto sent = hs.send_text("@bob:localhost", *direct, "Hi Alice, it's Bob"); !sent) {
            return steps->fail(sent.error());
          }
          next();
        });
        steps->add("bob's direct chat is listed under his name",
                   [&direct, w](std::function<void()> next) {
                     w.wait_in("main", row_named("bob", *direct))(next);
                   });
        steps->add("direct chat in the list", w.picture("main", "direct-chat-listed.png"));
        steps->add("open Planning", w.click("main", row_named("Planning")));
        steps->add("bob's message shows",
                   w.wait_in("main", centre_of_text("body", "Who is around today?")));
        steps->add("open bob's card",
                   w.click("main", centre_of_element("button[aria-label=\"Open the card of bob\"]")));
        steps->add("the card offers Message",
                   w.wait_in("main", centre_of_element("[role=\"dialog\"] button", "Message")));
        steps->add("choose Message", [&hs, w](std::function<void()> next) {
          hs.clear_requests();
          w.click("main", centre_of_element("[role=\"dialog\"] button", "Message"))(next);
        });
        steps->add("the direct chat opens", [&direct, &location, w](std::function<void()> next) {
          w.wait_in("main",
                    "!document.querySelector('[role=\"dialog\"]') && "
                    "decodeURIComponent(location.hash).includes(" +
                        js_string(*direct) + ") && " +
                        "document.querySelector('h2[class*=\"roomTitle\"]')?.textContent === 'bob'"
                        " && " +
                        centre_of_text("[role=\"log\"]", "Hi Alice, it's Bob") +
                        " ? decodeURIComponent(location.hash) : null",
                    &location)(next);
        });
        steps->add("direct chat open", w.picture("main", "direct-chat-opened.png"));
        steps->add("count the rows", w.wait_settled("main", rows_named("bob"), &rows));
        steps->add("no room was made", [&hs, &created](std::function<void()> next) {
          created = hs.requests_to("POST", "/_matrix/client/v3/createRoom").size();
          next();
        });
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(90));

  ASSERT_EQ(code, 0) << failure;
  ASSERT_TRUE(direct);
  EXPECT_NE(location.find(*direct), std::string::npos) << location;
  EXPECT_EQ(created, 0u) << "Message made a room on the homeserver";
  EXPECT_EQ(rows, "1") << "one room list row for bob";
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

TEST_F(DirectChatJourney, BobsInvitationWaitsWithTheSettingOffAndNamesHim) {
  auto& hs = *hs_;

  auto root = fresh_root("tovra-invitation-gui");
  auto signed_in = alice_signed_in(root, hs, /*auto_accept=*/false);
  ASSERT_TRUE(signed_in) << signed_in.error();

  std::string failure;
  std::expected<std::string, std::string> direct = std::unexpected("not started");
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, &*input_};
        steps->add("the room list shows", w.wait_in("main", row_named("Planning")));
        steps->add("bob invites alice to a direct chat", [&hs, &direct, steps](auto next) {
          direct = bobs_direct_chat(hs);
          if (!direct) return steps->fail(direct.error());
          next();
        });
        steps->add("the invitation is listed under bob's name",
                   [&direct, w](std::function<void()> next) {
                     w.wait_in("main", row_named("bob", *direct, /*invitation=*/true))(next);
                   });
        steps->add("the row says who invited",
                   w.wait_in("main", centre_of_text("body", "bob invited you to join")));
        steps->add("open the invitation", [&direct, w](std::function<void()> next) {
          w.click("main", row_named("bob", *direct, /*invitation=*/true))(next);
        });
        steps->add("the invitation names bob",
                   w.wait_in("main", centre_of_text("body", "bob invited you to join this room.")));
        steps->add("invitation", w.picture("main", "direct-chat-invitation.png"));
        steps->add("no unknown inviter", w.wait_in("main",
                                                   "document.body.innerText.includes('Unknown user')"
                                                   " ? null : true"));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(90));

  ASSERT_EQ(code, 0) << failure;
  ASSERT_TRUE(direct);
  // Alice has not answered: she is still only invited.
  auto member = client_get(hs, bob_.access_token,
                           room_path(*direct) + "/state/m.room.member/@alice:localhost");
  const Value* membership = member ? member->find("membership") : nullptr;
  ASSERT_TRUE(membership && membership->as_string());
  EXPECT_EQ(*membership->as_string(), "invite");
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing
