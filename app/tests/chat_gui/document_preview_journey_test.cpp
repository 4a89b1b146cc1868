// The built application on a real display: Bob sends a workbook (xlsx), a CSV export, a DOCX
// document and a PDF; Alice opens the room and clicks each file, and the media preview window
// shows it in the page itself: the workbook as a table with its number formats, the CSV export as
// the text it is, the document as text, the PDF as drawn page canvases. The same CSV file, found
// through the room's message search, opens as its text too. (An older xls workbook opens with the
// system's application, which the front end's own cases check.)

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "base/json/value.hpp"
#include "client/testing/recording_sink.hpp"
#include "client_api.hpp"
// The chat window test of this executable defines the suppressions.
#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "gtk/gtk_test_support.hpp"
#include "shell/gtk/gtk_shell.hpp"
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

struct Document {
  const char* file;  // in the test data folder, and the message's body
  const char* mimetype;
  const char* shown;  // the script that answers true once the preview shows the document
  const char* screenshot;
};

// Names the case by its file in test listings.
void PrintTo(const Document& doc, std::ostream* os) {
  *os << doc.file;
}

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
    {"tasks.csv", "text/csv",
     "(document.querySelector('pre')?.textContent.includes('含 \"\"首页\"\"')"
     " && !document.querySelector('td')) || null",
     "preview57-csv-as-text.png"},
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

// Bob sends `file` into the Planning room, and alice is signed in into a data folder below
// `root` (made anew), ready for the app to start.
void bob_sends_and_alice_signs_in(const char* file, const char* mimetype, const fs::path& root,
                                  std::optional<PlanningRoom>& planning) {
  auto made = planning_room();
  ASSERT_TRUE(made) << made.error();
  planning = std::move(*made);
  const std::string bytes = read_data(file);
  ASSERT_FALSE(bytes.empty()) << file;
  ASSERT_FALSE(send_file_as(*planning->hs, planning->bob.access_token, planning->room_id, "doc-1",
                            file, mimetype, bytes)
                   .empty());
  fs::remove_all(root);
  auto signed_in =
      sign_in_account(root / "data" / "tamsi.messenger", planning->hs->base_url(), "alice", "pw-a",
                      std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();
}

class DocumentPreviewJourney : public ::testing::TestWithParam<Document> {};

TEST_P(DocumentPreviewJourney, AReceivedDocumentIsShownInThePreviewWindow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  const Document& doc = GetParam();
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  const fs::path root =
      fs::temp_directory_path() / ("tovra-document-journey-" + std::to_string(getpid()));
  std::optional<PlanningRoom> planning;
  ASSERT_NO_FATAL_FAILURE(bob_sends_and_alice_signs_in(doc.file, doc.mimetype, root, planning));

  std::string failure;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps& steps = Steps::kept_by(app, failure);
        const WindowSteps w{&app, &steps, &*input};
        steps.add("open the room", w.click("main", centre_of_text("body", "Planning")));
        steps.add("click the file",
                  w.click_until_window("main", centre_of_text("[role=\"log\"]", doc.file),
                                       "media-preview"));
        steps.add("the preview shows the document", w.wait_in("media-preview", doc.shown));
        steps.add("picture", w.picture("media-preview", doc.screenshot));
        steps.run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(90));

  ASSERT_EQ(code, 0) << failure;
  std::error_code ec;
  fs::remove_all(root, ec);
}

TEST(SearchedFileJourney, ACommaSeparatedTableFoundBySearchOpensAsItsText) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  const fs::path root =
      fs::temp_directory_path() / ("tovra-searched-file-journey-" + std::to_string(getpid()));
  std::optional<PlanningRoom> planning;
  ASSERT_NO_FATAL_FAILURE(bob_sends_and_alice_signs_in("tasks.csv", "text/csv", root, planning));

  std::string failure;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        auto window = app.window("main");
        if (!window) return shell::fail("no main window");
        auto owned_steps = std::make_shared<Steps>(app, failure);
        app.manage(owned_steps);
        Steps& steps = *owned_steps;
        auto owned_driver = std::make_shared<Driver>(app, window, steps, *input);
        app.manage(owned_driver);
        Driver& page = *owned_driver;
        const WindowSteps w{&app, &steps, &*input};
        const std::string dialog = "document.querySelector('[role=\"dialog\"]')";
        steps.add("open the room", page.click_at(centre_of_text("body", "Planning")));
        steps.add("open the search panel",
                  page.click_at(centre_of(
                      "document.querySelector('button[aria-label=\"Search messages\"]')")));
        // Chosen before anything is typed, the type lists the room's files, not an error.
        steps.add("choose files",
                  page.click_at(centre_of(element_with_text(dialog, "[role=\"tab\"]", "Files"))));
        steps.add("the room's files show",
                  w.wait_in("main", "((" + dialog +
                                        ")?.textContent.includes('tasks.csv')"
                                        " && !(" +
                                        dialog + ").querySelector('[role=\"alert\"]')) || null"));
        steps.add(
            "search for the table",
            page.type_into(centre_of("(" + dialog + ")?.querySelector('input[type=\"search\"]')"),
                           dialog, "tasks", "Return"));
        steps.add("click the hit",
                  w.click_until_window("main", centre_of_text("[role=\"dialog\"]", "tasks.csv"),
                                       "media-preview"));
        steps.add(
            "the preview shows the file's text",
            w.wait_in("media-preview",
                      "(document.querySelector('pre')?.textContent.includes('含 \"\"首页\"\"')"
                      " && !document.querySelector('td')) || null"));
        steps.add("picture", w.picture("media-preview", "search-csv-as-text.png"));
        steps.run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(90));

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
