// Which local files the desktop may be asked to open, and which installed application is named
// for a kind of document: a table of paths in and around an application folder, and of extensions.

#include "app/commands/files/local_file_commands.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace app::commands {
namespace {

namespace fs = std::filesystem;

// Checks two lookups against real files: whether a path may be opened, and which installed
// application goes with an extension. The first fixture builds a small tree in the temporary
// folder, with documents inside and outside a store, and its test runs a table of paths through
// openable_local_file. The second writes desktop entries and asks document_application in a child
// process whose data folders point at the fixture's own. Both clear their folder before and after
// a test, so a run that broke off leaves nothing for the next one to find.
class OpenableFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() /
            ("openable-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_ / "store" / "docs");
    write(base_ / "store" / "docs" / "report.pdf", "%PDF-1.7\n");
    write(base_ / "outside.pdf", "%PDF-1.7\n");
    write(base_ / "store" / "run.sh", "#!/bin/sh\necho hi\n");
    // The script gets a real execute bit, so it stands for a program that could run and not just
    // for a file with an odd extension.
    fs::permissions(base_ / "store" / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
    write(base_ / "store" / "launch.desktop", "[Desktop Entry]\nType=Application\nExec=sh\n");
    // The link has a document's extension and sits in the store, so its target has to be resolved
    // before the path shows itself to be outside.
    fs::create_symlink(base_ / "outside.pdf", base_ / "store" / "link.pdf");
  }
  void TearDown() override { fs::remove_all(base_); }
  static void write(const fs::path& p, std::string_view text) { std::ofstream(p) << text; }
  fs::path base_;
};

TEST_F(OpenableFiles, OnlyPlainDocumentsInsideTheFolderAreOpened) {
  const fs::path store = base_ / "store";
  struct Case {
    std::string path;
    std::string refusal;  // empty: opened
  };
  // Paths are judged after resolution: docs/../docs/report.pdf comes back to the report and is
  // opened, while docs/../../outside.pdf climbs out of the store and is refused. The store folder
  // itself counts as inside and fails for not being a file.
  const Case cases[] = {
      {(store / "docs" / "report.pdf").string(), ""},
      {(store / "docs" / ".." / "docs" / "report.pdf").string(), ""},
      {(store / "docs" / ".." / ".." / "outside.pdf").string(),
       "file path is outside the application's files"},
      {(store / "link.pdf").string(), "file path is outside the application's files"},
      {(base_ / "outside.pdf").string(), "file path is outside the application's files"},
      {(store / "docs").string(), "file path is not a file"},
      {(store / "run.sh").string(), "file type cannot be opened"},
      {(store / "launch.desktop").string(), "file type cannot be opened"},
      {store.string(), "file path is not a file"},
  };
  for (const auto& c : cases) {
    // The second folder does not exist. It must neither make the call fail nor keep the report in
    // the first folder from being opened.
    auto opened = openable_local_file(c.path, std::array{store, base_ / "no-such-folder"});
    if (c.refusal.empty()) {
      ASSERT_TRUE(opened) << c.path << ": " << opened.error().text();
      // The answer is the resolved path, not the text passed in, so the caller opens what was
      // checked.
      EXPECT_EQ(*opened, fs::canonical(c.path));
    } else {
      ASSERT_FALSE(opened) << c.path;
      EXPECT_EQ(opened.error().text(), c.refusal) << c.path;
    }
  }
  auto missing = openable_local_file((store / "none.pdf").string(), std::array{store});
  ASSERT_FALSE(missing);
  // Only the prefix is compared, because the rest of the text is the reason the lookup failed.
  EXPECT_TRUE(missing.error().text().starts_with("file path: ")) << missing.error().text();
}

TEST(DocumentExtensions, SpreadsheetsAreTheTwoWorkbookExtensionsInAnyLetterCase) {
  // Leading dots and surrounding white space are dropped, the wide space U+3000 included, and case
  // is ignored, so " ..Xlsx" with that space counts. A trailing dot stays, which is why "xlsx."
  // does not match.
  const std::pair<std::string_view, bool> cases[] = {
      {"xlsx", true}, {".XLSM", true},  {" ..Xlsx\u3000", true}, {"xls", false},
      {"csv", false}, {"xlsx.", false}, {"docx", false},         {"", false},
  };
  for (const auto& [extension, expected] : cases) {
    EXPECT_EQ(is_spreadsheet_extension(extension), expected) << extension;
  }
  EXPECT_EQ(bare_extension("\u2003..pdf "), "pdf");
}

// Which applications are installed is read from the XDG data folders, once a process, so each
// set of installed applications is looked up in a child process of its own.
class DocumentApplications : public ::testing::Test {
 protected:
  void SetUp() override {
    // The threadsafe style starts the test program again for the child, which repeats SetUp and
    // the installs before it reaches the lookup. A plain fork would inherit whatever this process
    // had already read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    home_ = fs::temp_directory_path() /
            ("document-apps-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_ / "data" / "applications");
    // Stays empty and stands in for the system's data folders, so applications installed on the
    // machine cannot change the answers.
    fs::create_directories(home_ / "system");
  }
  void TearDown() override { fs::remove_all(home_); }
  // The entries have the same contents whatever the id, so differing answers can come only from
  // the file name.
  void install(const std::string& desktop_id) {
    std::ofstream(home_ / "data" / "applications" / desktop_id)
        << "[Desktop Entry]\nType=Application\nName=Some Viewer\nExec=true %f\n";
  }
  // The answers for these extensions, in a process that sees only the applications installed
  // here; exits 0 when each matches.
  void expect_answers(
      const std::vector<std::pair<std::string, std::optional<std::string>>>& cases) {
    // The child's exit code is the number of wrong answers, and each one is printed to stderr
    // before it exits. Statements in the block change the child's environment, not that of the
    // test process.
    EXPECT_EXIT(
        {
          setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
          setenv("XDG_DATA_DIRS", (home_ / "system").c_str(), 1);
          int wrong = 0;
          for (const auto& [extension, expected] : cases) {
            auto found = document_application(extension);
            if (found != expected) {
              std::fprintf(stderr, "%s: %s\n", extension.c_str(),
                           found ? found->c_str() : "(none)");
              ++wrong;
            }
          }
          std::exit(wrong);
        },
        ::testing::ExitedWithCode(0), "");
  }
  fs::path home_;
};

TEST_F(DocumentApplications, WithoutAnyNoKindHasAnApplication) {
  expect_answers({{"docx", std::nullopt},
                  {"xlsx", std::nullopt},
                  {"pdf", std::nullopt},
                  {"exe", std::nullopt}});
}

// Writer accounts for docx and Calc for xlsx and xlsm, under two different styles of desktop id. A
// pdf has no application because Draw is not installed, and doc, xls and odt have none even with
// their modules present.
TEST_F(DocumentApplications, LibreOfficeOpensTheKindsItsInstalledModulesRead) {
  install("libreoffice-writer.desktop");
  install("org.libreoffice.LibreOffice.calc.desktop");
  expect_answers({
      {" .DOCX", "LibreOffice"},
      {"xlsm", "LibreOffice"},
      {"..XLSX", "LibreOffice"},
      {"pdf", std::nullopt},
      {"doc", std::nullopt},
      {"xls", std::nullopt},
      {"odt", std::nullopt},
  });
}

TEST_F(DocumentApplications, AcrobatComesBeforeLibreOfficeForPdf) {
  install("libreoffice-draw.desktop");
  expect_answers({{"pdf", "LibreOffice"}, {"docx", std::nullopt}});
  // The child for the second table replays both installs, so it sees Draw and Acrobat together and
  // the order of preference decides. The first child saw Draw alone.
  install("acroread.desktop");
  expect_answers({{".Pdf", "Adobe Acrobat"}, {"pdf ", "Adobe Acrobat"}, {"pdfx", std::nullopt}});
}

}  // namespace
}  // namespace app::commands
