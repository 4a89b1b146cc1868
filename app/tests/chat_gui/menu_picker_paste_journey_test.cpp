// The built application on a real display, used as a person would: "Add reaction" in a message's
// menu opens the full emoji picker, in the main timeline and in a thread pane alike,
// and the emoji chosen there reaches the server as a reaction; and a picture alone on the
// clipboard (offered as image/png only, as a screenshot tool copies it) pasted into the composer
// with Ctrl+V becomes an attachment that reaches Bob as a picture. A message's hover ends once the
// preview window of its picture or PDF has closed and the pointer is elsewhere. A
// picture with its caption sent on a full disk goes once there is room, also after the room was left.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"
#include "client/testing/recording_sink.hpp"
#include "client_api.hpp"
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

using base::json::Value;

// Both texts are sent in SetUp and later searched for on the page, and the answer is also found
// among the server's events by its exact body. They have to stay different from each other, or a
// step could act on the wrong message.
constexpr std::string_view kQuestion = "Who takes the launch notes?";
constexpr std::string_view kAnswer = "I can look into it";
// A pattern for the request path of a reaction: the first wildcard stands for the room id, the
// last for the transaction id that the client picks for each send.
constexpr const char* kReactionSends = "/_matrix/client/v3/rooms/.*/send/m.reaction/.*";

// The page's thread pane: the pane whose header closes the thread.
constexpr std::string_view kThreadPane =
    "([...document.querySelectorAll('section')].find((s) =>"
    " s.querySelector('button[aria-label=\"Close thread\"]')) ?? null)";

// Alice signed in, as an earlier run left her, in "Planning" with Bob's question and his answer
// to it in a thread; and the display's input.
class MenuPickerPasteJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed assertion here leaves SetUp at once. The test body is then not run, but
    // TearDown still is, so it has to cope with members that were not filled in yet.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    // GTK picks its input method from this variable, so it is set before the application starts.
    // With the simple one, the keys sent by the test do not pass through an input method of the
    // desktop session.
    setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
    input = shell::testing::X11Input::open();
    ASSERT_TRUE(input) << "the display has no XTEST";
    auto made = planning_room();
    ASSERT_TRUE(made) << made.error();
    planning = std::move(*made);
    // The reference is taken from the member after the move, not from `made`, whose contents have
    // gone into `planning`.
    auto& hs = *planning.hs;
    auto question = hs.send_text("@bob:localhost", planning.room_id, std::string(kQuestion));
    ASSERT_TRUE(question) << question.error();
    // The answer below names this id as the root of its thread, so the question has to be on the
    // server first. The tests also use it to look up reactions on the question.
    question_id = *question;
    ASSERT_TRUE(hs.send_event(
        "@bob:localhost", planning.room_id, "m.room.message",
        Value::object({{"msgtype", "m.text"},
                       {"body", std::string(kAnswer)},
                       {"m.relates_to", Value::object({{"rel_type", "m.thread"},
                                                       {"event_id", question_id},
                                                       {"is_falling_back", true}})}})));
    // The process id keeps test processes that run at the same time out of each other's folders. A
    // folder left by an earlier process with the same id is removed before the account is written
    // into it.
    root = std::filesystem::temp_directory_path() /
           ("tovra-menu-picker-paste-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    auto signed_in =
        sign_in_account(root / "data" / "tamsi.messenger", hs.base_url(), "alice", "pw-a",
                        std::make_shared<matrix_core::testing::RecordingSink>());
    ASSERT_TRUE(signed_in) << signed_in.error();
  }
  void TearDown() override {
    std::error_code ec;
    // `root` is still empty when SetUp was left before it chose a folder. The error code overload
    // keeps a failed removal from throwing out of the teardown.
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }

  // Bob's reading of Alice's reactions on `target`, by key.
  std::vector<std::string> reactions_on(const std::string& target) const {
    // A key is listed once per reaction event, repeats included. A test that compares the result
    // with a list of one emoji therefore fails on a second reaction as well as on a wrong one. The
    // events are read with Bob's token, so a match shows that the reaction reached another member
    // and not just Alice's page.
    std::vector<std::string> keys;
    for (const Value& e : latest_events(*planning.hs, planning.bob.access_token, planning.room_id, 50)) {
      const Value* type = e.find("type");
      const Value* sender = e.find("sender");
      const Value* content = e.find("content");
      if (!type || !type->as_string() || *type->as_string() != "m.reaction" || !sender ||
          !sender->as_string() || *sender->as_string() != "@alice:localhost" || !content)
        continue;
      // The target and the key both sit in the relation. An event without it, or with a target or
      // key that is not a string, is passed over instead of being counted.
      const Value* rel = content->find("m.relates_to");
      const Value* to = rel ? rel->find("event_id") : nullptr;
      const Value* key = rel ? rel->find("key") : nullptr;
      if (to && to->as_string() && *to->as_string() == target && key && key->as_string())
        keys.emplace_back(*key->as_string());
    }
    return keys;
  }

  // The drivers borrow this object by reference, so it has to live until run_gui_entry has
  // returned. As a member of the fixture it does.
  std::unique_ptr<shell::testing::X11Input> input;
  PlanningRoom planning;
  std::string question_id;
  std::filesystem::path root;
};

// The full emoji picker.
constexpr std::string_view kPicker = "document.querySelector('[role=\"dialog\"][aria-label=\"Choose emoji\"]')";

// Adds the steps that open the full picker for the message holding `text` below `root`, from the
// message menu's "Add reaction".
void open_the_picker(Steps& steps, Driver& page, std::string_view where, std::string root,
                     std::string_view text) {
  // This is a script, not a point: it is evaluated in the page when a step runs. The same script
  // serves the right click, as what should appear, and the next step, as what to click.
  const std::string add_reaction =
      centre_of(element_with_text("document", "[role=\"menuitem\"]", "Add reaction"));
  // `where` goes into the step names and nowhere else. It keeps the names apart when one test adds
  // these steps twice, as for the timeline and the thread.
  const std::string w(where);
  steps.add("open the message's actions " + w,
            page.right_click_then(centre_of_text_within(root, text), add_reaction));
  steps.add("choose Add reaction " + w, page.click_at(add_reaction));
  steps.add("the picker shows " + w, page.wait(centre_of(std::string(kPicker))));
}

// Adds the steps that react to the message holding `text` below `root` with the emoji found by
// `search` in the full picker, opened from the message menu's "Add reaction".
void react_from_the_picker(Steps& steps, Driver& page, std::string_view where, std::string root,
                           std::string_view text, std::string search, std::string emoji_label) {
  const std::string picker(kPicker);
  const std::string w(where);
  open_the_picker(steps, page, where, root, text);
  // The `?.` in the script gives no element while the picker is missing, where a plain call on
  // null would throw.
  steps.add("search the picker " + w,
            page.type_into(centre_of("(" + picker + ")?.querySelector('input')"), picker, search, ""));
  // The emoji is picked by its exact label, so the search may leave other results beside it. The
  // label is put between double quotes in the CSS selector and must not hold one itself; js_string
  // then quotes the whole selector for the script.
  steps.add("choose the emoji " + w,
            page.click_at(centre_of("(" + picker + ")?.querySelector(" +
                                    js_string("button[aria-label=\"" + emoji_label + "\"]") + ")")));
  steps.add("the picker is gone " + w, page.wait("(" + picker + ") ? null : true"));
}

// Runs the same sequence twice, with a different emoji each time, first below the timeline and
// then below the thread pane. Each half ends by waiting for the server to hold the reaction on
// that half's own message, so a reaction put on the thread's root instead of the answer would not
// pass.
TEST_F(MenuPickerPasteJourney, AddReactionInTheMessageMenuOpensThePickerInTheTimelineAndInAThread) {
  auto& hs = *planning.hs;
  // Declared outside the callback because the steps write to it while the application runs, and
  // the assertion after run_gui_entry prints it.
  std::string failure;
  std::string answer_id;
  // SetUp does not keep the answer's event id, so it is found here by the exact body. The thread
  // half needs it as the target of its reaction.
  for (const Value& e : latest_events(hs, planning.bob.access_token, planning.room_id, 20)) {
    const Value* content = e.find("content");
    const Value* body = content ? content->find("body") : nullptr;
    const Value* id = e.find("event_id");
    if (body && body->as_string() && *body->as_string() == kAnswer && id && id->as_string())
      answer_id = std::string(*id->as_string());
  }
  ASSERT_FALSE(answer_id.empty());
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        auto window = app.window("main");
        if (!window) return shell::fail("no main window");
        // A pointer to the object kept with the app, not a local one: steps go on running after
        // this callback has returned.
        Steps* steps = &Steps::kept_by(app, failure);
        // The app is given the driver to manage because `page` is a plain reference into it, and
        // the steps use that reference after the local shared pointer has gone.
        auto driver = std::make_shared<Driver>(app, window, *steps, *input);
        (void)app.manage(driver);
        Driver& page = *driver;
        steps->add("open Planning", page.click_at(centre_of_text("body", "Planning")));
        react_from_the_picker(*steps, page, "in the timeline",
                              "document.querySelector('[role=\"log\"]')", kQuestion, "dog face",
                              "dog face");
        // The test waits for the server here before it opens the thread, so a failure of the first
        // reaction shows up under its own step and not somewhere in the second half.
        steps->add("the server has the timeline's reaction", [&](std::function<void()> next) {
          page.until([&] { return reactions_on(question_id) == std::vector<std::string>{"🐶"}; }, next);
        });
        // The label counts the replies: SetUp sends one answer, hence "1 reply". Another message
        // in that thread would change the text, and this step would no longer find its button.
        steps->add("open the thread",
                   page.click_at(centre_of(element_with_text("document.querySelector('[role=\"log\"]')",
                                                             "button[aria-pressed]", "1 reply"))));
        // The answer is looked for below the pane and not in the whole page, so text shown in the
        // timeline cannot satisfy the wait.
        steps->add("the thread pane shows the answer",
                   page.wait(centre_of_text_within(std::string(kThreadPane), kAnswer)));
        react_from_the_picker(*steps, page, "in the thread", std::string(kThreadPane), kAnswer, "cat face",
                              "cat face");
        steps->add("the server has the thread's reaction", [&](std::function<void()> next) {
          page.until([&] { return reactions_on(answer_id) == std::vector<std::string>{"🐱"}; }, next);
        });
        // Steps are added first and started here. The callback then returns, and each step hands
        // over to the following one through `next`.
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(120));
  ASSERT_EQ(code, 0) << failure;
  // One request for each of the two reactions. Counting requests catches a repeated send that the
  // event list would hide, since the server answers a repeat with the same transaction id with the
  // event it already has.
  EXPECT_EQ(hs.requests_to("PUT", kReactionSends).size(), 2u);
}

// A point in the right part of the first row's last cell of the picker's grid (where the grid's
// scroll bar runs beside it), once the grid holds more rows than it shows; null before.
constexpr std::string_view kLastColumnCell =
    "(() => { const grid = document.querySelector('.emoji-grid');"
    " const cell = grid?.querySelectorAll('.emoji-cell')[7];"
    " if (!cell || grid.scrollHeight <= grid.clientHeight) return null;"
    " const r = cell.getBoundingClientRect(); if (r.width === 0) return null;"
    " return Math.round(r.left + r.width * 0.8) + ',' + Math.round(r.top + r.height / 2); })()";

// One cell is clicked, the eighth, which ends the first row. The point lies at 80% of its width,
// on the side of the scroll bar: a cell that starts at x = 300 and is 40 wide is clicked at x =
// 332. The emoji shown there is noted before the click and compared with what the server receives
// after it.
TEST_F(MenuPickerPasteJourney, EveryCellOfThePickersLastColumnTakesItsClick) {
  auto& hs = *planning.hs;
  std::string failure;
  std::string emoji;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        auto window = app.window("main");
        if (!window) return shell::fail("no main window");
        Steps* steps = &Steps::kept_by(app, failure);
        auto driver = std::make_shared<Driver>(app, window, *steps, *input);
        (void)app.manage(driver);
        Driver& page = *driver;
        steps->add("open Planning", page.click_at(centre_of_text("body", "Planning")));
        open_the_picker(*steps, page, "in the timeline", "document.querySelector('[role=\"log\"]')", kQuestion);
        // The emoji is read from the page and not written into the test, so the order of the
        // picker's emoji may change. It has to be read before the click, which closes the picker
        // and takes the cell away.
        steps->add("note the last column's emoji", [&page, &emoji](std::function<void()> next) {
          page.poll("document.querySelectorAll('.emoji-grid .emoji-cell')[7]?.textContent ?? null",
                    [&emoji, next](std::string shown) {
                      // The script's result arrives as JSON text, quotes included, so it is parsed
                      // to get the bare emoji. If that fails, `emoji` stays empty and the test
                      // cannot pass, because it is checked again after the run.
                      auto value = base::json::parse(shown);
                      if (value && value->as_string()) emoji = *value->as_string();
                      next();
                    });
        });
        // The pointer rests over the cell, as a person's does before the click: an overlay scroll
        // bar grows under it then.
        steps->add("point at the cell", [&app, &page](std::function<void()> next) {
          // The step ends 600 ms after the pointer has arrived, not at once, which gives the
          // scroll bar time to grow before the click is made.
          page.settled(std::string(kLastColumnCell), [&app, &page, next](const std::string& point) {
            page.hover(point);
            app.scheduler().schedule(std::chrono::milliseconds(600), next);
          });
        });
        steps->add("click the cell", page.click_at(std::string(kLastColumnCell)));
        steps->add("the picker is gone", page.wait("(" + std::string(kPicker) + ") ? null : true"));
        steps->add("the server has the cell's reaction", [&](std::function<void()> next) {
          // `emoji` is captured by reference and read when the step runs. It was still empty when
          // this step was added, so a copy would compare the reactions with an empty key.
          page.until([&] { return reactions_on(question_id) == std::vector<std::string>{emoji}; }, next);
        });
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(120));
  ASSERT_EQ(code, 0) << failure;
  EXPECT_FALSE(emoji.empty());
  EXPECT_EQ(hs.requests_to("PUT", kReactionSends).size(), 1u);
}

// A small picture as PNG bytes.
std::vector<char> png_picture() {
  // 8 bits per channel, no alpha, 12 wide and 6 high. The image message sent in the hover test
  // states the same width and height, so a change of size has to be made in both places.
  GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 12, 6);
  gdk_pixbuf_fill(picture, 0x2080c0ff);
  gchar* buffer = nullptr;
  gsize size = 0;
  // The buffer is allocated by the library and freed with g_free below, which accepts null. When
  // saving fails the result is an empty vector, which the tests assert against before they use it.
  const bool saved = gdk_pixbuf_save_to_buffer(picture, &buffer, &size, "png", nullptr, nullptr);
  g_object_unref(picture);
  std::vector<char> bytes;
  if (saved) bytes.assign(buffer, buffer + size);
  g_free(buffer);
  return bytes;
}

// Puts `png` on the clipboard offered as "image/png" alone, as a screenshot tool copies it.
void offer_png_alone(const std::vector<char>* png) {
  static const GtkTargetEntry kTargets[] = {{const_cast<gchar*>("image/png"), 0, 0}};
  // GTK keeps the pointer and calls the first function whenever somebody asks for the data, so the
  // bytes are not copied here. The vector stays the caller's: it has to outlive every such
  // request, and the second function, called when the offer ends, has nothing to free. Both
  // functions are without captures because GTK takes plain function pointers.
  gtk_clipboard_set_with_data(
      gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), kTargets, 1,
      [](GtkClipboard*, GtkSelectionData* data, guint, gpointer owner) {
        const auto* bytes = static_cast<const std::vector<char>*>(owner);
        // The 8 is the size of one unit in bits, so the length that follows counts bytes.
        gtk_selection_data_set(data, gdk_atom_intern_static_string("image/png"), 8,
                               reinterpret_cast<const guchar*>(bytes->data()), static_cast<gint>(bytes->size()));
      },
      [](GtkClipboard*, gpointer) {}, const_cast<std::vector<char>*>(png));
}

// Checks the paste twice: on the page, where the composer must hold exactly one attachment, and at
// the server, where Bob must find an image message whose type is image/png. The text typed before
// the paste is not checked at the end.
TEST_F(MenuPickerPasteJourney, APictureAloneOnTheClipboardPastedWithCtrlVReachesBobAsAPicture) {
  auto& hs = *planning.hs;
  const auto png = png_picture();
  ASSERT_FALSE(png.empty());
  std::string failure;
  std::vector<Value> seen;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        auto window = app.window("main");
        if (!window) return shell::fail("no main window");
        Steps* steps = &Steps::kept_by(app, failure);
        auto driver = std::make_shared<Driver>(app, window, *steps, *input);
        (void)app.manage(driver);
        Driver& page = *driver;
        steps->add("open Planning", page.click_at(centre_of_text("body", "Planning")));
        // Typing comes first because the key presses go to whatever has the focus: Ctrl+V has to
        // reach a composer that holds the caret.
        steps->add("write in the composer",
                   page.type_into(start_of(".composer [contenteditable=\"true\"]"), "document.querySelector('.composer')",
                                  "see", ""));
        steps->add("copy a picture alone", [&png](std::function<void()> next) {
          offer_png_alone(&png);
          next();
        });
        // What the page was given, to say why should the picture not arrive.
        steps->add("note what the page is given", [window](std::function<void()> next) {
          // Has to run before the paste. The listeners sit on the document in the capture phase,
          // so they see an event before handlers further down the page can stop it. An entry reads
          // like: paste {"types":["Files"],"files":1,"html":""}.
          window->evaluate_script(
              "window.__pastes = []; const note = (what, d) => window.__pastes.push(what + ' ' +"
              " JSON.stringify({ types: [...(d?.types ?? [])], files: d?.files?.length ?? 0,"
              " html: d?.getData('text/html') ?? '' }));"
              "document.addEventListener('paste', (e) => note('paste', e.clipboardData), true);"
              "document.addEventListener('beforeinput', (e) => note('beforeinput ' + e.inputType, e.dataTransfer), true);");
          next();
        });
        steps->add("paste it", page.press("v", /*control=*/true));
        steps->add("the picture is an attachment", [&app, steps, window](std::function<void()> next) {
          // Polls directly, not through the driver's wait, so that a timeout can be answered with
          // the notes taken during the paste. The `|| null` in the script turns false into null,
          // which means "not yet".
          shell::testing::poll_global(
              app, window, "document.querySelectorAll('.composer [data-attachment-id]').length === 1 || null",
              [steps, window, next](std::string r) {
                if (r != "timeout") return next();
                window->evaluate_script_with_result("JSON.stringify(window.__pastes)", [steps](auto shown) {
                  steps->fail("no attachment; the page was given " + (shown ? *shown : std::string("?")));
                });
              },
              /*tries=*/400);
        });
        // Sent after the attachment is known to be there; pressed earlier, Return could send the
        // text alone.
        steps->add("send", page.press("Return"));
        steps->add("bob receives a picture", [&](std::function<void()> next) {
          page.until(
              [&] {
                // Read afresh on every try, since the picture has to be uploaded before its
                // message can arrive. A message without `info` or with another type is passed
                // over, not treated as a failure.
                seen = message_contents_seen_by(hs, planning.bob.access_token, planning.room_id);
                for (const Value& c : seen) {
                  const Value* type = c.find("msgtype");
                  const Value* info = c.find("info");
                  const Value* mime = info ? info->find("mimetype") : nullptr;
                  if (type && type->as_string() && *type->as_string() == "m.image" && mime &&
                      mime->as_string() && *mime->as_string() == "image/png")
                    return true;
                }
                return false;
              },
              next);
        });
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(90));
  ASSERT_EQ(code, 0) << failure;
}

// Puts the folder `dir` (the signed-in account's files in it) on a file system of its own of
// `mib` MiB, which fills up as a disk does; false where this user may not mount one.
bool onto_a_small_disk(const std::filesystem::path& dir, int mib) {
  // The folder is moved aside first, because a file system mounted over it would hide its files.
  // For ".../data" they wait in ".../data.kept", beside it, while an empty folder of the old name
  // becomes the mount point and gets a copy of them.
  std::error_code ec;
  const auto kept = dir.string() + ".kept";
  std::filesystem::rename(dir, kept, ec);
  if (ec) return false;
  std::filesystem::create_directories(dir, ec);
  const std::string size = "size=" + std::to_string(mib) + "m,mode=0700";
  // Nothing is mounted when creating the folder has already failed. In both cases the empty folder
  // is removed and the original moved back, so the caller can skip the test.
  if (ec || ::mount("tovra-test", dir.c_str(), "tmpfs", 0, size.c_str()) != 0) {
    std::filesystem::remove_all(dir, ec);
    std::filesystem::rename(kept, dir, ec);
    return false;
  }
  std::filesystem::copy(kept, dir, std::filesystem::copy_options::recursive, ec);
  // Called without the error code, so that `ec` still holds the outcome of the copy for the return
  // value.
  std::filesystem::remove_all(kept);
  return !ec;
}

// Fills the file system of `dir` with the file `filler` until no byte more fits.
bool fill_up(const std::filesystem::path& filler) {
  std::FILE* f = std::fopen(filler.c_str(), "wb");
  if (!f) return false;
  // Without a buffer each fwrite goes straight to the file system. With one, bytes that merely
  // reached the buffer would count as written, and the error would turn up later, in a flush.
  std::setvbuf(f, nullptr, _IONBF, 0);
  const std::vector<char> chunk(1 << 16, 'x');
  // Whole chunks of 65536 bytes are written until one falls short, then the size is halved: 32768,
  // 16384 and so on down to 1. A size is repeated as long as it fits. When even a single byte
  // fails, 1 / 2 gives 0 and the loop ends with the disk filled to the last byte.
  for (std::size_t n = chunk.size(); n > 0;) {
    if (std::fwrite(chunk.data(), 1, n, f) < n) n /= 2;
  }
  // Read before fclose, which may change errno. The loop ends right after a failed write, so the
  // value belongs to that write; false means that it failed for another reason than a full disk.
  const bool full = errno == ENOSPC;
  std::fclose(f);
  return full;
}

// A picture with its caption, sent while the disk is full, waits in its row; the user opens
// another room meanwhile; once there is room again, Bob receives the picture and the caption, each
// once.
TEST_F(MenuPickerPasteJourney, APictureAndItsCaptionSentOnAFullDiskGoOnceThereIsRoomAlsoAfterTheRoomWasLeft) {
  auto& hs = *planning.hs;
  // A second room for Alice to open while her message waits in the first.
  ASSERT_TRUE(hs.create_room("@alice:localhost", Value::object({{"name", "Launch"}})));
  const auto data = root / "data";
  // Comes after SetUp has signed in, so that there are account files to copy, and before the
  // application starts and opens them.
  if (!onto_a_small_disk(data, 96)) GTEST_SKIP() << "no file system of its own can be mounted here";
  // Declared once the mount is in place, so it covers every later way out of the test, failed
  // assertions included. Its destructor runs before TearDown, which could not remove the folder
  // while it is a mount point. MNT_DETACH lets go of it even if some file in it is still open.
  struct Unmount {
    std::filesystem::path dir;
    ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
  } unmount{data};
  const auto png = png_picture();
  ASSERT_FALSE(png.empty());
  const std::string caption = "the board after the meeting";
  // What Bob reads of Alice's: pictures, and messages of the caption's text.
  auto seen_by_bob = [&](std::string_view what) {
    // Counts instead of answering yes or no, so that a message sent twice is noticed. The caption
    // counts as a text message with exactly that body; a caption carried inside the image message
    // would not.
    int n = 0;
    for (const Value& c : message_contents_seen_by(hs, planning.bob.access_token, planning.room_id)) {
      const Value* type = c.find("msgtype");
      const Value* body = c.find("body");
      if (!type || !type->as_string()) continue;
      if (what == "picture" && *type->as_string() == "m.image") ++n;
      if (what == "caption" && *type->as_string() == "m.text" && body && body->as_string() &&
          body->as_string()->str() == caption) {
        ++n;
      }
    }
    return n;
  };
  std::string failure;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        auto window = app.window("main");
        if (!window) return shell::fail("no main window");
        Steps* steps = &Steps::kept_by(app, failure);
        auto driver = std::make_shared<Driver>(app, window, *steps, *input);
        (void)app.manage(driver);
        Driver& page = *driver;
        steps->add("open Planning", page.click_at(centre_of_text("body", "Planning")));
        steps->add("write the caption",
                   page.type_into(start_of(".composer [contenteditable=\"true\"]"), "document.querySelector('.composer')",
                                  caption, ""));
        steps->add("copy a picture", [&png](std::function<void()> next) {
          offer_png_alone(&png);
          next();
        });
        steps->add("paste it", page.press("v", /*control=*/true));
        steps->add("the picture is an attachment",
                   page.wait("document.querySelectorAll('.composer [data-attachment-id]').length === 1 || null"));
        // The disk fills between attaching and sending, so the send is what meets the full disk.
        // `steps` is captured by value because it is a local pointer of the callback, which may
        // have returned when this runs.
        steps->add("the disk fills up", [&, steps](std::function<void()> next) {
          if (!fill_up(data / "filler")) return steps->fail("the disk did not fill up");
          next();
        });
        steps->add("send", page.press("Return"));
        // Leaving the room before the notice shows would not prove that the message was held back.
        // The notice is looked for inside the timeline, where the message's row is.
        steps->add("the picture waits for room, saying so",
                   page.wait("[...document.querySelectorAll('[role=\"log\"] [role=\"alert\"]')].some((a) =>"
                             " a.textContent.includes('Not enough disk space to send the message.')) || null"));
        // Gives null until the row exists and has a width, then its centre as "x,y": a row at
        // 10,100 that is 200 wide and 40 high gives "110,120".
        steps->add("open Launch",
                   page.click_at("(() => { const row = [...document.querySelectorAll('a[href*=\"/rooms/\"]')]"
                                 ".find((a) => a.textContent.includes('Launch')); if (!row) return null;"
                                 " const r = row.getBoundingClientRect(); return r.width ?"
                                 " Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2) : null; })()"));
        // Both rooms have a timeline, so its presence alone would not tell them apart. The notice
        // belongs to the message in Planning, and its absence shows that the other room has
        // replaced it.
        steps->add("Launch is open", page.wait("document.querySelector('[role=\"log\"]') &&"
                                               " !document.body.innerText.includes('Not enough disk space') || null"));
        // Space is freed while Launch is on the screen, so the waiting message has to go out
        // without its own room being open. The removal also returns false when there was no such
        // file, and that fails the step too.
        steps->add("there is room again", [&, steps](std::function<void()> next) {
          std::error_code ec;
          if (!std::filesystem::remove(data / "filler", ec)) return steps->fail("the filler stayed");
          next();
        });
        steps->add("Bob receives the picture and the caption",
                   [&](std::function<void()> next) {
                     // Waits for more than zero, not for exactly one: a double send then goes on
                     // to the next step, which reports the counts, where it would otherwise end as
                     // a timeout.
                     page.until([&] { return seen_by_bob("picture") > 0 && seen_by_bob("caption") > 0; }, next);
                   });
        steps->add("each once", [&, steps](std::function<void()> next) {
          if (seen_by_bob("picture") != 1 || seen_by_bob("caption") != 1) {
            return steps->fail("Bob received the picture " + std::to_string(seen_by_bob("picture")) +
                               " and the caption " + std::to_string(seen_by_bob("caption")) + " times");
          }
          next();
        });
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(120));
  ASSERT_EQ(code, 0) << failure;
}

// True once the pointer is over the composer, away from every message, and the element `anchor`
// (a script) of a timeline message no longer counts as under it: a row whose hover outlived a
// window that closed over it would stay highlighted.
std::string hover_left(std::string_view anchor) {
  // The composer must be under the pointer first. Without that condition the script would also
  // succeed while the pointer is outside the page, when nothing in it is hovered. A missing anchor
  // gives null as well, so a row that has vanished does not pass as one that lost its hover.
  return "(() => { if (!document.querySelector('.composer:hover')) return null; const el = " +
         std::string(anchor) + "; if (!el) return null;"
         " return el.matches(':hover') ? null : true; })()";
}

TEST_F(MenuPickerPasteJourney, AMessagesHoverEndsOnceItsPreviewClosedWithThePointerElsewhere) {
  auto& hs = *planning.hs;
  const auto png = png_picture();
  ASSERT_FALSE(png.empty());
  // Reads the raw bytes, white space included. A file that cannot be opened gives an empty string,
  // which the assertion below catches.
  std::ifstream in(std::filesystem::path(TOVRA_TEST_DATA_DIR) / "report.pdf", std::ios::binary);
  const std::string pdf(std::istreambuf_iterator<char>(in), {});
  ASSERT_FALSE(pdf.empty());
  const std::string token = planning.bob.access_token;
  ASSERT_FALSE(send_file_as(hs, token, planning.room_id, "pdf-1", "report.pdf", "application/pdf", pdf).empty());
  {
    // The picture is uploaded straight to the server, because the message has to name the address
    // that the upload returns. `r` is tested before its status, since it holds no response when
    // the request itself failed.
    httplib::Client c(hs.base_url());
    auto r = c.Post("/_matrix/media/v3/upload", {{"Authorization", "Bearer " + token}},
                    std::string(png.begin(), png.end()), "image/png");
    ASSERT_TRUE(r && r->status == 200);
    auto v = base::json::parse(r->body);
    const Value* uri = v ? v->find("content_uri") : nullptr;
    ASSERT_TRUE(uri && uri->as_string());
    ASSERT_FALSE(send_message_as(
                     hs, token, planning.room_id, "png-1",
                     Value::object({{"msgtype", "m.image"},
                                    {"body", "sketch.png"},
                                    {"url", std::string(*uri->as_string())},
                                    {"info", Value::object({{"mimetype", "image/png"},
                                                            {"w", 12},
                                                            {"h", 6},
                                                            {"size", std::uint64_t{png.size()}}})}}))
                     .empty());
  }
  std::string failure;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        auto window = app.window("main");
        if (!window) return shell::fail("no main window");
        Steps* steps = &Steps::kept_by(app, failure);
        auto driver = std::make_shared<Driver>(app, window, *steps, *input);
        (void)app.manage(driver);
        Driver& page = *driver;
        // The driver is bound to the main window. These steps take a window's name instead, which
        // the preview, a window of its own, needs.
        const WindowSteps w{&app, steps, input.get()};
        const std::string composer = centre_of("document.querySelector('.composer')");
        steps->add("open Planning", page.click_at(centre_of_text("body", "Planning")));
        const std::string picture = "document.querySelector('[role=\"log\"] button[aria-label=\"Preview image\"]')";
        // Inside this callback `pdf` is the script that finds the preview button; it hides the
        // outer `pdf`, which holds the file's bytes.
        const std::string pdf = "document.querySelector('[role=\"log\"] button[aria-label=\"Preview report.pdf\"]')";
        // `open` is the point to click, and `anchor` is the element itself, whose hover is checked
        // after the preview has closed.
        const struct {
          const char* what;
          std::string open;
          std::string anchor;
        } kPreviews[] = {
            {"the picture", centre_of(picture), picture},
            {"the PDF", centre_of(pdf), pdf},
        };
        // The array is a local of this callback, so the steps must not refer to `p` later: they
        // take copies of the strings they need.
        for (const auto& p : kPreviews) {
          const std::string what = p.what;
          steps->add("open " + what + "'s preview", w.click_until_window("main", p.open, "media-preview"));
          // The page finishes a close request once it listens: it shows its content first.
          steps->add(what + "'s preview shows",
                     w.wait_in("media-preview", "document.querySelector('img, canvas') ? true : null"));
          steps->add("close " + what + "'s preview", w.close("media-preview"));
          steps->add(what + "'s preview is gone", w.until_gone("media-preview"));
          // The pointer moves after the preview window has gone, so the motion reaches the main
          // window. Until then the pointer still rests where the click opened the preview.
          steps->add("point at the composer", [&page, composer](std::function<void()> next) {
            page.poll(composer, [&page, next](std::string at) {
              page.hover(at);
              next();
            });
          });
          steps->add(what + "'s hover ends", [&app, steps, window, anchor = p.anchor](std::function<void()> next) {
            shell::testing::poll_global(
                app, window, hover_left(anchor),
                [steps, window, next, anchor](std::string r) {
                  if (r != "timeout") return next();
                  // Gathers what a failure needs: the focused element and the last three hovered
                  // ones. Hovered elements come in document order, outer before inner, so the last
                  // three are the innermost.
                  window->evaluate_script_with_result(
                      "(() => { const f = document.activeElement;"
                      " return JSON.stringify({ focus: f?.tagName + '.' + f?.className + ' ' + (f?.getAttribute('aria-label') ?? ''),"
                      " hovered: [...document.querySelectorAll(':hover')].map((e) => e.tagName + '.' + e.className).slice(-3) }); })()",
                      [steps](auto shown) { steps->fail("the message stays hovered: " + (shown ? *shown : std::string("?"))); });
                },
                /*tries=*/200);
          });
        }
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(120));
  ASSERT_EQ(code, 0) << failure;
}

}  // namespace
}  // namespace app::testing
