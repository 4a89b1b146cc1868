// The built application on a real display, signed in as Bob on a new device that holds none of
// the keys of his encrypted rooms: Alice's thread in "Launch" and her direct chat with him show
// as undecryptable in the thread's summary, the room's thread list and the room list. The
// recovery key typed into the settings window's key backup card opens them all in place, and
// none goes back: not the thread list after another room was shown, not the previews after the
// sync brings the rooms again.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/json/value.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "client/testing/recording_sink.hpp"
#include "client_api.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "shell/gtk/gtk_shell.hpp"
// chat_window_test.cpp gives the executable the support header's suppressions.
#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "gtk/gtk_test_support.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_driver.hpp"
#include "support/page_probe.hpp"
#include "support/room_client.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

namespace fs = std::filesystem;
using base::json::Value;

// Given in a room's initial_state, this event makes the room encrypted from its creation, so no
// message can be sent into it before encryption is on. The lobby of the second test leaves it out
// and stays readable without keys.
const Value kEncryption = Value::object(
    {{"type", "m.room.encryption"},
     {"state_key", ""},
     {"content", Value::object({{"algorithm", "m.megolm.v1.aes-sha2"}})}});

// The devices that existed before Bob's new one: Alice's, which writes, and Bob's first, which
// receives her room keys and writes them to his key backup.
class EarlierDevices {
 public:
  // Holds the text of the latest failure. The methods below report failure through an empty string
  // or false and put the reason here, so a test streams it into the assertion on the call just
  // made. A later success does not clear it.
  std::string error;

  // Must succeed before any other method is called, since they use alice_ and bob_ without a null
  // check. The two devices get separate store folders, so neither sees the other's keys.
  bool sign_in(const std::string& homeserver, const fs::path& folder) {
    alice_ = login(homeserver, folder / "alice", "alice", "pw-a");
    bob_ = login(homeserver, folder / "bob", "bob", "pw-b");
    if (!alice_ || !bob_) {
      fail("an earlier device could not sign in");
      return false;
    }
    return sync(alice_) && sync(bob_);
  }

  // Alice's encrypted room `body` describes, with Bob invited and joined: its id, or empty.
  std::string room_with_bob(Value body) {
    // Each request is driven to its end before the next line runs, so the order of the calls here
    // is the order the server sees.
    auto made = block(alice_->create_room(std::move(body)));
    if (!made) {
      fail(made.error().full_message());
      return {};
    }
    auto room = *mxc::RoomId::parse(*made);
    auto invited = block(alice_->invite_user(room, *mxc::UserId::parse("@bob:localhost")));
    if (!invited) {
      fail(invited.error().full_message());
      return {};
    }
    // Bob's client learns of the invitation from this sync and then joins. A failed sync has
    // already set error, so nothing more is recorded before returning empty.
    if (!sync(bob_)) return "";
    auto joined = block(bob_->join_room(*made));
    if (!joined) {
      fail(joined.error().full_message());
      return {};
    }
    // Both clients sync once more after the join: Alice's has to know that Bob is a member before
    // she encrypts, or her room key would not be meant for his device. An id is returned only if
    // both syncs succeed.
    return sync(alice_) && sync(bob_) ? *made : "";
  }

  // Bob's first device sets his key backup up: its recovery key, or empty.
  std::string create_backup() {
    // This creates the backup, while back_up() fills it later. The tests that send messages call
    // it before the first of them, and call back_up() after the last.
    auto key = block(bob_->create_key_backup());
    if (!key) {
      fail(key.error().full_message());
      return {};
    }
    return *key;
  }

  // Alice's message `body` in `room_id`, encrypted, in the thread of `thread_root` when given:
  // its event id, or empty.
  std::string send(const std::string& room_id, const std::string& body,
                   const std::string& thread_root = {}) {
    auto room = *mxc::RoomId::parse(room_id);
    Value content = Value::object({{"msgtype", "m.text"}, {"body", body}});
    // The relation goes into the content before it is encrypted, so it has to be complete here.
    // Without a root the message is an ordinary one in the room's timeline and can itself become
    // the root of a thread, as the first test's question does.
    if (!thread_root.empty()) {
      content.set("m.relates_to",
                  Value::object({{"rel_type", "m.thread"}, {"event_id", thread_root}}));
    }
    auto sealed = block(alice_->encrypt_room_event(room, "m.room.message", std::move(content)));
    if (!sealed) {
      fail(sealed.error().full_message());
      return {};
    }
    // The sealed event goes out with its own type and content, not as m.room.message, so the
    // server receives what the encryption produced. send_raw is therefore given the sealed content
    // and not the text.
    auto sent = block(alice_->send_raw(room, sealed->type, sealed->content));
    if (!sent) {
      fail(sent.error().full_message());
      return {};
    }
    return *sent;
  }

