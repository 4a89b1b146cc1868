// The built application on a real display, with this device's store full: "Create group" with
// Bob makes the room on the homeserver, which this device cannot store, and a line typed at once
// and sent with Enter is never lost without a word. Once a sync brought the group (held in memory
// only), the line is queued: it stays when the room is opened again and goes once there is room.
// While this device does not hold the group at all, the line is refused and back in the composer
// with the reason; sent again once there is room, it goes. Either way it reaches the homeserver
// once.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/json/value.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "base/sqlite/database.hpp"
#include "client/testing/recording_sink.hpp"
#include "client_api.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "mxc/client/client.hpp"
#include "mxc/store/state_store.hpp"
#include "shell/gtk/gtk_shell.hpp"
// chat_window_test.cpp gives the executable the support header's suppressions.
#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "gtk/gtk_test_support.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "support/room_client.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// Makes every room write of the signed-in client's state store fail as SQLite fails it on a full
// disk (a large row first, which the page limit, the file's size as it is, has no room for), or
// lifts that; false when the store could not be reached.
bool fill_client_store(shell::App& app, bool full) {
  static constexpr std::string_view kFull =
      "CREATE TABLE IF NOT EXISTS test_disk_filler (b BLOB);"
      "CREATE TEMP TRIGGER IF NOT EXISTS test_disk_full BEFORE INSERT ON room_info"
      " BEGIN INSERT INTO test_disk_filler VALUES (zeroblob(1048576)); END;"
      "PRAGMA max_page_count = 1;";
  static constexpr std::string_view kRoom =
      "DROP TRIGGER IF EXISTS temp.test_disk_full; PRAGMA max_page_count = 1073741823;";
  auto core = app.state<matrix_core::MatrixCore>();
  auto runtime = app.state<base::Runtime>();
  if (!core || !runtime) return false;
  auto active = base::testing::block_on(*runtime, core->active_client());
  if (!active) return false;
  auto store = active->client->state_store();
  if (!store) return false;
  auto done = store->with_connection(
      [full](base::sqlite::Database& db, mxc::StoreCipherSession*) -> std::expected<void, mxc::Error> {
        if (auto r = db.exec(full ? kFull : kRoom); !r) {
          return std::unexpected(mxc::Error::make(mxc::ErrorKind::Store, r.error().message));
        }
        return {};
      });
  return done.has_value();
}

// The centre of the first visible element matching `selector` whose trimmed text is `text`.
std::string centre_of_element(std::string_view selector, std::string_view text) {
  return "(() => { for (const el of document.querySelectorAll(" + js_string(selector) +
         ")) { if (el.textContent.trim() !== " + js_string(text) + ") continue;"
         " const r = el.getBoundingClientRect(); if (r.width === 0 || r.height === 0) continue;"
         " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); }"
         " return null; })()";
}

// The centre of the first visible element `selector` matches.
std::string centre_of(std::string_view selector) {
  return "(() => { const el = document.querySelector(" + js_string(selector) +
         "); if (!el) return null; const r = el.getBoundingClientRect();"
         " if (r.width === 0 || r.height === 0) return null;"
         " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); })()";
}

// The centre of the room list's row whose text holds `name`.
std::string row_of(std::string_view name) {
  return "(() => { const row = [...document.querySelectorAll('a[href*=\"/rooms/\"]')].find((a) =>"
         " a.textContent.includes(" + js_string(name) + ")); if (!row) return null;"
         " const r = row.getBoundingClientRect(); return r.width ?"
         " Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2) : null; })()";
}

// True once the composer holds exactly `text`.
std::string composer_holding(std::string_view text) {
  return "(() => { const c = document.querySelector('.composer [contenteditable]');"
         " return c && c.textContent.replace(/\\ufeff/g, '') === " + js_string(text) +
         " ? true : null; })()";
}

