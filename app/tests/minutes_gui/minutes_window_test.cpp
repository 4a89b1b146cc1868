// The built application on a real display with the minutes service stand-in as its minutes server
// and a sound server of the test's own as the capture's: Alice opens the Minutes window from the
// main window, starts a listening note, speaks into the virtual microphone and sees the live
// transcript the service sends back; she ends the note, finds the meeting in the list and plays
// its audio, which the page's media element streams from the playback relay. With TOVRA_SCREENSHOT_DIR
// set, the recording and the meeting's detail are written there.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/core/app_state.hpp"
#include "base/json/value.hpp"
#include "client/testing/recording_sink.hpp"
#include "gtk/gtk_test_support.hpp"
#include "minutes_window_steps.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/log_capture.hpp"
#include "support/page_probe.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/bridge_service.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/minutes_service.hpp"
#include "testkit/sound_server.hpp"
#include "wexel_minutes_homeserver.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

using base::json::Value;
namespace fs = std::filesystem;

// The centre of the open menu's item named `label`.
std::string menu_item_centre(const std::string& label) {
  return "(() => { for (const i of document.querySelectorAll('[role=\"menuitem\"]')) {"
         " if (i.textContent.trim() !== " + js_string(label) + " || i.hasAttribute('data-disabled')) continue;"
         " const r = i.getBoundingClientRect(); if (r.width === 0) continue;"
         " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); } return null; })()";
}

// Set on a save dialog once it was answered: it may stay shown a moment after that.
constexpr const char* kAnswered = "tovra-test-answered";

// The system's save dialog, when one is shown and not yet answered.
GtkFileChooser* shown_file_dialog() {
  GList* windows = gtk_window_list_toplevels();
  GtkFileChooser* found = nullptr;
  for (GList* w = windows; w && !found; w = w->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)) &&
        !g_object_get_data(G_OBJECT(w->data), kAnswered)) {
      found = GTK_FILE_CHOOSER(w->data);
    }
  }
  g_list_free(windows);
  return found;
}

// Saves as `path` in the save dialog: its folder and name are put in, then it is accepted. The
// folder the dialog showed first goes to `started_in`.
Steps::Step save_as(shell::App& app, Steps* steps, fs::path path, std::string* started_in) {
  return [&app, steps, path, started_in](std::function<void()> next) {
    fs::create_directories(path.parent_path());
    started_in->clear();
    poll_until(
        app,
        [path, started_in] {
          GtkFileChooser* chooser = shown_file_dialog();
          if (!chooser) return false;
          if (started_in->empty()) {
            // Asked again while the dialog is still taking its folder.
            gchar* folder = gtk_file_chooser_get_current_folder(chooser);
            if (!folder) return false;
            *started_in = folder;
            g_free(folder);
          }
          gchar* chosen = gtk_file_chooser_get_filename(chooser);
          const bool there = chosen && path == chosen;
          g_free(chosen);
          if (!there) {
            gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
            gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
            return false;
          }
          g_object_set_data(G_OBJECT(chooser), kAnswered, GINT_TO_POINTER(1));
          gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
          return true;
        },
        [steps, next](bool saved) {
          if (!saved) return steps->fail("no save dialog");
          next();
        });
  };
}