  // Bob's first device writes `content` in `room_id`, encrypted: its event id, or empty.
  std::string bob_sends(const std::string& room_id, Value content) {
    // Unlike send(), this takes the whole content from the caller, because the second test needs
    // relations of two kinds: m.in_reply_to for the reply and m.replace for its edit.
    auto room = *mxc::RoomId::parse(room_id);
    auto sealed = block(bob_->encrypt_room_event(room, "m.room.message", std::move(content)));
    if (!sealed) {
      fail(sealed.error().full_message());
      return {};
    }
    auto sent = block(bob_->send_raw(room, sealed->type, sealed->content));
    if (!sent) {
      fail(sent.error().full_message());
      return {};
    }
    return *sent;
  }

  // Bob's first device withdraws its event `event_id`.
  bool bob_redacts(const std::string& room_id, const std::string& event_id) {
    auto redacted =
        block(bob_->redact(*mxc::RoomId::parse(room_id), *mxc::EventId::parse(event_id)));
    if (!redacted) fail(redacted.error().full_message());
    return redacted.has_value();
  }

  // Bob's first device takes in the keys Alice sent it and writes them to the backup.
  bool back_up() {
    // Room keys reach a device through its sync, so Bob has to sync after Alice's last message and
    // before the upload. Without this the backup would lack the keys for what she has just
    // written, and the new device could not restore them.
    if (!sync(bob_)) return false;
    auto written = block(bob_->backup_room_keys());
    if (!written) fail(written.error().full_message());
    return written.has_value();
  }

 private:
  template <class T>
  T block(base::Task<T> task) {
    // Runs the task to completion on rt_ before returning, which lets the tests set the scene as
    // plain sequential code.
    return base::testing::block_on(rt_, std::move(task));
  }
  std::shared_ptr<mxc::Client> login(const std::string& homeserver, const fs::path& folder,
                                     const std::string& user, const std::string& password) {
    // The coroutine is a lambda that captures by reference and is called at once. The closure
    // lives until the end of this full expression, and block() finishes the task within it, so the
    // captures stay valid. Keeping the task and running it after this statement would leave them
    // dangling.
    return block([&]() -> base::Task<std::shared_ptr<mxc::Client>> {
      mxc::ClientBuilder builder(rt_.executor());
      builder.homeserver_url(homeserver);
      builder.store_folder(folder, mxc::store::Passphrase{user + "'s earlier device"});
      auto built = co_await builder.build();
      if (!built) co_return nullptr;
      auto login = (*built)->login_password(user, password, {});
      // A failed build and a refused login both give a null client and drop the cause, which is
      // why sign_in() reports one general message for either.
      if (auto session = co_await std::move(login); !session) co_return nullptr;
      co_return *built;
    }());
  }
  bool sync(const std::shared_ptr<mxc::Client>& client) {
    mxc::SyncSettings settings;
    // With a zero timeout the server answers at once, even when there is nothing new. A long poll
    // would hold up block(), and the whole test with it, on every sync that brings nothing.
    settings.timeout = std::chrono::milliseconds(0);
    auto synced = block(client->sync_once(settings));
    if (!synced) fail(synced.error().full_message());
    return synced.has_value();
  }
  void fail(std::string why) { error = std::move(why); }

  // Declared before the clients so that it is destroyed after them: members go in reverse order,
  // and the clients were built on this runtime's executor.
  base::Runtime rt_;
  std::shared_ptr<mxc::Client> alice_, bob_;
};

// The room list's row named exactly `name`, as a script giving the element or null.
std::string room_row(std::string_view name) {
  // The name is compared whole after trimming, so "Launch" would not match a room called "Launch
  // party". The class is matched by a part of its name. find() gives undefined when there is no
  // such row, and the last part turns that into null.
  return "([...document.querySelectorAll('a[href*=\"/rooms/\"]')].find((row) =>"
         " row.querySelector('[class*=\"roomName\"]')?.textContent.trim() === " +
         js_string(name) + ") ?? null)";
}

// True once the preview of the room list's row `name` holds `text`.
std::string preview_holds(std::string_view name, std::string_view text) {
  // A missing row, a missing preview and a preview with other text all end as null and never as
  // false, so the result can be waited on directly or joined with others by && and ||.
  return "((" + room_row(name) + ")?.querySelector('[class*=\"roomPreview\"]')?.textContent"
         ".includes(" + js_string(text) + ") || null)";
}

// The summary under the thread's root in the room's timeline, and the thread's row in the
// thread list beside the room.
constexpr std::string_view kSummary = "document.querySelector('[role=\"log\"] [data-summary-row]')";
// querySelector takes the first item of the list, which is enough because the tests put no more
// than one thread in Launch.
constexpr std::string_view kThreadRow =
    "document.querySelector('aside[aria-label=\"Threads\"] ul[aria-label=\"Threads\"] li')";

std::string holds(std::string_view element, std::string_view text) {
  // When the element is null the optional chain stops before includes(), giving undefined, and the
  // last part makes that null, the same as for text that does not match.
  return "((" + std::string(element) + ")?.textContent.includes(" + js_string(text) +
         ") || null)";
}

