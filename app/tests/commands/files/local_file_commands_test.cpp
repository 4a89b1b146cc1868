// Which local files the desktop may be asked to open, and which document kinds are offered to an
// application: a table of paths in and around an application folder, and of extensions.

#include "app/commands/files/local_file_commands.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace app::commands {
namespace {

namespace fs = std::filesystem;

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
    fs::permissions(base_ / "store" / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
    write(base_ / "store" / "launch.desktop", "[Desktop Entry]\nType=Application\nExec=sh\n");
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
    auto opened = openable_local_file(c.path, std::array{store, base_ / "no-such-folder"});
    if (c.refusal.empty()) {
      ASSERT_TRUE(opened) << c.path << ": " << opened.error().text();
      EXPECT_EQ(*opened, fs::canonical(c.path));
    } else {
      ASSERT_FALSE(opened) << c.path;
      EXPECT_EQ(opened.error().text(), c.refusal) << c.path;
    }
  }
  auto missing = openable_local_file((store / "none.pdf").string(), std::array{store});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text().starts_with("file path: "))
      << missing.error().text();
}

TEST(DocumentExtensions, OnlyTheViewersDocumentKindsAreOfferedToAnApplication) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"docx", "docx"},  {" ..PDF ", "pdf"},  {"xlsm", "xlsm"}, {".Xlsx", "xlsx"},
      {".CSV", std::nullopt}, {"tsv", std::nullopt}, {"xls", std::nullopt},
      {"doc", std::nullopt}, {"pdf/..", std::nullopt}, {"", std::nullopt}, {"exe", std::nullopt},
  };
  for (const auto& [extension, expected] : cases) {
    EXPECT_EQ(openable_document_extension(extension), expected) << extension;
  }
}

// The desktop's choice is read from the user's own data and configuration folders; GIO reads them
// once a process, so the lookup runs in a child process of its own.
TEST(DocumentApplications, TheDesktopsDefaultApplicationOfADocumentKindIsNamed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path home = fs::temp_directory_path() /
                        ("document-apps-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::remove_all(home);
  fs::create_directories(home / "data" / "applications");
  fs::create_directories(home / "config");
  constexpr const char* kXlsx = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  auto application = [&home](const std::string& id, const std::string& name, const std::string& type) {
    std::ofstream(home / "data" / "applications" / (id + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=true %f\nMimeType=" << type
        << ";\n";
  };
  application("tovra-test-viewer", "Test Viewer", "application/pdf");
  application("tovra-test-workbook", "Test Workbook", kXlsx);
  application("tovra-test-table", "Test Table Editor", "text/csv");
  std::ofstream(home / "config" / "mimeapps.list")
      << "[Default Applications]\napplication/pdf=tovra-test-viewer.desktop\n"
      << kXlsx << "=tovra-test-workbook.desktop\ntext/csv=tovra-test-table.desktop\n";
  EXPECT_EXIT(
      {
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        bool named = default_document_application(" .PDF") == std::optional<std::string>("Test Viewer") &&
                     default_document_application("xlsx") == std::optional<std::string>("Test Workbook");
        // A kind outside the four has no application, even one the desktop has a default for.
        bool refused = !default_document_application(".csv") && !default_document_application("desktop") &&
                       !default_document_application("exe");
        std::exit(named && refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  fs::remove_all(home);
}

}  // namespace
}  // namespace app::commands