TEST(MinutesWindow, RecordsWithALiveTranscriptAndPlaysTheMeetingsAudioFromTheList) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  if (!testkit::SoundServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  LogCapture log;
  ASSERT_TRUE(log.installed());

  auto root = fs::temp_directory_path() / ("tovra-minutes-gui-" + std::to_string(getpid()));
  fs::remove_all(root);
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  struct RemoveOnExit {
    fs::path path;
    std::optional<std::string> config_home;
    ~RemoveOnExit() {
      ::unsetenv("PULSE_SERVER");
      if (config_home) {
        ::setenv("XDG_CONFIG_HOME", config_home->c_str(), 1);
      } else {
        ::unsetenv("XDG_CONFIG_HOME");
      }
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } cleanup{root, config_home ? std::optional<std::string>(config_home) : std::nullopt};

  // The service grants a realtime session for each source and answers every half second of
  // audio with a final segment.
  auto service = testkit::MinutesService::start();
  ASSERT_TRUE(service) << service.error();
  testkit::MinutesService* minutes = service->get();
  minutes->grant_realtime_sessions();
  testkit::realtime_ws::ConnectionPlan plan;
  plan.segment_every = 16000;
  plan.segment_times = true;
  minutes->set_default_realtime_plan(plan);

  // Alice's organisation uses Wexel, whose workspaces come from the bridge "wexel".
  auto hs = start_wexel_minutes_homeserver(minutes);
  ASSERT_TRUE(hs);
  hs->bridge_service().add_listed_workspace(
      Value::object({{"id", Value("ws-1")}, {"name", Value("Design reviews")}}));

  testkit::SoundServer sound(root / "sound");
  ASSERT_TRUE(sound.running()) << sound.error();
  ASSERT_EQ(::setenv("PULSE_SERVER", sound.address().c_str(), 1), 0);
  // Alice's documents folder, as her desktop names it.
  const fs::path documents = root / "Documents";
  fs::create_directories(documents);
  fs::create_directories(root / "config");
  std::ofstream(root / "config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"" << documents.string() << "\"\n";
  ASSERT_EQ(::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1), 0);
  g_reload_user_special_dirs_cache();
  auto speech = testkit::SoundServer::speech(
      "Good morning. Today we review the new minutes window and its live transcript.", sound.folder());
  ASSERT_FALSE(speech.empty()) << "espeak-ng or sox failed";

  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", hs->base_url(), "alice",
                                   "pw-a", std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  std::string failure;
  std::map<std::string, std::string> seen;
  std::unique_ptr<Speaker> speaker;
  std::string page;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        // A quit while a note is recording waits for the user's answer; a failed step or the
        // end of the time allowed quits at once.
        auto quit_now = [&app](int code) {
          if (auto state = app.state<commands::AppState>()) state->exit_confirmed->store(true);
          app.exit(code);
        };
        poll_until(
            app, [&failure] { return !failure.empty(); },
            [&app, &failure, &page, quit_now](bool failed) {
              if (!failed) return quit_now(99);
              auto window = app.window("minutes");
              if (!window) return quit_now(1);
              window->evaluate_script_with_result(
                  "document.body.innerText", [&page, quit_now](auto text) {
                    if (text) page = *text;
                    quit_now(1);
                  });
            },
            2600);
        const WindowSteps w{&app, steps, input.get()};

        steps->add("main page", w.wait_in("main", "window.__TOVRA__ ? true : null"));
        steps->add("open minutes",
                   w.click_until_window("main", centre_of_button("nav", "Listening note"), "minutes"));
        steps->add("record", click_until_shown(w, "minutes", centre_of_button("", "Start listening note"),
                                               text_once(".minutes-recording", "Recording")));
        // Below its wide layout the window shows the live transcript as one of its tabs, and the
        // transcript draws only the rows in view: the tab is chosen first.
        steps->add("transcript tab",
                   click_until_shown(
                       w, "minutes",
                       "(() => { const tab = [...document.querySelectorAll('.minutes-recording [role=\"tab\"]')]"
                       ".find((t) => t.textContent.trim() === 'Live transcript');"
                       " if (!tab || tab.getAttribute('aria-selected') === 'true') return null;"
                       " const r = tab.getBoundingClientRect();"
                       " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); })()",
                       "(document.querySelector('.minutes-recording__transcript:not([hidden])') ? true : null)"));
        steps->add("speak", [&](std::function<void()> next) {
          speaker = std::make_unique<Speaker>(sound, speech);
          next();
        });
        steps->add("live transcript",
                   w.wait_in("minutes", text_once(".minutes-recording", "segment 2"), &seen["live"]));
        steps->add("recording picture", w.picture("minutes", "minutes-recording.png"));
        add_end_note(*steps, w);
        steps->add("quiet", [&](std::function<void()> next) {
          speaker.reset();
          next();
        });
        steps->add("listed",
                   w.wait_in("minutes",
                           "(() => { const row = document.querySelector('.minutes-list [data-meeting]');"
                           " return row && !document.querySelector('[role=\"dialog\"]') ? row.dataset.meeting : null; })()",
                           &seen["meeting"]));
        steps->add("archived", settled_on_service(app, steps, minutes, [&] {
          auto parsed = base::json::parse(seen["meeting"]);
          return parsed && parsed->as_string() ? std::string(*parsed->as_string()) : std::string();
        }));
        // The row's title opens the meeting; a click while the list is being redrawn is tried again.
        auto open_meeting = std::make_shared<std::function<void(std::function<void()>, int)>>();
        app.manage(open_meeting);
        *open_meeting = [&app, &input, steps, again = open_meeting.get()](std::function<void()> next, int left) {
          auto window = app.window("minutes");
          if (!window) return steps->fail("no minutes window");
          shell::testing::poll_global(
              app, window,
              "(() => { if (document.querySelector('.minutes-detail-view')) return 'open';"
              " const b = document.querySelector('.minutes-list [data-meeting] .minutes-row__title');"
              " if (!b) return null; const r = b.getBoundingClientRect();"
              " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); })()",
              [&app, &input, steps, again, window, next, left](std::string r) {
                if (r == "\"open\"") return next();
                if (r == "timeout" || left == 0) return steps->fail("the meeting did not open");
                click_at(*window, *input, r);
                app.scheduler().schedule(std::chrono::milliseconds(500), [again, next, left] {
                  (*again)(next, left - 1);
                });
              },
              600);
        };
        steps->add("open meeting", [again = open_meeting.get()](std::function<void()> next) { (*again)(next, 20); });
        steps->add("play", click_until_shown(w, "minutes", centre_of_button("", "Play"),
                                             "((" + centre_of_button("", "Play") + ") === null ? true : null)"));
        // The relay asks the service for the meeting's recording in ranges with Alice's session.
        steps->add("audio asked", [&app, steps, minutes, &seen](std::function<void()> next) {
          const std::string path =
              "/native/v1/meetings/" + *base::json::parse(seen["meeting"])->as_string() + "/audio";
          poll_until(
              app,
              [minutes, path] {
                for (const auto& r : minutes->server().requests()) {
                  if (r.method == "GET" && r.path == path && r.header("Authorization").starts_with("Bearer ") &&
                      r.header("Range").starts_with("bytes=")) {
                    return true;
                  }
                }
                return false;
              },
              [steps, next](bool asked) {
                if (!asked) return steps->fail("the service was not asked for the audio");
                next();
              });
        });
        // The page plays it: the player's position moves on, or the media element says why not.
        steps->add("audio plays",
                   w.wait_in("minutes",
                             "(() => { const a = document.querySelector('audio'); if (!a) return null;"
                             " if (a.error) return 'error ' + a.error.code + ' ' + a.error.message;"
                             " return a.currentTime >= 1 || a.ended ? 'playing from ' + a.currentSrc.split('/minutes-audio/')[0] : null; })()",
                             &seen["played"]));
        // The player read the recording's length from its header.
        steps->add("audio length",
                   w.wait_in("minutes",
                             "(() => { const a = document.querySelector('audio');"
                             " return a && Number.isFinite(a.duration) && a.duration > 0 ? a.duration : null; })()",
                             &seen["duration"]));
        steps->add("detail picture", w.picture("minutes", "minutes-meeting-detail.png"));
        // Once the service has the whole recording the note is processed: its minutes come from
        // what was said, and the detail, still reading the busy note again, shows them.
        steps->add("minutes shown",
                   w.wait_in("minutes",
                             "(() => { const v = document.querySelector('.minutes-detail-view');"
                             " const panel = v && v.querySelector('[role=\"tabpanel\"]');"
                             " return panel && v.querySelector('.minutes-status--completed') &&"
                             " panel.textContent.includes('segment 1') ? panel.textContent.slice(0, 200) : null; })()",
                             &seen["minutes"]));
        // Both exports, each through the system's save dialog.
        for (auto [label, file] : {std::pair{"Export as Markdown", "minutes.md"}, std::pair{"Export as PDF", "minutes.pdf"}}) {
          const std::string item = label;
          // Only an error shown after the export began counts as its own.
          steps->add(std::string("errors before ") + file,
                     w.wait_in("minutes", "(document.querySelectorAll('.minutes-detail-view [role=\"alert\"]')"
                                          ".forEach((a) => { a.dataset.before = '1'; }), true)"));
          steps->add(std::string("menu for ") + file,
                     click_until_shown(w, "minutes", centre_of_button(".minutes-detail-view", "Download"),
                                       menu_item_centre(item)));
          steps->add(std::string("choose ") + file,
                     click_until_shown(w, "minutes", menu_item_centre(item), "(document.querySelector('[role=\"menu\"]') ? null : true)"));
          steps->add(std::string("save ") + file, save_as(app, steps, root / "exports" / file, &seen[std::string("folder of ") + file]));
          // The export says where it saved the file, or why it did not.
          auto said = std::make_shared<std::string>();
          steps->add(std::string("saved ") + file,
                     w.wait_in("minutes", "(() => { const v = document.querySelector('.minutes-detail-view');"
                                          " const texts = v ? [...v.querySelectorAll('[role=\"status\"], [role=\"alert\"]')]"
                                          ".map((e) => e.textContent) : [];"
                                          " if (texts.some((t) => t.includes(" +
                                          js_string("Saved to " + (root / "exports" / file).string()) +
                                          "))) return 'saved'; const alert = v && v.querySelector('[role=\"alert\"]:not([data-before])');"
                                          " return alert ? 'failed: ' + texts.join(' | ') : null; })()",
                               said.get()));
          steps->add(std::string("export of ") + file, [steps, said](std::function<void()> next) {
            if (said->find("failed: ") != std::string::npos) return steps->fail(*said);
            next();
          });
        }
        // The detail view opens no window of its own: its buttons, once the exports are done.
        steps->add("detail buttons",
                   w.wait_in("minutes",
                             "(() => { const v = document.querySelector('.minutes-detail-view');"
                             " return v ? [...v.querySelectorAll('button')].map((b) => b.textContent).join(' | ') : null; })()",
                             &seen["detail buttons"]));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(240));
  speaker.reset();

  // What the service saw of the live transcript, for a failure.
  std::string realtime = std::to_string(minutes->realtime_grants()) + " grants;";
  for (const auto& c : minutes->realtime_connections()) {
    realtime += " " + c.target + ": " + std::to_string(c.audio_bytes) + " bytes, " +
                std::to_string(c.texts.size()) + " texts;";
  }
  ASSERT_EQ(code, 0) << failure << "\nthe minutes window showed: " << page
                     << "\nthe service's live transcripts: " << realtime;
  EXPECT_NE(seen["live"].find("segment 1"), std::string::npos) << seen["live"];
  const std::string meeting = *base::json::parse(seen["meeting"])->as_string();
  // Streamed: the media element read the relay's loopback address itself.
  EXPECT_TRUE(seen["played"].starts_with("\"playing from http://127.0.0.1:")) << seen["played"];
  // The live transcript came from the microphone's audio.
  auto connections = minutes->realtime_connections();
  ASSERT_FALSE(connections.empty());
  EXPECT_GT(connections.front().audio_bytes, 32000u);
  auto archive = minutes->archive(meeting);
  ASSERT_TRUE(archive);
  ASSERT_TRUE(archive->declaration);
  EXPECT_GT(archive->declaration->total_bytes, 44u);
  // 16 kHz mono 16-bit samples after a 44-byte header: the length the player read is the file's.
  const double seconds = static_cast<double>(archive->declaration->total_bytes - 44) / 32000.0;
  EXPECT_NEAR(std::atof(seen["duration"].c_str()), seconds, 0.05) << seen["duration"];

  // Each save dialog started in her documents, the second too although the first file went
  // elsewhere.
  EXPECT_EQ(seen["folder of minutes.md"], documents.string());
  EXPECT_EQ(seen["folder of minutes.pdf"], documents.string());
  // The exports: the minutes as Markdown under the note's title, and the PDF its export builds,
  // titled so.
  std::ifstream markdown(root / "exports" / "minutes.md");
  const std::string md((std::istreambuf_iterator<char>(markdown)), {});
  EXPECT_TRUE(md.starts_with("# ")) << md;
  EXPECT_NE(md.find("segment 1"), std::string::npos) << md;
  std::ifstream pdf(root / "exports" / "minutes.pdf", std::ios::binary);
  const std::string document((std::istreambuf_iterator<char>(pdf)), {});
  EXPECT_TRUE(document.starts_with("%PDF-")) << document.substr(0, 16);
  EXPECT_NE(document.find("/Title (Untitled listening note)"), std::string::npos);
  EXPECT_NE(document.find("/Creator (Tamsi Messenger)"), std::string::npos);
  EXPECT_NE(document.find("/Subtype /Image"), std::string::npos) << "the pages are the drawn images";
  EXPECT_NE(seen["detail buttons"].find("Download"), std::string::npos) << seen["detail buttons"];
  EXPECT_EQ(seen["detail buttons"].find("Open in a window"), std::string::npos) << seen["detail buttons"];
}

}  // namespace
}  // namespace app::testing