// The recovery key field and the "Restore" button of the settings window's key backup card;
// one below the fold is scrolled to first, as a person scrolls down to it.
std::string in_backup_card(std::string_view selector) {
  // Gives the element's centre as "x,y" in the window, or null while it cannot be clicked: absent,
  // disabled or not laid out. A box at x 40, y 300, 100 wide and 30 high gives "90,315". After
  // scrolling it still gives null, because the box was measured before the scroll; the next
  // evaluation measures it at its new place.
  return "(() => { const card = document.querySelector('[data-card=\"key-backup\"]');"
         " const el = card?.querySelector(" + js_string(selector) + "); if (!el || el.disabled)"
         " return null; const r = el.getBoundingClientRect(); if (r.width === 0) return null;"
         " if (r.bottom > innerHeight || r.top < 0) { el.scrollIntoView({ block: 'center' });"
         " return null; } return Math.round(r.x + r.width / 2) + ',' +"
         " Math.round(r.y + r.height / 2); })()";
}

// The timeline's summary and the thread list show this text for a message without its key, while
// the room list's previews show the next one. The watcher below looks for both in every spot, so a
// mix-up between the two would be noticed as well.
constexpr const char* kUndecryptable = "[unable to decrypt]";
constexpr const char* kEncryptedPreview = "[Encrypted message]";

// Notes in the page, from now on, every moment the summary, the thread list's row or a preview
// of the two rooms shows its message undecryptable again.
std::string watch_for_relapse(std::string_view thread_room, std::string_view direct_room) {
  // Has to be installed after everything has opened, since a spot still undecryptable at the next
  // change would count as a relapse. The elements are looked up anew on each change because the
  // page may replace them, and one that is absent counts as empty text. The list lives on window,
  // so it lasts as long as the page is not reloaded. The final true lets the waiting step go on at
  // once.
  return "(() => { window.__relapses = []; const seen = () => {"
         " const spots = [['summary', " + std::string(kSummary) + "], ['thread list', " +
         std::string(kThreadRow) + "], ['preview of ' + " + js_string(thread_room) + ", " +
         room_row(thread_room) + "], ['preview of ' + " + js_string(direct_room) + ", " +
         room_row(direct_room) + "]];"
         " for (const [what, el] of spots) { const text = el?.textContent ?? '';"
         " if (text.includes(" + js_string(kUndecryptable) + ") || text.includes(" +
         js_string(kEncryptedPreview) + ")) window.__relapses.push(what); } };"
         " new MutationObserver(seen).observe(document.body,"
         " { subtree: true, childList: true, characterData: true }); return true; })()";
}

// The highest stream position a sync of the recorded ones started from: the app has taken in
// everything up to it.
std::uint64_t synced_from(const testkit::Homeserver& hs) {
  std::uint64_t best = 0;
  for (const auto& r : hs.requests_to("GET", "/_matrix/client/v3/sync")) {
    auto since = r.params.find("since");
    if (since == r.params.end() || since->second.size() < 2 || since->second[0] != 's') continue;
    // The greatest position is kept because the record also holds the earlier devices' syncs,
    // which started from lower positions and must not pull the result down.
    best = std::max<std::uint64_t>(best, std::strtoull(since->second.c_str() + 1, nullptr, 10));
  }
  return best;
}

