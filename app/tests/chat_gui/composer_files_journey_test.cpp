// The built application on a real display, files in the composer as a person uses them: a file
// picked in the chooser after a click on "+" and the text typed straight after go out together
// with Enter (the writing is back in the text, the chooser does not open again); a click beside
// the text puts the writing there again; and Bob's picture, named only by its message's body, is
// stored under that name when Alice opens it. A path typed into the chooser straight after
// Ctrl+L picks its file with no toolkit critical. In an encrypted room, the files Bob's own
// device sends open decrypted, and Alice's own picture shows from its first moment.

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
#include "support/log_capture.hpp"
#include "support/page_probe.hpp"
#include "support/room_client.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

namespace fs = std::filesystem;
using base::json::Value;

// The open file dialog of the application, when one is shown.
GtkFileChooser* shown_file_dialog() {
  GList* windows = gtk_window_list_toplevels();
  GtkFileChooser* found = nullptr;
  for (GList* w = windows; w && !found; w = w->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
      found = GTK_FILE_CHOOSER(w->data);
    }
  }
  g_list_free(windows);
  return found;
}

bool chooser_holds(GtkFileChooser* chooser, const std::string& path) {
  gchar* chosen = gtk_file_chooser_get_filename(chooser);
  bool same = chosen && path == chosen;
  g_free(chosen);
  return same;
}

// Picks `path` in the file chooser once it is shown, and accepts it.
Steps::Step pick_in_chooser(shell::App& app, Steps* steps, fs::path path) {
  return [&app, steps, path](std::function<void()> next) {
    poll_until(
        app,
        [path] {
          GtkFileChooser* chooser = shown_file_dialog();
          if (!chooser) return false;
          if (!chooser_holds(chooser, path.string())) {
            gtk_file_chooser_select_filename(chooser, path.c_str());
            return false;
          }
          gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
          return true;
        },
        [steps, next](bool ok) { ok ? next() : steps->fail("no file chooser"); });
  };
}

// Once the file chooser shows, points at it so that it has the keyboard, as a person's window
// has (the display has no window manager: the keys go where the pointer is), and waits until
// it knows.
Steps::Step point_at_chooser(shell::App& app, Steps* steps, shell::testing::X11Input& input) {
  return [&app, steps, &input](std::function<void()> next) {
    poll_until(
        app,
        [&input] {
          GtkFileChooser* chooser = shown_file_dialog();
          GdkWindow* window = chooser ? gtk_widget_get_window(GTK_WIDGET(chooser)) : nullptr;
          if (!window || !gtk_widget_get_mapped(GTK_WIDGET(chooser))) return false;
          if (gtk_window_has_toplevel_focus(GTK_WINDOW(chooser))) return true;
          int x = 0, y = 0;
          gdk_window_get_origin(window, &x, &y);
          input.move(x + gdk_window_get_width(window) / 2, y + gdk_window_get_height(window) / 2);
          input.sync();
          return false;
        },
        [steps, next](bool ok) { ok ? next() : steps->fail("the chooser never had the keyboard"); });
  };
}

// Presses Return in the file chooser until it closes. Its location entry takes a Return only a
// moment after the text it completes changed (GTK's own, with or without this application): a
// person who sees the chooser stay presses it again, up to three times.
Steps::Step press_return_until_shut(shell::App& app, Steps* steps, shell::testing::X11Input& input,
                                    int left = 3) {
  return [&app, steps, &input, left](std::function<void()> next) {
    input.key("Return");
    input.sync();
    poll_until(
        app, [] { return shown_file_dialog() == nullptr; },
        [&app, steps, &input, left, next](bool shut) {
          if (shut) return next();
          if (left <= 1) return steps->fail("Return never closed the chooser");
          press_return_until_shut(app, steps, input, left - 1)(next);
        },
        /*tries=*/20);
  };
}

// A small picture as PNG bytes.
std::string png_picture() {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 12, 8);
  gdk_pixbuf_fill(pixbuf, 0x3366ccff);
  gchar* buffer = nullptr;
  gsize size = 0;
  std::string bytes;
  if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr)) bytes.assign(buffer, size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

// The files named `name` below `root`.
std::vector<fs::path> files_named(const fs::path& root, const std::string& name) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file() && it->path().filename() == name) out.push_back(it->path());
  }
  return out;
}

std::string text_of(const Value& content, const char* key) {
  const Value* v = content.find(key);
  return v && v->as_string() ? std::string(*v->as_string()) : std::string();
}

// True once the focused composer holds `text` (any text when empty) and `chips` attachment chips.
std::string composer_with(std::string_view text, int chips) {
  return "(() => { const f = document.activeElement; if (!document.hasFocus() || !f ||"
         " !f.isContentEditable || !f.closest('.composer')) return null;"
         " if (f.querySelectorAll('[data-attachment-id]').length !== " +
         std::to_string(chips) + ") return null; return f.textContent.includes(" +
         js_string(text) + ") ? true : null; })()";
}

// A point of the composer beside its text and buttons: inside its frame, below the row.
constexpr std::string_view kBesideTheText =
    "(() => { const c = document.querySelector('.composer'); if (!c) return null;"
    " const r = c.getBoundingClientRect(); const e = c.querySelector('.composer-editor')"
    ".getBoundingClientRect(); return Math.round(e.x + e.width / 2) + ',' +"
    " Math.round((e.bottom + r.bottom) / 2); })()";

TEST(ComposerFilesJourney, APickedFileAndAClickBesideTheTextKeepTheWritingAndPicturesKeepTheirNames) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto planning = planning_room();
  ASSERT_TRUE(planning) << planning.error();
  auto& hs = *planning->hs;
  const auto bob = planning->bob;
  const auto room = planning->room_id;
  const std::string picture = png_picture();
  ASSERT_FALSE(picture.empty());

  const fs::path root = fs::temp_directory_path() / ("tovra-composer-files-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "picked");
  const fs::path notes = root / "picked" / "notes.txt";
  std::ofstream(notes) << "the notes of the week\n";
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", hs.base_url(), "alice",
                                   "pw-a", std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  const std::string with_file = "here are the notes";
  const std::string after_click = "and one more thing";
  std::vector<Value> seen;
  std::string failure;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        auto window = app.window("main");
        if (!window) return shell::fail("no main window");
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        auto type = [&](std::string text, bool send) {
          return [&, text, send](std::function<void()> next) {
            input->type(text);
            if (send) input->key("Return");
            input->sync();
            next();
          };
        };
        // Waits until Bob's client has read a message whose `key` is `value`.
        auto bob_reads = [&, steps](const char* key, std::string value) {
          return [&, steps, key, value](std::function<void()> next) {
            poll_until(
                app,
                [&, key, value] {
                  seen = message_contents_seen_by(hs, bob.access_token, room);
                  for (const Value& c : seen) {
                    if (text_of(c, key) == value) return true;
                  }
                  return false;
                },
                [steps, next, key, value](bool ok) {
                  ok ? next() : steps->fail(std::string("bob never read a message whose ") + key + " is " + value);
                });
          };
        };

        steps->add("open the room", w.click("main", centre_of_text("body", "Planning")));
        steps->add("the composer has the caret", w.wait_in("main", composer_with("", 0)));
        steps->add("click +", w.click("main", centre_of("document.querySelector('button[aria-label=\"Attach file\"]')")));
        steps->add("pick the notes in the chooser", pick_in_chooser(app, steps, notes));
        steps->add("the file is in the composer, which has the caret again",
                   w.wait_in("main", composer_with("", 1)));
        steps->add("type and send", type(with_file, true));
        steps->add("bob receives the file", bob_reads("body", "notes.txt"));
        steps->add("bob receives the text typed after the pick", bob_reads("body", with_file));
        steps->add("the chooser stayed shut", [&, steps](std::function<void()> next) {
          shown_file_dialog() ? steps->fail("Enter opened the chooser again") : next();
        });

        // The writing leaves the composer for its buttons, and a click beside the text brings it back.
        steps->add("tab away from the text", [&](std::function<void()> next) {
          input->key("Tab");
          input->sync();
          next();
        });
        steps->add("the composer has lost the caret",
                   w.wait_in("main", "document.activeElement?.closest('.composer') ? null : true"));
        steps->add("click beside the text", w.click("main", std::string(kBesideTheText)));
        steps->add("the composer has the caret again", w.wait_in("main", composer_with("", 0)));
        steps->add("type and send again", type(after_click, true));
        steps->add("bob receives it", bob_reads("body", after_click));

        // Bob's picture names no file: its body is its name.
        steps->add("bob sends a picture", [&, steps](std::function<void()> next) {
          httplib::Client c(hs.base_url());
          auto r = c.Post("/_matrix/media/v3/upload", {{"Authorization", "Bearer " + bob.access_token}},
                          picture, "image/png");
          if (!r || r->status != 200) return steps->fail("no upload");
          auto v = base::json::parse(r->body);
          const Value* uri = v ? v->find("content_uri") : nullptr;
          if (!uri || !uri->as_string()) return steps->fail("no upload");
          auto sent = send_message_as(
              hs, bob.access_token, room, "cat-1",
              Value::object({{"msgtype", "m.image"},
                             {"body", "cat.png"},
                             {"url", std::string(*uri->as_string())},
                             {"info", Value::object({{"mimetype", "image/png"}, {"w", 12}, {"h", 8},
                                                     {"size", std::uint64_t{picture.size()}}})}}));
          sent.empty() ? steps->fail("bob could not send") : next();
        });
        steps->add("open bob's picture",
                   w.click_until_window("main", centre_of("[...document.querySelectorAll('[role=\"log\"] img[alt=\"cat.png\"]')].at(-1) ?? null"),
                                        "media-preview"));
        steps->add("it is stored under its name", [&, steps](std::function<void()> next) {
          poll_until(
              app, [&] { return !files_named(root, "cat.png").empty(); },
              [&, steps, next](bool ok) {
                if (ok) return next();
                std::string found;
                std::error_code ec;
                for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
                  if (it->is_regular_file() && it->path().string().find("media-store") != std::string::npos)
                    found += " " + it->path().filename().string();
                }
                steps->fail("no cat.png in the media store, which holds" + found);
              });
        });
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(150));

  ASSERT_EQ(code, 0) << failure;
  const auto stored = files_named(root, "cat.png");
  ASSERT_FALSE(stored.empty());
  EXPECT_NE(stored[0].string().find("/media-store/"), std::string::npos) << stored[0];
  EXPECT_TRUE(files_named(root, "file.png").empty());
  std::error_code ec;
  fs::remove_all(root, ec);
}

// The path typed into the chooser's location entry straight after Ctrl+L, as a quick typist
// does, and Return: the file is picked, and the toolkit logs no critical on the way (the keys
// used to reach the entry before it was realized, each with a critical, the path lost with them).
TEST(ComposerFilesJourney, APathTypedRightAfterCtrlLInTheChooserPicksTheFileWithoutAToolkitCritical) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
  LogCapture log;
  ASSERT_TRUE(log.installed());
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto planning = planning_room();
  ASSERT_TRUE(planning) << planning.error();
  auto& hs = *planning->hs;

  const fs::path root = fs::temp_directory_path() / ("tovra-chooser-path-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "picked");
  const fs::path notes = root / "picked" / "notes.txt";
  std::ofstream(notes) << "the notes of the week\n";
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", hs.base_url(), "alice",
                                   "pw-a", std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  std::string failure;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        steps->add("open the room", w.click("main", centre_of_text("body", "Planning")));
        steps->add("the composer has the caret", w.wait_in("main", composer_with("", 0)));
        steps->add("click +", w.click("main", centre_of("document.querySelector('button[aria-label=\"Attach file\"]')")));
        steps->add("the chooser has the keyboard", point_at_chooser(app, steps, *input));
        steps->add("Ctrl+L and the path at once", [&](std::function<void()> next) {
          input->key("l", /*shift=*/false, /*control=*/true);
          input->type(notes.string());
          input->sync();
          next();
        });
        steps->add("the location holds the whole path", [&, steps](std::function<void()> next) {
          poll_until(
              app,
              [&] {
                GtkFileChooser* chooser = shown_file_dialog();
                GtkWidget* focus = chooser ? gtk_window_get_focus(GTK_WINDOW(chooser)) : nullptr;
                return focus && GTK_IS_ENTRY(focus) &&
                       notes.string() == gtk_entry_get_text(GTK_ENTRY(focus));
              },
              [steps, next](bool ok) { ok ? next() : steps->fail("the typed path was lost"); });
        });
        steps->add("Return", press_return_until_shut(app, steps, *input));
        steps->add("the file is in the composer", w.wait_in("main", composer_with("", 1)));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(90));

  ASSERT_EQ(code, 0) << failure;
  // GLib, GDK and GTK criticals come to the log as errors of their domains.
  EXPECT_FALSE(log.has({" ERROR glib::"})) << "the toolkit logged a critical";
  EXPECT_FALSE(log.has({"WIDGET_REALIZED_FOR_EVENT"}));
  std::error_code ec;
  fs::remove_all(root, ec);
}

// Bob's own device, with its keys: what it sends into an encrypted room is encrypted, its
// attachments too.
struct BobsDevice {
  base::Runtime rt;
  std::shared_ptr<mxc::Client> client;
  std::string error;

  bool sign_in(const std::string& homeserver, const fs::path& folder) {
    client = base::testing::block_on(rt, [&]() -> base::Task<std::shared_ptr<mxc::Client>> {
      mxc::ClientBuilder builder(rt.executor());
      builder.homeserver_url(homeserver);
      builder.store_folder(folder, mxc::store::Passphrase{"bob's device"});
      auto built = co_await builder.build();
      if (!built) co_return nullptr;
      auto login = (*built)->login_password("bob", "pw-b", {});
      if (auto session = co_await std::move(login); !session) co_return nullptr;
      co_return *built;
    }());
    return client && sync();
  }
  bool sync() {
    mxc::SyncSettings settings;
    settings.timeout = std::chrono::milliseconds(0);
    auto synced = base::testing::block_on(rt, client->sync_once(settings));
    if (!synced) error = synced.error().full_message();
    return synced.has_value();
  }
  // `bytes` uploaded encrypted and sent as an encrypted file message named `name`.
  bool send_file(const std::string& room_id, const std::string& name, const std::string& mimetype,
                 const std::string& bytes) {
    auto room = *mxc::RoomId::parse(room_id);
    auto uploaded = base::testing::block_on(rt, client->upload_encrypted(bytes, name));
    if (!uploaded) return fail(uploaded.error().full_message());
    auto sealed = base::testing::block_on(
        rt, client->encrypt_room_event(
                room, "m.room.message",
                Value::object({{"msgtype", "m.file"},
                               {"body", name},
                               {"info", Value::object({{"mimetype", mimetype},
                                                       {"size", std::uint64_t{bytes.size()}}})},
                               {"file", uploaded->file}})));
    if (!sealed) return fail(sealed.error().full_message());
    auto sent = base::testing::block_on(rt, client->send_raw(room, sealed->type, sealed->content));
    return sent ? true : fail(sent.error().full_message());
  }
  bool fail(std::string why) {
    error = std::move(why);
    return false;
  }
};

// Whether the homeserver gives Alice's device keys to Bob: a room key can then be shared with her.
bool alice_has_device_keys(const testkit::Homeserver& hs, const std::string& token) {
  httplib::Client c(hs.base_url());
  auto r = c.Post("/_matrix/client/v3/keys/query", {{"Authorization", "Bearer " + token}},
                  R"({"device_keys":{"@alice:localhost":[]}})", "application/json");
  if (!r || r->status != 200) return false;
  auto body = base::json::parse(r->body);
  const Value* keys = body ? body->find("device_keys") : nullptr;
  const Value* alice = keys ? keys->find("@alice:localhost") : nullptr;
  return alice && alice->as_object() && !alice->as_object()->empty();
}