// "back" once the composer holds exactly `text` again with the reason it was not sent beside it.
std::string back_with_reason(std::string_view text) {
  return "(() => { const c = document.querySelector('.composer [contenteditable]');"
         " if (!c || c.textContent.replace(/\\ufeff/g, '') !== " + js_string(text) + ") return null;"
         " const shown = [...document.querySelectorAll('[role=\"alert\"]')].some((a) =>"
         " a.textContent.includes('It is back in the composer.'));"
         " return shown ? 'back' : null; })()";
}

// "queued" once the timeline shows `text` as the back end's own row (its local echo, not the
// pane's pending row of a send not answered yet).
std::string queued_row(std::string_view text) {
  return "(() => { for (const a of document.querySelectorAll('[role=\"log\"] article[data-event-id]')) {"
         " if (a.textContent.includes(" + js_string(text) + ") && !a.dataset.eventId.startsWith('outbox:'))"
         " return 'queued'; } return null; })()";
}

// Where the line is: back in the composer with the reason, queued, or neither yet (null).
std::string whereabouts(std::string_view text) {
  return "(" + back_with_reason(text) + " ?? " + queued_row(text) + ")";
}

class FullDiskSendJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
    input = shell::testing::X11Input::open();
    ASSERT_TRUE(input) << "the display has no XTEST";
    auto made = planning_room();
    ASSERT_TRUE(made) << made.error();
    planning = std::move(*made);
    root = std::filesystem::temp_directory_path() /
           ("tovra-full-disk-send-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    auto signed_in =
        sign_in_account(root / "data" / "tamsi.messenger", planning.hs->base_url(), "alice", "pw-a",
                        std::make_shared<matrix_core::testing::RecordingSink>());
    ASSERT_TRUE(signed_in) << signed_in.error();
  }
  void TearDown() override {
    std::error_code ec;
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }

  std::unique_ptr<shell::testing::X11Input> input;
  PlanningRoom planning;
  std::filesystem::path root;

  // The journey; with `syncs_held` the homeserver holds the syncs from the disk's filling up until
  // there is room again, so that this device does not hold the new group at all meanwhile.
  void journey(bool syncs_held) {
  auto& hs = *planning.hs;
  auto release = std::make_shared<testkit::StopSignal>();
  struct Release {
    std::shared_ptr<testkit::StopSignal> signal;
    ~Release() { signal->raise(); }
  } released{release};
  const std::string planning_room = planning.room_id;
  const std::string line = "sent from a group made on a full disk";
  // Alice's other device reads what reached the homeserver.
  auto other = hs.login("@alice:localhost", "other device");
  ASSERT_TRUE(other) << other.error();
  const std::string token = other->access_token;
  // The messages Alice's client sent into the new group (encrypted, the body is not read).
  auto sent_into_group = [&hs, token, planning_room]() -> std::size_t {
    auto joined = client_get(hs, token, "/_matrix/client/v3/joined_rooms");
    const Value* rooms = joined ? joined->find("joined_rooms") : nullptr;
    std::size_t seen = 0;
    if (!rooms || !rooms->as_array()) return 0;
    for (const Value& r : *rooms->as_array()) {
      if (!r.as_string() || r.as_string()->str() == planning_room) continue;
      for (const Value& e : latest_events(hs, token, r.as_string()->str(), 50)) {
        const Value* type = e.find("type");
        const Value* sender = e.find("sender");
        if (!type || !type->as_string() || !sender || !sender->as_string()) continue;
        const std::string t = type->as_string()->str();
        if (sender->as_string()->str() == "@alice:localhost" &&
            (t == "m.room.message" || t == "m.room.encrypted")) {
          ++seen;
        }
      }
    }
    return seen;
  };
  std::string outcome;
  std::string group_hash;
  std::string failure;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        auto window = app.window("main");
        if (!window) return shell::fail("no main window");
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        steps->add("the room list shows the room",
                   w.wait_in("main", centre_of_text("body", "Planning")));
        // A person's window has the keyboard already: the pointer over the list gives it the focus.
        steps->add("the window has the keyboard", [&, steps, window](std::function<void()> next) {
          shell::testing::poll_global(app, window, centre_of_text("body", "Planning"),
                                      [&, steps, window, next](std::string at) {
                                        if (at == "timeout") return steps->fail("no room list");
                                        auto [x, y] = parse_point(at);
                                        auto origin = window->page_position();
                                        input->move((origin ? origin->x : 0) + x, (origin ? origin->y : 0) + y);
                                        input->sync();
                                        WindowSteps{&app, steps, input.get()}.wait_in(
                                            "main", "document.hasFocus() ? true : null")(next);
                                      });
        });
        steps->add("the disk fills up", [&, steps](std::function<void()> next) {
          if (!fill_client_store(app, true)) return steps->fail("the store could not be filled");
          if (!syncs_held) return next();
          // The sync under way is woken, and the next one held.
          hs.fail("GET", "/_matrix/client/v3/sync", testkit::Fault::hold_until(release), 1000);
          hs.clear_requests();
          client_send(hs, token, "PUT", "/_matrix/client/v3/user/@alice:localhost/account_data/test.wake",
                      Value::object({{"n", 1}}));
          poll_until(
              app, [&] { return !hs.requests_to("GET", "/_matrix/client/v3/sync").empty(); },
              [steps, next](bool held) { held ? next() : steps->fail("no sync was held"); });
        });
        steps->add("open the New menu", w.click("main", centre_of("button[aria-label=\"New\"]")));
        steps->add("choose Create group",
                   w.click("main", centre_of_element("[role=\"menuitem\"]", "Create group")));
        steps->add("choose bob",
                   w.click("main", centre_of("[role=\"dialog\"] input[type=\"checkbox\"][aria-label=\"Bob\"]")));
        steps->add("create the group",
                   w.click("main", centre_of_element("[role=\"dialog\"] button:enabled", "Create group")));
        // Typed once the click is in (the button busy or the dialog gone), with no wait for the
        // group's page. While this device cannot hear of the group, the dialog waits for it for
        // its whole bound before it opens the page: what is typed meanwhile is held for the
        // group's composer.
        steps->add("type in the new group's composer at once", [&, steps, window](std::function<void()> next) {
          shell::testing::poll_global(
              app, window,
              "(() => { const b = [...document.querySelectorAll('[role=\"dialog\"] button')]"
              ".find((b) => b.textContent.trim() === 'Create group'); return !b || b.disabled ? true : null; })()",
              [&, steps, next](std::string r) {
                if (r == "timeout") return steps->fail("the click never reached Create group");
                type_quickly(app, *input, line, std::chrono::milliseconds(15), next);
              });
        });
        steps->add("the composer holds the line", [&, steps, window](std::function<void()> next) {
          shell::testing::poll_global(
              app, window, composer_holding(line),
              [steps, window, next](std::string r) {
                if (r != "timeout") return next();
                window->evaluate_script_with_result(
                    "JSON.stringify([document.querySelector('.composer [contenteditable]')?.textContent ?? null,"
                    " location.href, document.body.innerText.slice(0, 400)])",
                    [steps](auto shown) { steps->fail("the composer holds " + (shown ? *shown : std::string("?"))); });
              },
              /*tries=*/syncs_held ? 1200 : 400);
        });
        steps->add("press Enter", [&](std::function<void()> next) {
          input->key("Return");
          input->sync();
          next();
        });
        // Never neither: the line is queued (and then goes once there is room) or back in the
        // composer with the reason.
        steps->add("the line is queued or back in the composer", [&, steps, window](std::function<void()> next) {
          shell::testing::poll_global(
              app, window, whereabouts(line),
              [&, steps, window, next](std::string r) {
                if (r != "timeout") {
                  outcome = r == "\"back\"" ? "back" : "queued";
                  return next();
                }
                window->evaluate_script_with_result(
                    "JSON.stringify([document.querySelector('.composer [contenteditable]')?.textContent ?? null,"
                    " document.querySelector('[role=\"log\"]')?.innerText.slice(-300) ?? null])",
                    [steps](auto shown) {
                      steps->fail("the line is neither queued nor back in the composer: " +
                                  (shown ? *shown : std::string("?")));
                    });
              },
              /*tries=*/600);
        });
        // A queued line stays queued when the room is opened again.
        steps->add("note the group", w.wait_in("main", "location.hash.includes('/rooms/') ? location.hash : null", &group_hash));
        steps->add("open Planning", [&, w](std::function<void()> next) {
          if (outcome != "queued") return next();
          w.click("main", row_of("Planning"))(next);
        });
        steps->add("open the group again", [&, w](std::function<void()> next) {
          if (outcome != "queued") return next();
          w.wait_in("main", "location.hash !== " + group_hash + " ? true : null")([&, w, next] {
            w.click("main", "(() => { const row = [...document.querySelectorAll('a[href*=\"/rooms/\"]')].find((a) =>"
                            " " + group_hash + ".endsWith(a.getAttribute('href'))); if (!row) return null;"
                            " const r = row.getBoundingClientRect(); return r.width ?"
                            " Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2) : null; })()")(next);
          });
        });
        steps->add("the queued line is there again", [&, w](std::function<void()> next) {
          if (outcome != "queued") return next();
          w.wait_in("main", queued_row(line))(next);
        });
        steps->add("there is room again", [&, steps](std::function<void()> next) {
          if (!fill_client_store(app, false)) return steps->fail("the store could not be freed");
          release->raise();
          hs.clear_faults();
          next();
        });
        steps->add("send the line again when it came back", [&, steps, window](std::function<void()> next) {
          if (outcome != "back") return next();
          // Sent again by hand until the room is on this device: each refusal brings it back.
          auto again = std::make_shared<std::function<void(int)>>();
          // The function names itself weakly: the callbacks waiting to run it again keep it.
          std::weak_ptr<std::function<void(int)>> self = again;
          *again = [&, steps, window, self, next](int tries) {
            if (tries == 0) return steps->fail("the line never went once there was room");
            input->key("Return");
            input->sync();
            poll_until(
                app, [&] { return sent_into_group() > 0; },
                [&, steps, window, again = self.lock(), next, tries](bool sent) {
                  if (sent) return next();
                  shell::testing::poll_global(app, window, back_with_reason(line),
                                              [again, tries](std::string) { (*again)(tries - 1); });
                },
                /*tries=*/100);
          };
          (*again)(10);
        });
        steps->add("the line reached the homeserver once", [&, steps](std::function<void()> next) {
          poll_until(
              app, [&] { return sent_into_group() > 0; },
              [&, steps, next](bool seen) {
                if (!seen) return steps->fail("the line never reached the homeserver");
                if (sent_into_group() != 1) return steps->fail("the line reached the homeserver more than once");
                next();
              });
        });
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(150));

  ASSERT_EQ(code, 0) << failure << " (outcome: " << outcome << ")";
  // A room this device does not hold takes no message: it is refused, and comes back.
  if (syncs_held) {
    EXPECT_EQ(outcome, "back");
  }
  }
};

TEST_F(FullDiskSendJourney, ALineSentFromAGroupMadeOnAFullDiskIsQueuedOrBackInTheComposerAndGoesOnce) {
  journey(/*syncs_held=*/false);
}

// The group is not on this device when the line is sent: it comes back to the composer.
TEST_F(FullDiskSendJourney, ALineSentFromAGroupThisDeviceDoesNotHoldYetIsBackInTheComposerAndGoesOnce) {
  journey(/*syncs_held=*/true);
}

}  // namespace
}  // namespace app::testing
