/*
 * Works out the cache and downloads folders from environment variables read through the getenv
 * callback, without checking that the resulting folders exist. Variables pass through
 * absolute_var(), so a relative value counts as unset and the next fallback is tried.
 * downloads_dir() prefers the folder named in user-dirs.dirs and falls back to Downloads under
 * HOME.
 */
#include "app/commands/core/user_folders.hpp"

#include <fstream>

namespace app::commands {
namespace {

std::optional<std::filesystem::path> absolute_var(const UserFolders& folders, const char* name) {
  if (!folders.getenv) return std::nullopt;
  auto value = folders.getenv(name);
  if (!value || !std::filesystem::path(*value).is_absolute()) return std::nullopt;
  return std::filesystem::path(*value);
}

// XDG_DOWNLOAD_DIR of a user-dirs.dirs file: "$HOME/..." or an absolute path, in double quotes.
std::optional<std::filesystem::path> configured_downloads(const std::filesystem::path& file,
                                                          const std::optional<std::filesystem::path>& home) {
  std::ifstream in(file);
  std::string line;
  std::optional<std::filesystem::path> found;
  while (std::getline(in, line)) {
    constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=\"";
    if (!line.starts_with(kKey) || line.size() < kKey.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(kKey.size(), line.size() - kKey.size() - 1);
    if (value.starts_with("$HOME/") || value == "$HOME") {
      if (!home) continue;
      // substr(5) drops "$HOME" but keeps the slash: with home /home/u, "$HOME/Files" becomes
      // /home/u/Files.
      value = home->string() + value.substr(5);
    }
    std::filesystem::path path(value);
    // A later valid line replaces an earlier one; a relative path leaves the earlier result in
    // place.
    if (path.is_absolute()) found = path.lexically_normal();
  }
  return found;
}

}  // namespace

std::expected<std::filesystem::path, std::string> UserFolders::cache_dir() const {
  // The identifier is appended as a single path component. With a leading slash, operator/ would
  // discard the cache root altogether.
  if (identifier.empty() || identifier.find('/') != std::string::npos) {
    return std::unexpected(std::string("invalid application identifier"));
  }
  if (auto xdg = absolute_var(*this, "XDG_CACHE_HOME")) return *xdg / identifier;
  if (auto home = absolute_var(*this, "HOME")) return *home / ".cache" / identifier;
  return std::unexpected(std::string("neither XDG_CACHE_HOME nor HOME is an absolute path"));
}

std::expected<std::filesystem::path, std::string> UserFolders::downloads_dir() const {
  auto home = absolute_var(*this, "HOME");
  std::optional<std::filesystem::path> config = absolute_var(*this, "XDG_CONFIG_HOME");
  if (!config && home) config = *home / ".config";
  if (config) {
    if (auto configured = configured_downloads(*config / "user-dirs.dirs", home)) return *configured;
  }
  if (home) return *home / "Downloads";
  return std::unexpected(std::string("no Downloads folder is known (HOME is not set)"));
}

}  // namespace app::commands
