// Which files a page may have revealed: regular files inside the media store, after symbolic
// links and ".." are resolved.

#include "app/commands/files/media_paths.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace app::commands {
namespace {

// Runs a table of paths through validate_path_in_media_store against a small account folder built
// in the temporary directory. One column holds either the resolved path or the error's text, so
// admitted and refused paths share a single comparison. A store that does not exist is tried last,
// on a file that does.
TEST(MediaPaths, OnlyFilesInsideTheMediaStoreAreAdmitted) {
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / ("tovra-media-paths-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  // The temporary folder may itself be reached through a link. Resolving it first lets the
  // expected paths equal the resolved ones that come back.
  root = fs::canonical(root);
  fs::path store = root / "account" / "media-store";
  fs::create_directories(store / "media" / "2026-01");
  // This sibling's name begins with the store's name, so comparing the paths as plain text
  // prefixes would wrongly admit its file.
  fs::create_directories(root / "account" / "media-store-other");
  std::ofstream(store / "media" / "2026-01" / "report.pdf") << "pdf";
  std::ofstream(root / "account" / "session.json") << "{}";
  std::ofstream(root / "account" / "media-store-other" / "x") << "x";
  // The two links point in opposite directions. The target decides: link-out lies in the store and
  // is refused, link-in lies outside it and is admitted.
  fs::create_symlink(root / "account" / "session.json", store / "link-out");
  fs::create_symlink(store / "media" / "2026-01" / "report.pdf", root / "link-in");

  const std::string inside = (store / "media" / "2026-01" / "report.pdf").string();
  struct Case {
    std::string path;
    std::string result;  // the canonical path, or the error's text
  };
  // In the last case a zero byte follows a valid path. Read as a C string it would end there and
  // pass, so it has to be refused as an invalid argument.
  for (const Case& c : std::vector<Case>{
           {inside, inside},
           {(store / "media" / "." / "2026-01" / ".." / "2026-01" / "report.pdf").string(), inside},
           {(root / "link-in").string(), inside},
           {(store / ".." / "session.json").string(), "media path is outside media-store"},
           {(store / "media" / ".." / ".." / "session.json").string(),
            "media path is outside media-store"},
           {(store / "link-out").string(), "media path is outside media-store"},
           {(root / "account" / "media-store-other" / "x").string(),
            "media path is outside media-store"},
           {"/etc/passwd", "media path is outside media-store"},
           {(store / "media").string(), "media path is not a file"},
           {(store / "missing").string(), "media path: No such file or directory"},
           {inside + std::string(1, '\0') + "/../../session.json", "media path: Invalid argument"},
       }) {
    auto checked = validate_path_in_media_store(c.path, store);
    EXPECT_EQ(checked ? checked->string() : checked.error().text(), c.result) << c.path;
  }
  auto no_store = validate_path_in_media_store(inside, root / "absent");
  ASSERT_FALSE(no_store);
  EXPECT_EQ(no_store.error().kind(), matrix_core::CoreError::Kind::Storage);
  fs::remove_all(root);
}

}  // namespace
}  // namespace app::commands