// The scene is set with real clients first, then the new device signs in, and then the GUI runs a
// queue of steps. What the steps find out is written to variables of the test and checked after
// the application has ended.
TEST(KeyBackupJourney, KeysRestoredFromTheBackupOpenTheThreadTheThreadListAndThePreviewsForGood) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  // Set before the application starts, since GTK reads it when it sets up text input. The built-in
  // simple method takes the synthetic key presses directly, whatever input method the desktop has
  // configured.
  setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto started = testkit::Homeserver::start();
  ASSERT_TRUE(started) << started.error();
  auto& hs = **started;
  auto alice = hs.register_user("alice", "pw-a", "Alice");
  ASSERT_TRUE(alice) << alice.error();
  auto bob = hs.register_user("bob", "pw-b", "Bob");
  ASSERT_TRUE(bob) << bob.error();

  // The process id keeps test processes running at the same time apart, and the other tests use
  // other prefixes. The removal below clears what an earlier process with the same id may have
  // left, so no old store is opened.
  const fs::path root = fs::temp_directory_path() / ("tovra-key-backup-gui-" + std::to_string(getpid()));
  fs::remove_all(root);
  EarlierDevices earlier;
  ASSERT_TRUE(earlier.sign_in(hs.base_url(), root / "earlier")) << earlier.error;
  const std::string launch = earlier.room_with_bob(
      Value::object({{"name", "Launch"}, {"initial_state", Value::array({kEncryption})}}));
  ASSERT_FALSE(launch.empty()) << earlier.error;
  // This room is given no name, so the room list calls it after the other member. That is why the
  // steps look for its row as "Alice".
  const std::string direct = earlier.room_with_bob(
      Value::object({{"preset", "trusted_private_chat"},
                     {"is_direct", true},
                     {"initial_state", Value::array({kEncryption})}}));
  ASSERT_FALSE(direct.empty()) << earlier.error;
  // Bob's client lists the chat with Alice as direct, as it does for a direct invitation it took.
  ASSERT_EQ(client_send(hs, bob->access_token, "PUT",
                        "/_matrix/client/v3/user/%40bob%3Alocalhost/account_data/m.direct",
                        Value::object({{"@alice:localhost", Value::array({direct})}})),
            200);
  const std::string recovery_key = earlier.create_backup();
  ASSERT_FALSE(recovery_key.empty()) << earlier.error;

  const std::string question = "Where do we hold the launch party?";
  const std::string answer = "On the roof terrace, at six";
  const std::string private_note = "The keynote draft is in your inbox";
  // This id is used twice: as the root the answer is attached to, and later as the event Alice's
  // read receipt in Launch points at.
  const std::string thread_root = earlier.send(launch, question);
  ASSERT_FALSE(thread_root.empty()) << earlier.error;
  ASSERT_FALSE(earlier.send(launch, answer, thread_root).empty()) << earlier.error;
  const std::string note_event = earlier.send(direct, private_note);
  ASSERT_FALSE(note_event.empty()) << earlier.error;
  // The last act of the earlier devices. Coming after all three messages, it puts the key of each
  // encrypted room in the backup before the new device signs in.
  ASSERT_TRUE(earlier.back_up()) << earlier.error;

  // Bob's new device: signed in after all of it, it holds the messages but none of their keys.
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", hs.base_url(), "bob", "pw-b",
                                   std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  // The steps write to these by reference, so they are declared outside the setup function, which
  // has returned by the time most steps run.
  std::string failure, restored, relapses;
  // Created in a step, because the settings window does not exist while the steps are being
  // queued. It is kept out here so that it outlives that step, whose typing goes on through
  // callbacks.
  std::shared_ptr<Driver> settings_page;
  std::uint64_t refreshed_at = 0;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        auto window = app.window("main");
        if (!window) return shell::fail("no main window");
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        auto page = std::make_shared<Driver>(app, window, *steps, *input);
        app.manage(page);
        // Only the script is built here; the row's position is worked out when the step runs. That
        // matters because rows can move in the list between queueing and clicking.
        auto click_row = [page](std::string_view name) { return page->click_at(centre_of(room_row(name))); };
        // The room list shows the thread's root or its answer for Launch, as it previews a
        // thread's reply or not.
        const std::string previews_open = "((" + preview_holds("Launch", answer) + " || " +
                                          preview_holds("Launch", question) + ") && " +
                                          preview_holds("Alice", private_note) + ")";

        // The starting state is checked before anything is restored. Without this and the two
        // checks after Launch opens, the test would pass even if the new device had been able to
        // read the messages all along.
        steps->add("the room list shows both rooms undecryptable",
                   page->wait("(" + preview_holds("Launch", kEncryptedPreview) + " && " +
                              preview_holds("Alice", kEncryptedPreview) + ")"));
        // Launch is opened before the restore so that its summary and thread list are already on
        // screen when the keys arrive, and have to change in place.
        steps->add("open Launch", click_row("Launch"));
        steps->add("the thread's summary is undecryptable",
                   page->wait(holds(kSummary, kUndecryptable)));
        steps->add("the thread list's row is undecryptable",
                   page->wait(holds(kThreadRow, kUndecryptable)));
        steps->add("picture before", w.picture("main", "key_backup_before_restore.png"));

        // The recovery key, typed into the account's key backup card.
        steps->add("open the account settings",
                   page->click_at(centre_of("document.querySelector('nav button[aria-label=\"Account settings\"]')")));
        steps->add("the settings window opens", w.until_window("settings"));
        // The pointer steps is copied because it is a local of the setup function and would be
        // gone when the step runs. What is captured by reference belongs to the test or the
        // application and lives longer. The later steps copy w and page for the same reason.
        steps->add("type the recovery key", [&, steps](std::function<void()> next) {
          auto settings = app.window("settings");
          if (!settings) return steps->fail("no settings window");
          // The application keeps one thing of a type: this driver is the test's own.
          settings_page = std::make_shared<Driver>(app, settings, *steps, *input);
          settings_page->type_into(in_backup_card("input[aria-label=\"Recovery key\"]"),
                          "document.querySelector('[data-card=\"key-backup\"]')", recovery_key,
                          "")(next);
        });
        // The button's script gives null while it is disabled, so the click is held back until the
        // card accepts the typed key.
        steps->add("press Restore",
                   w.click("settings", in_backup_card("button[type=\"submit\"]")));
        // An alert in the card also ends the wait, with its text after "failed: ", so a refused
        // key is reported at once with its reason and does not run into a timeout. The pattern
        // accepts only a status ending in " restored.", such as "2 keys restored.", and passes
        // over any other status text.
        steps->add("the keys are restored",
                   w.wait_in("settings",
                             "(() => { const card = document.querySelector('[data-card=\"key-backup\"]');"
                             " const alert = card?.querySelector('[role=\"alert\"]');"
                             " if (alert) return 'failed: ' + alert.textContent;"
                             " return [...(card?.querySelectorAll('[role=\"status\"]') ?? [])].map((s) =>"
                             " s.textContent).find((t) => / restored\\.$/.test(t)) ?? null; })()",
                             &restored));
        steps->add("the keys were restored, not refused", [&, steps](std::function<void()> next) {
          restored.find("failed") == std::string::npos ? next() : steps->fail(restored);
        });
        steps->add("close the settings", w.close("settings"));
        steps->add("the settings window is gone", [&, w](std::function<void()> next) {
          // The test's driver is let go before waiting for the window to disappear, so none is
          // left over for a window that has closed.
          settings_page.reset();
          w.until_gone("settings")(next);
        });

        // Everything opens where it is shown, with no other step of Bob's.
        steps->add("the summary shows the answer", page->wait(holds(kSummary, answer)));
        steps->add("the thread list's row shows the answer", page->wait(holds(kThreadRow, answer)));
        steps->add("the thread list's row shows the question", page->wait(holds(kThreadRow, question)));
        steps->add("the previews show the messages",
                   page->wait(previews_open));
        // Everything has opened by now, so whatever the watcher notes from here on is a real step
        // back, including one too short for a later wait to catch.
        steps->add("watch for anything shown undecryptable again",
                   page->wait(watch_for_relapse("Launch", "Alice")));

        // Another room and back: the thread list is read again.
        steps->add("open the chat with Alice", click_row("Alice"));
        steps->add("her note shows", page->wait(centre_of_text("[role=\"log\"]", private_note)));
        steps->add("open Launch again", click_row("Launch"));
        steps->add("the thread list's row still shows the answer",
                   page->wait("(" + holds(kThreadRow, answer) + " && " + holds(kSummary, answer) + ")"));

        // The rooms come again in the sync: Alice reads the note and types.
        steps->add("alice reads and types", [&, steps](std::function<void()> next) {
          // Receipts and typing bring both rooms into the app's next syncs without a new message,
          // so the previews must keep the same texts. Event ids begin with $ and are
          // percent-encoded to fit in the path. The first refused request stops the chain and
          // fails the step.
          const std::string path = room_path(direct);
          if (client_send(hs, alice->access_token, "POST", path + "/receipt/m.read/" +
                          base::url::percent_encode(note_event, base::url::kComponentSet),
                          Value::empty_object()) != 200 ||
              client_send(hs, alice->access_token, "PUT", path + "/typing/%40alice%3Alocalhost",
                          Value::object({{"typing", true}, {"timeout", 30000}})) != 200 ||
              client_send(hs, alice->access_token, "POST", room_path(launch) + "/receipt/m.read/" +
                          base::url::percent_encode(thread_root, base::url::kComponentSet),
                          Value::empty_object()) != 200)
            return steps->fail("the homeserver refused alice's receipt or typing");
          // Read after all three requests were accepted, so the position covers each of them.
          refreshed_at = hs.stream_position();
          next();
        });
        steps->add("the app has taken the rooms in again", [&, page](std::function<void()> next) {
          // The condition reads refreshed_at when it is evaluated, not when the step was queued
          // and the value was still 0. With a position of 57, a sync started from s55 is not
          // enough, while one from s57 or later is.
          page->until([&] { return synced_from(hs) >= refreshed_at; }, next);
        });
        steps->add("the previews still show the messages",
                   page->wait(previews_open));
        // The list is read last, so it covers the change of rooms and the repeated sync. The
        // script returns a string, which is itself written as JSON, so an empty list arrives as []
        // inside quotes.
        steps->add("nothing was shown undecryptable again",
                   w.wait_in("main", "JSON.stringify(window.__relapses)", &relapses));
        steps->add("picture after", w.picture("main", "key_backup_after_restore.png"));
        // Starts the queue once every step is in it. A step hands over by calling next, or ends
        // the run through fail.
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(180));

  // Stops here when a step failed, since the texts checked below may then never have been filled
  // in.
  ASSERT_EQ(code, 0) << failure;
  // The thread's room key and the direct chat's.
  EXPECT_EQ(restored, "\"2 keys restored.\"");
  // The page's answer is the JSON text of the list's JSON.
  EXPECT_EQ(relapses, "\"[]\"") << "shown undecryptable again: " << relapses;
  // With an error code the removal does not throw, so a file that cannot be deleted does not fail
  // a test that has passed.
  std::error_code ec;
  fs::remove_all(root, ec);
}

// Here the newest message of the room is an encrypted edit of a reply that has been withdrawn.
// Once the keys arrive the edit can be read, and the test makes sure its text does not come up in
// the preview in place of the removal.
TEST(KeyBackupJourney, KeysRestoredOnANewDeviceShowAWithdrawnAndEditedReplyAsTheTimelineDoes) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto started = testkit::Homeserver::start();
  ASSERT_TRUE(started) << started.error();
  auto& hs = **started;
  ASSERT_TRUE(hs.register_user("alice", "pw-a", "Alice"));
  ASSERT_TRUE(hs.register_user("bob", "pw-b", "Bob"));

  const fs::path root =
      fs::temp_directory_path() / ("tovra-key-backup-withdrawn-gui-" + std::to_string(getpid()));
  fs::remove_all(root);
  EarlierDevices earlier;
  ASSERT_TRUE(earlier.sign_in(hs.base_url(), root / "earlier")) << earlier.error;
  const std::string launch = earlier.room_with_bob(
      Value::object({{"name", "Launch"}, {"initial_state", Value::array({kEncryption})}}));
  ASSERT_FALSE(launch.empty()) << earlier.error;
  // An unencrypted room to move to, so that Launch can be left again and judged by its preview
  // alone. Its one plain message lets a step recognise that the lobby has opened.
  const std::string lobby = earlier.room_with_bob(Value::object({{"name", "Lobby"}}));
  ASSERT_FALSE(lobby.empty()) << earlier.error;
  ASSERT_TRUE(hs.send_text("@alice:localhost", lobby, "Welcome to the lobby"));
  const std::string recovery_key = earlier.create_backup();
  ASSERT_FALSE(recovery_key.empty()) << earlier.error;

  // Alice asks; Bob answers with a reply, edits it and withdraws it. The room's newest events
  // are the encrypted edit and the redaction.
  const std::string question = "Where do we hold the launch party?";
  const std::string asked = earlier.send(launch, question);
  ASSERT_FALSE(asked.empty()) << earlier.error;
  // The body carries the quoted question ahead of the answer, as the fallback of a Matrix reply
  // does. The word "roof" appears in this reply and in its edit but not in the question, so the
  // check at the end can look for it.
  const std::string reply = earlier.bob_sends(
      launch,
      Value::object({{"msgtype", "m.text"},
                     {"body", "> <@alice:localhost> " + question + "\n\nOn the roof"},
                     {"m.relates_to",
                      Value::object({{"m.in_reply_to", Value::object({{"event_id", asked}})}})}}));
  ASSERT_FALSE(reply.empty()) << earlier.error;
  // The edit points at the reply, not at Alice's question. The new text stands in m.new_content,
  // and the outer body with the star is the fallback for clients that do not know edits.
  ASSERT_FALSE(
      earlier
          .bob_sends(launch,
                     Value::object(
                         {{"msgtype", "m.text"},
                          {"body", "* On the roof terrace"},
                          {"m.new_content",
                           Value::object({{"msgtype", "m.text"}, {"body", "On the roof terrace"}})},
                          {"m.relates_to",
                           Value::object({{"rel_type", "m.replace"}, {"event_id", reply}})}}))
          .empty())
      << earlier.error;
  // Only the reply is redacted. The edit remains in the room as an encrypted event of its own, and
  // its key goes into the backup with the next call.
  ASSERT_TRUE(earlier.bob_redacts(launch, reply)) << earlier.error;
  ASSERT_TRUE(earlier.back_up()) << earlier.error;

  // Bob signed in again: a new device with the messages and none of their keys.
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", hs.base_url(), "bob", "pw-b",
                                   std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  // The room list's wording, which names the sender. The timeline says "Message removed" for the
  // same event, so the two places are checked for different texts.
  const std::string withdrawn = "Bob removed a message";
  std::string failure, restored, relapses, shown;
  std::shared_ptr<Driver> settings_page;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        auto window = app.window("main");
        if (!window) return shell::fail("no main window");
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        auto page = std::make_shared<Driver>(app, window, *steps, *input);
        app.manage(page);
        auto click_row = [page](std::string_view name) {
          return page->click_at(centre_of(room_row(name)));
        };

        // The element is turned into true because the script should give a plain value. Launch is
        // not opened before the restore here, so its preview has to become right without the
        // timeline having been shown.
        steps->add("the room list shows the room",
                   page->wait("(" + room_row("Launch") + " ? true : null)"));
        steps->add("open the account settings",
                   page->click_at(centre_of(
                       "document.querySelector('nav button[aria-label=\"Account settings\"]')")));
        steps->add("the settings window opens", w.until_window("settings"));
        steps->add("type the recovery key", [&, steps](std::function<void()> next) {
          auto settings = app.window("settings");
          if (!settings) return steps->fail("no settings window");
          settings_page = std::make_shared<Driver>(app, settings, *steps, *input);
          settings_page->type_into(in_backup_card("input[aria-label=\"Recovery key\"]"),
                                   "document.querySelector('[data-card=\"key-backup\"]')",
                                   recovery_key, "")(next);
        });
        steps->add("press Restore", w.click("settings", in_backup_card("button[type=\"submit\"]")));
        steps->add(
            "the keys are restored",
            w.wait_in("settings",
                      "(() => { const card = document.querySelector('[data-card=\"key-backup\"]');"
                      " const alert = card?.querySelector('[role=\"alert\"]');"
                      " if (alert) return 'failed: ' + alert.textContent;"
                      " return [...(card?.querySelectorAll('[role=\"status\"]') ?? [])].map((s) =>"
                      " s.textContent).find((t) => / restored\\.$/.test(t)) ?? null; })()",
                      &restored));
        steps->add("close the settings", w.close("settings"));
        steps->add("the settings window is gone", [&, w](std::function<void()> next) {
          settings_page.reset();
          w.until_gone("settings")(next);
        });

        // The preview shows the reply withdrawn, as the timeline shows it.
        steps->add("the preview shows the reply withdrawn",
                   page->wait(preview_holds("Launch", withdrawn)));
        // Notes the row's whole text and not a label, so a failure shows what was on screen. It
        // starts after the preview has changed once, since the text from before the restore would
        // otherwise be counted.
        steps->add(
            "watch for the preview shown undecryptable again",
            page->wait(
                "(() => { window.__relapses = []; const seen = () => {"
                " const text = (" +
                room_row("Launch") +
                ")?.textContent ?? '';"
                " if (text.includes(" +
                js_string(kEncryptedPreview) +
                "))"
                " window.__relapses.push(text); };"
                " new MutationObserver(seen).observe(document.body,"
                " { subtree: true, childList: true, characterData: true }); return true; })()"));
        steps->add("open Launch", click_row("Launch"));
        steps->add("the timeline shows the question and the withdrawn reply",
                   page->wait("(() => { const log = document.querySelector('[role=\"log\"]');"
                              " const text = log?.textContent ?? '';"
                              " return text.includes(" +
                              js_string(question) +
                              ") &&"
                              " text.includes('Message removed') ? true : null; })()"));
        // Having loaded the timeline, the app could work out the preview afresh from it, so the
        // preview is checked again once Launch is no longer the open room.
        steps->add("leave Launch for the lobby", click_row("Lobby"));
        steps->add(
            "the lobby opens",
            page->wait(
                "(() => { const log = document.querySelector('[role=\"log\"]');"
                " return log?.textContent.includes('Welcome to the lobby') ? true : null; })()"));
        steps->add("the preview still shows the reply withdrawn",
                   page->wait(preview_holds("Launch", withdrawn)));
        // Takes the row's full text after the last change of rooms, for the check that nothing of
        // the withdrawn answer is left in it.
        steps->add("the row as shown",
                   w.wait_in("main", "(" + room_row("Launch") + ")?.textContent ?? null", &shown));
        steps->add("nothing was shown undecryptable again",
                   w.wait_in("main", "JSON.stringify(window.__relapses)", &relapses));
        steps->add("picture", w.picture("main", "key_backup_withdrawn_reply.png"));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(180));

  ASSERT_EQ(code, 0) << failure;
  EXPECT_EQ(restored.find("failed"), std::string::npos) << restored;
  // "roof" is part of both the reply and its edit, so this one search covers the original text and
  // the edited one.
  EXPECT_EQ(shown.find("roof"), std::string::npos) << "the withdrawn reply's text shows: " << shown;
  EXPECT_EQ(relapses, "\"[]\"") << "shown undecryptable again: " << relapses;
  std::error_code ec;
  fs::remove_all(root, ec);
}

// The button of the key backup card whose whole text is `label`, scrolled to first as
// in_backup_card does; and the button `label` of the open dialog.
std::string backup_card_button(std::string_view label) {
  // CSS cannot select by text, so the card's buttons are searched for the label. As in
  // in_backup_card, a scroll ends in null and the next evaluation gives the position.
  return "(() => { const card = document.querySelector('[data-card=\"key-backup\"]');"
         " const el = [...(card?.querySelectorAll('button') ?? [])].find((b) =>"
         " b.textContent.trim() === " +
         js_string(label) +
         "); if (!el || el.disabled) return null;"
         " const r = el.getBoundingClientRect(); if (r.width === 0) return null;"
         " if (r.bottom > innerHeight || r.top < 0) { el.scrollIntoView({ block: 'center' });"
         " return null; } return Math.round(r.x + r.width / 2) + ',' +"
         " Math.round(r.y + r.height / 2); })()";
}
std::string dialog_button(std::string_view label) {
  // The search stays inside the dialog because the card behind it has a button with the same
  // label, "Set up a new backup". Without an open dialog there are no buttons to search and the
  // result is null.
  return centre_of(
      "[...(document.querySelector('[role=\"dialog\"]')?.querySelectorAll('button')"
      " ?? [])].find((b) => !b.disabled && b.textContent.trim() === " +
      js_string(label) + ") ?? null");
}

