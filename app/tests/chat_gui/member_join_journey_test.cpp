// The built application on a real display, with Alice's room "Planning" open: when Bob invites
// Carol and Carol joins (both through their own clients), the room header's member avatars count
// Carol while the room stays open, and typing "@" in the composer offers her. Meanwhile the window
// does not keep asking the homeserver for the members. When Alice renames herself on another
// device, the window's rail shows her new name.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/json/value.hpp"
#include "client/testing/recording_sink.hpp"
#include "client_api.hpp"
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

// True once the header's members button names `count` members.
std::string members_button_counts(int count) {
  return "document.querySelector('button[title=\"View all " + std::to_string(count) +
         " members\"]') ? true : null";
}

// A fresh data folder named from `prefix` in which Alice is signed in, as an earlier run left her.
std::expected<std::filesystem::path, std::string> alice_signed_in(const testkit::Homeserver& hs,
                                                                  const std::string& prefix) {
  auto root = std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", hs.base_url(), "alice",
                                   "pw-a", std::make_shared<matrix_core::testing::RecordingSink>());
  if (!signed_in) return std::unexpected(signed_in.error());
  return root;
}

TEST(ChatWindow, CountsAMemberWhoJoinsAfterAnInvitationWhileTheRoomIsOpen) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto planning = planning_room();
  ASSERT_TRUE(planning) << planning.error();
  auto& hs = *planning->hs;
  const std::string room = planning->room_id;
  const std::string bob_token = planning->bob.access_token;
  auto carol = hs.register_user("carol", "pw-c", "Carol");
  ASSERT_TRUE(carol) << carol.error();
  const std::string carol_token = carol->access_token;

  auto signed_in = alice_signed_in(hs, "tovra-member-join-gui-");
  ASSERT_TRUE(signed_in) << signed_in.error();
  const auto root = *signed_in;

  std::string failure;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        // What another user's client does, as one step that must be answered 200.
        auto client_does = [&, steps](std::string token, std::string method, std::string path,
                                      Value body) {
          return [&, steps, token, method, path, body](std::function<void()> next) {
            int status = client_send(hs, token, method, path, body);
            if (status != 200) return steps->fail("answered " + std::to_string(status));
            next();
          };
        };

        steps->add("open the room", w.click("main", centre_of_text("body", "Planning")));
        steps->add("the header counts alice and bob", w.wait_in("main", members_button_counts(2)));
        steps->add("bob invites carol",
                   client_does(bob_token, "POST", room_path(room) + "/invite",
                               Value::object({{"user_id", "@carol:localhost"}})));
        steps->add("the timeline shows the invitation",
                   w.wait_in("main", "document.body.textContent.includes('Bob invited Carol')"
                                     " ? true : null"));
        // Reading the list shows the window nothing new, so it does not make it read again: the
        // pending invitation costs no stream of member requests to the homeserver.
        steps->add("the room settles", [&, steps](std::function<void()> next) {
          auto member_requests = std::make_shared<std::size_t>(0);
          auto quiet_since = std::make_shared<std::chrono::steady_clock::time_point>(
              std::chrono::steady_clock::now());
          poll_until(
              app,
              [&, member_requests, quiet_since] {
                auto now = std::chrono::steady_clock::now();
                auto seen = hs.requests_to("GET", ".*/rooms/.*/members").size();
                if (seen != *member_requests) {
                  *member_requests = seen;
                  *quiet_since = now;
                }
                return now - *quiet_since >= std::chrono::seconds(1);
              },
              [steps, next](bool ok) {
                if (!ok) return steps->fail("the window kept asking for the room's members");
                next();
              },
              /*tries=*/100);
        });
        steps->add("carol joins", client_does(carol_token, "POST", room_path(room) + "/join",
                                              Value::empty_object()));
        steps->add("the header counts carol too", w.wait_in("main", members_button_counts(3)));
        // No click on the composer: opening the room put the caret there.
        steps->add("type @", [&](std::function<void()> next) {
          input->type("@");
          input->sync();
          next();
        });
        steps->add("the mention menu offers carol",
                   w.wait_in("main",
                             "(() => { const menu = document.querySelector("
                             "'[role=\"listbox\"][aria-label=\"Mentions\"]');"
                             " return menu && [...menu.querySelectorAll('[role=\"option\"]')]"
                             ".some((o) => o.textContent === '@Carol') ? true : null; })()"));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(90));

  ASSERT_EQ(code, 0) << failure;
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

// The initial the rail's account button shows for the signed-in user, once it is `letter`.
std::string rail_shows_initial(std::string_view letter) {
  return "document.querySelector('nav button[aria-label=\"Account settings\"]')?.textContent.trim() === " +
         js_string(letter) + " ? true : null";
}

TEST(ChatWindow, TheRailShowsTheNameTheUserGaveHerselfOnAnotherDevice) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto planning = planning_room();
  ASSERT_TRUE(planning) << planning.error();
  auto& hs = *planning->hs;
  auto phone = hs.login("@alice:localhost", "phone");
  ASSERT_TRUE(phone) << phone.error();

  auto signed_in = alice_signed_in(hs, "tovra-rail-name-gui-");
  ASSERT_TRUE(signed_in) << signed_in.error();
  const auto root = *signed_in;

  std::string failure;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps};
        steps->add("the rail shows alice", w.wait_in("main", rail_shows_initial("A")));
        steps->add("alice renames herself on her phone", [&, steps](std::function<void()> next) {
          int status = client_send(hs, phone->access_token, "PUT",
                                   "/_matrix/client/v3/profile/%40alice%3Alocalhost/displayname",
                                   Value::object({{"displayname", "Zoe"}}));
          if (status != 200) return steps->fail("answered " + std::to_string(status));
          next();
        });
        steps->add("the rail shows her new name", w.wait_in("main", rail_shows_initial("Z")));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(60));

  ASSERT_EQ(code, 0) << failure;
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing
