/*
 * Decides whether a path names a regular file inside the media store and returns it in resolved
 * form. Each check resolves the file first, then the store's root, and compares the two, so links
 * and dot-dot parts are gone before the comparison. Callers should use the returned path, since it
 * is the one that was checked.
 */
#include "app/commands/files/media_paths.hpp"

#include <algorithm>
#include <system_error>

#include "app/commands/core/app_state.hpp"
#include "base/text/text.hpp"

namespace app::commands {
namespace {

using matrix_core::CoreError;

// `inner` lies strictly below `outer`; both canonical.
bool lies_below(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  // Compares whole path components, not characters: /data/media-old/a is not below /data/media,
  // because media-old differs from media. The root itself is refused too, as nothing of the inner
  // path is left over.
  auto [stop, rest] = std::ranges::mismatch(outer, inner);
  return stop == outer.end() && rest != inner.end();
}

// The file `path` names, resolved; it must be a regular file.
matrix_core::CoreResult<std::filesystem::path> canonical_file(std::string_view path) {
  std::error_code ec;
  // The system sees a path only up to its first NUL, so such a text would name another file.
  if (path.find('\0') != std::string_view::npos)
    ec = std::make_error_code(std::errc::invalid_argument);
  std::filesystem::path file =
      ec ? std::filesystem::path() : std::filesystem::canonical(std::filesystem::path(path), ec);
  if (ec) return std::unexpected(CoreError::invalid_argument("media path: " + ec.message()));
  // canonical has already required the path to exist, so this turns away folders, devices and the
  // like.
  if (!std::filesystem::is_regular_file(file, ec) || ec) {
    return std::unexpected(CoreError::invalid_argument("media path is not a file"));
  }
  return file;
}

matrix_core::CoreResult<std::filesystem::path> inside_media_store(
    std::filesystem::path file, const std::filesystem::path& media_store) {
  std::error_code ec;
  // The root is resolved as well; if it were reached through a link, the already resolved file
  // would not match it.
  std::filesystem::path root = std::filesystem::canonical(media_store, ec);
  if (ec) return std::unexpected(CoreError::storage("media-store root: " + ec.message()));
  if (!lies_below(file, root)) {
    return std::unexpected(CoreError::invalid_argument("media path is outside media-store"));
  }
  return file;
}

}  // namespace

matrix_core::CoreResult<std::filesystem::path> validate_path_in_media_store(
    std::string_view path, const std::filesystem::path& media_store) {
  auto file = canonical_file(path);
  if (!file) return std::unexpected(std::move(file.error()));
  return inside_media_store(std::move(*file), media_store);
}

matrix_core::CoreResult<std::filesystem::path> validate_media_store_path(
    std::string_view path, const matrix_core::MatrixCore& core) {
  auto file = canonical_file(path);
  if (!file) return std::unexpected(std::move(file.error()));
  auto root = core.active_media_store_root();
  if (!root) return std::unexpected(CoreError::storage("active account path is unavailable"));
  return inside_media_store(std::move(*file), *root);
}

// Despite its name this only checks the path and returns it as valid UTF-8 text; nothing is shown
// here. Absent state and a core that is not running give the same message.
shell::Result<std::string> reveal_media_store_file(shell::App& app, std::string_view path) {
  auto state = app.state<AppState>();
  if (!state) return shell::fail("active account path is unavailable");
  auto core = state->running_core();
  if (!core) return shell::fail("active account path is unavailable");
  auto file = validate_media_store_path(path, **core);
  if (!file) return shell::fail(std::string(file.error().text()));
  return base::text::to_valid_utf8(file->string());
}

}  // namespace app::commands