std::string read_test_data(const char* name) {
  std::ifstream in(fs::path(TOVRA_TEST_DATA_DIR) / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ComposerFilesJourney, InAnEncryptedRoomBobsFilesOpenDecryptedAndAlicesOwnPictureShows) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto planning = planning_room(Value::object(
      {{"initial_state",
        Value::array({Value::object({{"type", "m.room.encryption"},
                                     {"state_key", ""},
                                     {"content", Value::object({{"algorithm", "m.megolm.v1.aes-sha2"}})}})})}}));
  ASSERT_TRUE(planning) << planning.error();
  auto& hs = *planning->hs;
  const std::string notes = "notes of the meeting\n1. the budget\n";
  const std::string pdf = read_test_data("report.pdf");
  ASSERT_FALSE(pdf.empty());
  const std::string picture = png_picture();
  ASSERT_FALSE(picture.empty());

  const fs::path root = fs::temp_directory_path() / ("tovra-encrypted-files-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "picked");
  const fs::path garden = root / "picked" / "garden-view.png";
  std::ofstream(garden, std::ios::binary) << picture;
  BobsDevice bob;
  ASSERT_TRUE(bob.sign_in(hs.base_url(), root / "bob")) << bob.error;
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", hs.base_url(), "alice",
                                   "pw-a", std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  auto stored_copies = [&](const std::string& name) {
    auto found = files_named(root, name);
    std::erase_if(found, [](const fs::path& p) { return p.string().find("/media-store/") == std::string::npos; });
    return found;
  };
  std::string failure;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        // Clicks the file, waits until the preview shows `shown`, and closes the preview.
        auto opens = [w](const std::string& name, std::string shown) -> Steps::Step {
          return [w, name, shown](std::function<void()> next) {
            w.click_until_window("main", centre_of_text("[role=\"log\"]", name), "media-preview")([w, shown, next] {
              w.wait_in("media-preview", shown)(
                  [w, next] { w.close("media-preview")([w, next] { w.until_gone("media-preview")(next); }); });
            });
          };
        };
        steps->add("open the room", w.click("main", centre_of_text("body", "Planning")));
        steps->add("alice's device publishes its keys", [&, steps](std::function<void()> next) {
          poll_until(
              app, [&] { return alice_has_device_keys(hs, planning->bob.access_token); },
              [steps, next](bool published) { published ? next() : steps->fail("no device keys"); });
        });
        steps->add("bob's device sends a text and a PDF, encrypted", [&, steps](std::function<void()> next) {
          if (!bob.sync() || !bob.send_file(planning->room_id, "meeting-notes.txt", "text/plain", notes) ||
              !bob.send_file(planning->room_id, "report.pdf", "application/pdf", pdf)) {
            return steps->fail("bob could not send: " + bob.error);
          }
          next();
        });
        steps->add("the text opens as its words",
                   opens("meeting-notes.txt", "document.body.innerText.includes('1. the budget') || null"));
        steps->add("the PDF opens as its pages",
                   opens("report.pdf", "document.querySelector('canvas[aria-label=\"report.pdf page 1\"]') ? true : null"));

        steps->add("click +", w.click("main", centre_of("document.querySelector('button[aria-label=\"Attach file\"]')")));
        steps->add("pick the picture in the chooser", pick_in_chooser(app, steps, garden));
        steps->add("the picture is in the composer",
                   w.wait_in("main", "document.querySelectorAll('.composer [data-attachment-id]').length === 1 || null"));
        steps->add("click beside the text", w.click("main", std::string(kBesideTheText)));
        steps->add("the composer has the caret", w.wait_in("main", composer_with("", 1)));
        steps->add("send it", [&](std::function<void()> next) {
          input->key("Return");
          input->sync();
          next();
        });
        steps->add("alice's own picture is shown, not its name",
                   w.wait_in("main",
                             "[...document.querySelectorAll('[role=\"log\"] img[alt=\"garden-view.png\"]')]"
                             ".some((i) => i.complete && i.naturalWidth === 12) || null"));
        // The row of the sent picture shows it from the media store, fetched and decrypted there.
        steps->add("alice's own picture comes back into her media store", [&, steps](std::function<void()> next) {
          poll_until(
              app, [&] { return !stored_copies("garden-view.png").empty(); },
              [steps, next](bool stored) { stored ? next() : steps->fail("not in the media store"); });
        });
        steps->add("the sent row still shows the picture",
                   w.wait_in("main",
                             "[...document.querySelectorAll('[role=\"log\"] img[alt=\"garden-view.png\"]')]"
                             ".some((i) => i.complete && i.naturalWidth === 12) || null"));
        steps->add("picture", w.picture("main", "encrypted_room_files.png"));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(150));

  ASSERT_EQ(code, 0) << failure;
  // What Alice's media store keeps is what Bob sent, not its ciphertext.
  for (const auto& [name, bytes] : {std::pair{"meeting-notes.txt", notes}, {"report.pdf", pdf}}) {
    const auto stored = stored_copies(name);
    ASSERT_EQ(stored.size(), 1u) << name;
    EXPECT_EQ(file_bytes(stored[0]), bytes) << stored[0];
  }
  const auto pictures = stored_copies("garden-view.png");
  ASSERT_FALSE(pictures.empty());
  for (const auto& stored : pictures) EXPECT_EQ(file_bytes(stored), picture) << stored;
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing
