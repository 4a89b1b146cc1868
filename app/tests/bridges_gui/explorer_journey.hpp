#pragma once
// What the explorer journeys share: their folder, with a Downloads folder of the user's
// configuration, and what they ask of the explorer's page (where its buttons and tree rows are,
// whether it shows a text).

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "support/page_probe.hpp"

namespace app::testing {

// A new folder "tovra-<name>-gui-<pid>" in the temporary folder for the application's folders,
// removed however the test ends. Downloads go to its "Downloads", named by the user's
// configuration in its "config" (XDG_CONFIG_HOME).
class ExplorerJourneyFolder {
 public:
  explicit ExplorerJourneyFolder(std::string_view name)
      : path_(std::filesystem::temp_directory_path() /
              ("tovra-" + std::string(name) + "-gui-" + std::to_string(getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_ / "config");
    std::ofstream(path_ / "config" / "user-dirs.dirs")
        << "XDG_DOWNLOAD_DIR=\"" << downloads().string() << "\"\n";
    configured_ = setenv("XDG_CONFIG_HOME", (path_ / "config").c_str(), 1) == 0;
  }
  ExplorerJourneyFolder(const ExplorerJourneyFolder&) = delete;
  ExplorerJourneyFolder& operator=(const ExplorerJourneyFolder&) = delete;
  ~ExplorerJourneyFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path downloads() const { return path_ / "Downloads"; }
  // Whether the user's configuration is in force.
  bool configured() const { return configured_; }

 private:
  std::filesystem::path path_;
  bool configured_ = false;
};

// Whether the file at `path` holds exactly `text`: a download being written holds less.
inline bool file_holds(const std::filesystem::path& path, std::string_view text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string held{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return held == text;
}

// The centre of the enabled button labelled `label` (its accessible label or its text).
inline std::string explorer_button(std::string_view label) {
  return "(() => { const want = " + js_string(label) +
         "; for (const b of document.querySelectorAll('button')) {"
         " if (b.disabled) continue; const name = b.getAttribute('aria-label') ?? b.textContent.trim();"
         " if (name !== want) continue; const r = b.getBoundingClientRect();"
         " if (r.width === 0 || r.height === 0) continue;"
         " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); }"
         " return null; })()";
}

// The centre of the tree row of `path`.
inline std::string explorer_row(std::string_view path) {
  return "(() => { const el = document.querySelector('[role=\"treeitem\"][data-path=' + JSON.stringify(" +
         js_string(path) +
         ") + ']'); if (!el) return null; const r = el.getBoundingClientRect();"
         " return r.width ? Math.round(r.x + 40) + ',' + Math.round(r.y + r.height / 2) : null; })()";
}

// True once the page shows `text` in an element matching `selector`.
inline std::string explorer_shows(std::string_view selector, std::string_view text) {
  return "(() => { for (const el of document.querySelectorAll(" + js_string(selector) +
         ")) if (el.textContent.includes(" + js_string(text) + ")) return true; return null; })()";
}

}  // namespace app::testing
