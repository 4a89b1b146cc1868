// Where the explorer puts a workspace file on disk: the safe name taken from a workspace path,
// the numbered names of a taken one, the cache key of a temporary copy, and the claiming of a free
// name that never replaces a file.

#include "app/commands/bridges/bridge_explorer_files.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testkit/temp_dir.hpp"

namespace app::commands {
namespace {

TEST(SanitizedDownloadFilename, KeepsTheLastNameMadeSafe) {
  struct Case {
    std::string path;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"docs/Report: Q1?.pdf", "Report_ Q1_.pdf"},
      {"notes/.env", "env"},
      {"dir/sub/", "sub"},
      {"a/./b.txt/.", "b.txt"},
      {"x/ . .a. . ", "a"},
      {"x/a\x01" "b\xc2\x85" "c|d", "a_b_c_d"},
      {"x/\xe6\x8a\xa5\xe5\x91\x8a.txt", "\xe6\x8a\xa5\xe5\x91\x8a.txt"},
      {"a/...", std::nullopt},
      {"a/..", std::nullopt},
      {"", std::nullopt},
      {"/", std::nullopt},
      {"x/  ", std::nullopt},
      {"x/\xff.txt", std::nullopt},
  };
  for (const auto& c : cases) {
    auto name = sanitized_download_filename(c.path);
    if (c.name) {
      ASSERT_TRUE(name) << c.path;
      EXPECT_EQ(*name, *c.name) << c.path;
    } else {
      ASSERT_FALSE(name) << c.path;
      EXPECT_EQ(name.error(), matrix_core::CoreError::invalid_argument("file path has no filename"));
    }
  }
}

TEST(NumberedDownloadName, NumbersTheStemBeforeTheLastExtension) {
  EXPECT_EQ(numbered_download_name("report.pdf", 0), "report.pdf");
  EXPECT_EQ(numbered_download_name("report.pdf", 1), "report (1).pdf");
  EXPECT_EQ(numbered_download_name("archive.tar.gz", 2), "archive.tar (2).gz");
  EXPECT_EQ(numbered_download_name("README", 3), "README (3)");
  EXPECT_EQ(numbered_download_name(".bashrc", 1), ".bashrc (1)");
}

TEST(MediaPreviewCacheKey, IsTheFirstHalfOfTheDigestOfTheThreeParts) {
  std::string key = media_preview_cache_key("p", "w", "a/b");
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(key, media_preview_cache_key("p", "w", "a/b"));
  // The separators keep the parts apart.
  EXPECT_NE(key, media_preview_cache_key("p", "wa", "/b"));
}

TEST(SaveUnderFreeName, ClaimsTheFirstFreeNameAndGivesUpAfter999) {
  testkit::TempDir dir;
  std::ofstream(dir.path() / "a.txt") << "old";
  auto saved = save_under_free_name(dir.path(), "a.txt", "new");
  ASSERT_TRUE(saved) << saved.error().display();
  EXPECT_EQ(saved->filename(), "a (1).txt");
  std::ifstream old(dir.path() / "a.txt");
  std::string kept;
  old >> kept;
  EXPECT_EQ(kept, "old");

  for (int n = 2; n <= 999; ++n) {
    std::ofstream(dir.path() / ("a (" + std::to_string(n) + ").txt")) << "x";
  }
  auto full = save_under_free_name(dir.path(), "a.txt", "more");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(),
            matrix_core::CoreError::storage("could not find available download filename"));
  // No temporary file is left behind either way.
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++count;
  EXPECT_EQ(count, 1000u);
}

}  // namespace
}  // namespace app::commands
