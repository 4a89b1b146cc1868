#pragma once
// The user's own folders that commands write into: the application's cache folder
// ("$XDG_CACHE_HOME/<identifier>", or "$HOME/.cache/<identifier>") and the Downloads folder (the
// XDG_DOWNLOAD_DIR of "$XDG_CONFIG_HOME/user-dirs.dirs", or "$HOME/.config/user-dirs.dirs", or
// else "$HOME/Downloads"). Managed as shared state by the setup step, which hands it the
// process's environment.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace app::commands {

struct UserFolders {
  // An unset or empty variable reads as nothing.
  std::function<std::optional<std::string>(const char* name)> getenv;
  std::string identifier;

  // The error texts say why no folder is known.
  std::expected<std::filesystem::path, std::string> cache_dir() const;
  std::expected<std::filesystem::path, std::string> downloads_dir() const;
};

}  // namespace app::commands
