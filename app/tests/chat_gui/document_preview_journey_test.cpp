// The built application on a real display: Bob sends a workbook, a DOCX document and a PDF;
// Alice opens the room and clicks each file, and the media preview window shows it in the page
// itself: the workbook as a table, the document as text, the PDF as drawn page canvases.

#include <gtest/gtest.h>
#include <httplib.h>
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

using base::json::Value;
namespace fs = std::filesystem;

struct Document {
  const char* file;       // in the test data folder, and the message's body
  const char* mimetype;
  const char* shown;      // the script that answers true once the preview shows the document
  const char* screenshot;
};

// The PDF's second page is drawn once its canvas holds the fixture's blue box.
constexpr const char* kPdfDrawn =
    "(() => { const c = document.querySelector('canvas[aria-label=\"report.pdf page 2\"]');"
    " if (!c || !c.width) return null;"
    " const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
    " for (let i = 0; i < d.length; i += 4) if (d[i + 2] > 150 && d[i] < 80) return true;"
    " return null; })()";

const Document kDocuments[] = {
    {"budget.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
     "[...document.querySelectorAll('td')].some((td) => td.textContent === '2027-01-15') || null",
     "preview57-spreadsheet.png"},
    {"notes.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
     "(document.querySelector('.docx-wrapper')?.textContent.includes('The launch moves to March.')"
     " && !document.querySelector('a[href^=\"javascript\"]')) || null",
     "preview57-document.png"},
    {"report.pdf", "application/pdf", kPdfDrawn, "preview57-pdf.png"},
};

std::string read_data(const char* name) {
  std::ifstream in(fs::path(TOVRA_TEST_DATA_DIR) / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string upload_as(const testkit::Homeserver& hs, const std::string& token,
                      const std::string& bytes, const std::string& type) {
  httplib::Client c(hs.base_url());
  auto r = c.Post("/_matrix/media/v3/upload", {{"Authorization", "Bearer " + token}}, bytes, type);
  if (!r || r->status != 200) return {};
  auto v = base::json::parse(r->body);
  const Value* uri = v ? v->find("content_uri") : nullptr;
  return uri && uri->as_string() ? std::string(*uri->as_string()) : std::string();
}

class DocumentPreviewJourney : public ::testing::TestWithParam<Document> {};

TEST_P(DocumentPreviewJourney, AReceivedDocumentIsShownInThePreviewWindow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  const Document& doc = GetParam();
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto planning = planning_room();
  ASSERT_TRUE(planning) << planning.error();
  const std::string bytes = read_data(doc.file);
  ASSERT_FALSE(bytes.empty()) << doc.file;
  const std::string uri = upload_as(*planning->hs, planning->bob.access_token, bytes, doc.mimetype);
  ASSERT_FALSE(uri.empty());
  const std::string sent = send_message_as(
      *planning->hs, planning->bob.access_token, planning->room_id, "doc-1",
      Value::object({{"msgtype", "m.file"},
                     {"body", doc.file},
                     {"url", uri},
                     {"info", Value::object({{"mimetype", doc.mimetype},
                                             {"size", std::uint64_t{bytes.size()}}})}}));
  ASSERT_FALSE(sent.empty());

  const fs::path root =
      fs::temp_directory_path() / ("tovra-document-journey-" + std::to_string(getpid()));
  fs::remove_all(root);
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", planning->hs->base_url(),
                                   "alice", "pw-a",
                                   std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  std::string failure;
  std::vector<std::uint8_t> preview_png;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        auto window = app.window("main");
        if (!window) return shell::fail("no main window");
        Steps& steps = Steps::kept_by(app, failure);
        auto wait = [&app, &steps](std::shared_ptr<shell::Window> w, std::string expression) {
          return [&app, &steps, w, expression](std::function<void()> next) {
            shell::testing::poll_global(
                app, w, expression,
                [&steps, next](std::string r) { r == "timeout" ? steps.fail("timed out") : next(); },
                /*tries=*/400);
          };
        };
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
        const std::string name = doc.file;
        steps.add("open the room", click(centre_of_text("body", "Planning")));
        steps.add("click the file", click(centre_of_text("[role=\"log\"]", name)));
        steps.add("the preview window opens", [&app, &steps](std::function<void()> next) {
          poll_until(
              app, [&app] { return app.window("media-preview") != nullptr; },
              [&steps, next](bool open) { open ? next() : steps.fail("no preview window"); });
        });
        steps.add("the preview shows the document", [&app, wait, &doc](auto next) {
          wait(app.window("media-preview"), doc.shown)(next);
        });
        steps.add("picture", [&app, &preview_png](std::function<void()> next) {
          auto preview = app.window("media-preview");
          if (!preview) return next();
          preview->snapshot_png([&preview_png, next](shell::Result<shell::Bytes> p) {
            if (p) preview_png = *p;
            next();
          });
        });
        steps.run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(90));

  write_screenshot(doc.screenshot, preview_png);
  ASSERT_EQ(code, 0) << failure;
  std::error_code ec;
  fs::remove_all(root, ec);
}

INSTANTIATE_TEST_SUITE_P(Documents, DocumentPreviewJourney, ::testing::ValuesIn(kDocuments),
                         [](const auto& info) {
                           const std::string file = info.param.file;
                           return file.substr(file.find('.') + 1);
                         });

}  // namespace
}  // namespace app::testing
