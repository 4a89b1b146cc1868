#pragma once
// "asset://localhost/<percent-encoded absolute path>": a local file the pages may load (avatars,
// media and minutes audio), served only when it lies inside the asset scope of the application's
// local data folder.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/runtime/runtime.hpp"
#include "shell/api/scheme.hpp"

namespace app {

inline constexpr std::string_view kAssetScheme = "asset";
// The largest file the scheme answers; a bigger one is refused with 413.
inline constexpr std::uintmax_t kMaxAssetBytes = 512ull * 1024 * 1024;

// Whether `relative` (a path below the local data folder, without "." or "..") matches one of the
// scope's patterns ("$APPLOCALDATA/<segments>", where "**" stands for any number of segments and
// "*" for one).
bool in_asset_scope(const std::filesystem::path& relative, const std::vector<std::string>& scope);

// The file a request path names, resolved (links followed), when it is a regular file inside the
// scope; nothing otherwise.
std::optional<std::filesystem::path> asset_scope_file(std::string_view request_path,
                                                      const std::filesystem::path& data_dir,
                                                      const std::vector<std::string>& scope);

// The answer to one request: the file with its MIME type (honouring Range), else 404, 405 or 413.
shell::SchemeResponse asset_response(const shell::SchemeRequest& request,
                                     const std::filesystem::path& data_dir,
                                     const std::vector<std::string>& scope);

// Answered on the runtime's blocking pool.
shell::SchemeHandler asset_scheme_handler(std::shared_ptr<base::Runtime> runtime,
                                          std::filesystem::path data_dir,
                                          std::vector<std::string> scope);

}  // namespace app