// The number of backup versions created on the server is the measure here: none after the request
// is cancelled, and one after it is confirmed.
TEST(KeyBackupJourney,
     ADeviceOfAnAccountWithABackupIsOfferedTheRestoreAndANewOneOnlyWhenConfirmed) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto started = testkit::Homeserver::start();
  ASSERT_TRUE(started) << started.error();
  auto& hs = **started;
  ASSERT_TRUE(hs.register_user("alice", "pw-a", "Alice"));
  ASSERT_TRUE(hs.register_user("bob", "pw-b", "Bob"));

  const fs::path root =
      fs::temp_directory_path() / ("tovra-key-backup-new-gui-" + std::to_string(getpid()));
  fs::remove_all(root);
  EarlierDevices earlier;
  ASSERT_TRUE(earlier.sign_in(hs.base_url(), root / "earlier")) << earlier.error;
  // The recovery key is checked but not kept, since this test never restores anything. The account
  // only needs to have a backup.
  ASSERT_FALSE(earlier.create_backup().empty()) << earlier.error;

  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", hs.base_url(), "bob", "pw-b",
                                   std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();
  // Forgets the requests made so far, among them the one that created the first backup. The counts
  // below are then the app's own, and would otherwise be one too high.
  hs.clear_requests();
  const std::string new_version = "/_matrix/client/v3/room_keys/version";

  std::string failure, offered, asked, created;
  // Starts at a value the check cannot accept, so the expected 0 has to come from the step that
  // counts.
  std::size_t versions_after_cancel = 99;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        auto window = app.window("main");
        if (!window) return shell::fail("no main window");
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        auto page = std::make_shared<Driver>(app, window, *steps, *input);
        app.manage(page);

        steps->add("open the account settings",
                   page->click_at(centre_of(
                       "document.querySelector('nav button[aria-label=\"Account settings\"]')")));
        steps->add("the settings window opens", w.until_window("settings"));
        // What the card offers once it knows the account's backup: the restore, and no button
        // that would set a backup up in its place.
        steps->add(
            "the card offers the restore",
            w.wait_in(
                "settings",
                "(() => { const card = document.querySelector('[data-card=\"key-backup\"]');"
                " if (!card?.querySelector('input[aria-label=\"Recovery key\"]')) return null;"
                " return [...card.querySelectorAll('button')].map((b) => b.textContent.trim()); "
                "})()",
                &offered));
        steps->add("ask for a new backup",
                   w.click("settings", backup_card_button("Set up a new backup")));
        steps->add(
            "the confirmation says the old backup stops being used",
            w.wait_in("settings",
                      "document.querySelector('[role=\"dialog\"]')?.textContent ?? null", &asked));
        steps->add("cancel", w.click("settings", dialog_button("Cancel")));
        // The count is taken after the dialog has gone, when the cancelled request has been dealt
        // with. Counting right after the click could miss something the click set off.
        steps->add(
            "the confirmation is gone",
            w.wait_in("settings", "document.querySelector('[role=\"dialog\"]') ? null : true"));
        steps->add("nothing was set up", [&](std::function<void()> next) {
          versions_after_cancel = hs.requests_to("POST", new_version).size();
          next();
        });
        steps->add("ask again", w.click("settings", backup_card_button("Set up a new backup")));
        // Looked up in the dialog, so this click confirms and does not press the card's button of
        // the same name again.
        steps->add("confirm", w.click("settings", dialog_button("Set up a new backup")));
        // The key is shown in a code element, unlike the input field with the same label, so the
        // selector names the element and cannot match the field that offers the restore.
        steps->add("the new recovery key shows",
                   w.wait_in("settings",
                             "document.querySelector('[data-card=\"key-backup\"] "
                             "code[aria-label=\"Recovery key\"]')"
                             "?.textContent ?? null",
                             &created));
        steps->add("picture", w.picture("settings", "key_backup_replaced.png"));
        steps->add("close the settings", w.close("settings"));
        steps->add("the settings window is gone", w.until_gone("settings"));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(120));

  ASSERT_EQ(code, 0) << failure;
  // The script returned an array, so its JSON is compared as it is, without the outer quotes that
  // a returned string has.
  EXPECT_EQ(offered, R"(["Restore","Set up a new backup"])");
  EXPECT_NE(asked.find("current key backup stops being used"), std::string::npos) << asked;
  EXPECT_EQ(versions_after_cancel, 0u);
  // Counts both rounds together: the cancelled request added nothing and the confirmed one added a
  // single version.
  EXPECT_EQ(hs.requests_to("POST", new_version).size(), 1u);
  // The text includes its two JSON quotes, so more than 10 characters means at least 9 between
  // them. An empty key would arrive as two characters and fail.
  EXPECT_GT(created.size(), 10u) << created;
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing
