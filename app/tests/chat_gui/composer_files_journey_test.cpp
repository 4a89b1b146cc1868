// The built application on a real display, files in the composer as a person uses them: a file
// picked in the chooser after a click on "+" and the text typed straight after go out together
// with Enter (the writing is back in the text, the chooser does not open again); a click beside
// the text puts the writing there again; and Bob's picture, named only by its message's body, is
// stored under that name when Alice opens it.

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
#include "client/testing/recording_sink.hpp"
#include "client_api.hpp"
#include "shell/gtk/gtk_shell.hpp"
// chat_window_test.cpp gives the executable the support header's suppressions.
#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "gtk/gtk_test_support.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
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
        steps->add("pick the notes in the chooser", [&, steps](std::function<void()> next) {
          poll_until(
              app,
              [&] {
                GtkFileChooser* chooser = shown_file_dialog();
                if (!chooser) return false;
                if (!chooser_holds(chooser, notes.string())) {
                  gtk_file_chooser_select_filename(chooser, notes.c_str());
                  return false;
                }
                gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
                return true;
              },
              [steps, next](bool ok) { ok ? next() : steps->fail("no file chooser"); });
        });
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

}  // namespace
}  // namespace app::testing
