// The built application on a real display: Bob sends a PDF named only by the message's body, as
// many clients do; Alice opens the room, clicks the file, and it is downloaded into her media
// store under its own name with its content and shown in the media preview window.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "client/testing/recording_sink.hpp"
#include "client_api.hpp"
// The chat window test of this executable defines the suppressions.
#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "gtk/gtk_test_support.hpp"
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

namespace fs = std::filesystem;

// A one-page PDF.
constexpr std::string_view kPdf =
    "%PDF-1.1\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
    "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 100]>>endobj\n"
    "trailer<</Root 1 0 R>>\n%%EOF\n";

// The files named `name` below `root`.
std::vector<fs::path> files_named(const fs::path& root, const std::string& name) {
  std::vector<fs::path> out;
  std::error_code ec;
  // The error_code overloads keep the walk from throwing on a folder it cannot open: a missing
  // root gives an empty result, and an error on the way ends the walk with what was found so far.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file() && it->path().filename() == name) out.push_back(it->path());
  }
  return out;
}

// The test prepares the server and a signed-in profile, then queues its steps inside the start
// callback. Each step calls next() to go on or steps.fail() to stop. The store is checked on disk
// after run_gui_entry has returned.
TEST(FileJourney, AReceivedFileIsDownloadedUnderItsNameAndShown) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto planning = planning_room();
  ASSERT_TRUE(planning) << planning.error();
  const std::string sent = send_file_as(*planning->hs, planning->bob.access_token,
                                       planning->room_id, "file-1", "report.pdf",
                                       "application/pdf", std::string(kPdf));
  ASSERT_FALSE(sent.empty());

  // The process id keeps runs going on at the same time apart. An id can come round again, so what
  // an earlier process left under the name is removed first.
  const fs::path root =
      fs::temp_directory_path() / ("tovra-file-journey-" + std::to_string(getpid()));
  fs::remove_all(root);
  // The account is written below the same root that run_gui_entry is given, and before the
  // application starts, so that it finds Alice signed in.
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", planning->hs->base_url(),
                                   "alice", "pw-a",
                                   std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  // These are declared outside the callback because the steps fill them by reference while the
  // application runs and the test reads them afterwards.
  std::string failure;
  std::vector<std::uint8_t> main_png, preview_png;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        auto window = app.window("main");
        if (!window) return shell::fail("no main window");
        Steps& steps = Steps::kept_by(app, failure);
        // Builds a step that polls an expression in a window until it gives a result, with 400
        // tries before "timeout". The window is a parameter, unlike in click, because the preview
        // does not exist yet when the steps are added.
        auto wait = [&app, &steps](std::shared_ptr<shell::Window> w, std::string expression) {
          return [&app, &steps, w, expression](std::function<void()> next) {
            shell::testing::poll_global(
                app, w, expression,
                [&steps, next](std::string r) { r == "timeout" ? steps.fail("timed out") : next(); },
                /*tries=*/400);
          };
        };
        // The expression gives the point to click as text, such as "120,48", and null until the
        // element is there, so finding and clicking are one step.
        auto click = [&app, &steps, &input, window](std::string expression) {
          return [&app, &steps, &input, window, expression](std::function<void()> next) {
            shell::testing::poll_global(
                app, window, expression,
                [&steps, &input, window, next](std::string r) {
                  if (r == "timeout") return steps.fail("nothing to click");
                  click_at(*window, *input, r);
                  next();
                },
                /*tries=*/400);
          };
        };
        steps.add("open the room", click(centre_of_text("body", "Planning")));
        // The search is limited to the message log, so the file's name shown elsewhere, as in the
        // room list, does not count.
        steps.add("the file is in the room",
                  wait(window, centre_of_text("[role=\"log\"]", "report.pdf")));
        steps.add("click the file", click(centre_of_text("[role=\"log\"]", "report.pdf")));
        steps.add("the preview window opens", [&app, &steps](std::function<void()> next) {
          poll_until(
              app, [&app] { return app.window("media-preview") != nullptr; },
              [&steps, next](bool open) { open ? next() : steps.fail("no preview window"); });
        });
        // The window is looked up when the step runs. While the steps are being added it would
        // still be null.
        steps.add("the preview shows the file's name", [&app, &steps, wait](auto next) {
          wait(app.window("media-preview"), centre_of_text("body", "report.pdf"))(next);
        });
        steps.add("the preview is given the document", [&app, wait](auto next) {
          wait(app.window("media-preview"),
               "document.querySelector('[aria-label=\"report.pdf page 1\"]') ? true : null")(next);
        });
        // The second snapshot is asked for in the first one's callback, so next() runs once, after
        // both. A failed snapshot leaves its vector empty and does not stop the run.
        steps.add("pictures", [&app, window, &main_png, &preview_png](std::function<void()> next) {
          window->snapshot_png([&app, &main_png, &preview_png, next](shell::Result<shell::Bytes> r) {
            if (r) main_png = *r;
            auto preview = app.window("media-preview");
            if (!preview) return next();
            preview->snapshot_png([&preview_png, next](shell::Result<shell::Bytes> p) {
              if (p) preview_png = *p;
              next();
            });
          });
        });
        steps.run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(90));

  write_screenshot("file_journey_main.png", main_png);
  write_screenshot("file_journey_preview.png", preview_png);
  ASSERT_EQ(code, 0) << failure;
  // The file is in the media store under the name the message gives it, with its bytes.
  const auto stored = files_named(root, "report.pdf");
  // The walk covers the whole root, so a second copy in another folder fails here as well as a
  // missing file. It must be fatal because the lines below read stored[0].
  ASSERT_EQ(stored.size(), 1u) << "no report.pdf below " << root;
  EXPECT_NE(stored[0].string().find("/media-store/"), std::string::npos) << stored[0];
  std::ifstream in(stored[0], std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kPdf);
  // With the error_code a folder that cannot be removed neither throws nor fails the test.
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing
