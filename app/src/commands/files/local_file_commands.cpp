// Documents on the user's own disk. detect_local_file_app asks the desktop's content-type
// database which application opens a document kind; open_local_file hands a file to the
// desktop's default application, but only a file the application wrote itself (in the active
// account's media store) and never a program, a script or a launcher, whatever the page asks.
#include "app/commands/files/local_file_commands.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <system_error>
#include <vector>

#include "app/commands/core/core_call.hpp"
#include "app/commands/core/user_folders.hpp"
#include "app/commands/files/local_file_contract.hpp"
#include "app/ipc/error_object.hpp"
#include "base/runtime/blocking.hpp"
#include "base/runtime/on_main.hpp"
#include "base/text/text.hpp"

namespace app::commands {
namespace {

using matrix_core::CoreError;
using matrix_core::CoreResult;

// The document kinds the preview shows and offers to open elsewhere; each is looked up by its own
// content type.
constexpr std::array<std::string_view, 4> kDocumentExtensions = {"docx", "xlsx", "xlsm", "pdf"};

// Content types the desktop would run rather than show.
constexpr std::array<const char*, 9> kRunnableTypes = {
    "application/x-executable",   "application/x-sharedlib",  "application/x-shellscript",
    "application/x-desktop",      "application/x-msdownload", "application/x-ms-dos-executable",
    "application/vnd.appimage",   "application/x-perl",       "text/x-python",
};

bool runnable_type(const char* type) {
  return std::any_of(kRunnableTypes.begin(), kRunnableTypes.end(),
                     [type](const char* runnable) { return g_content_type_is_a(type, runnable); });
}

// The content type GIO gives the file by its name and its first bytes.
std::string guessed_type(const std::filesystem::path& path) {
  char head[4096];
  std::ifstream in(path, std::ios::binary);
  in.read(head, sizeof head);
  gboolean uncertain = FALSE;
  gchar* type = g_content_type_guess(path.filename().c_str(),
                                     reinterpret_cast<const guchar*>(head),
                                     static_cast<gsize>(in.gcount()), &uncertain);
  std::string out = type ? type : "";
  g_free(type);
  return out;
}

}  // namespace

std::optional<std::string> default_document_application(std::string_view extension) {
  auto kind = openable_document_extension(extension);
  if (!kind) return std::nullopt;
  std::string name = "document." + *kind;
  gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, nullptr);
  if (!type) return std::nullopt;
  GAppInfo* info = g_content_type_is_unknown(type) ? nullptr
                                                   : g_app_info_get_default_for_type(type, FALSE);
  g_free(type);
  if (!info) return std::nullopt;
  const char* shown = g_app_info_get_name(info);
  std::optional<std::string> out;
  if (shown && *shown) out = base::text::to_valid_utf8(shown);
  g_object_unref(info);
  return out;
}

namespace {

base::Task<ipc::Reply<std::optional<std::string>>> detect_local_file_app(
    std::shared_ptr<ipc::Call>, local_file_contract::ExtensionRequest request) {
  auto looking = base::blocking([extension = std::move(request.extension)] {
    return default_document_application(extension);
  });
  co_return co_await std::move(looking);
}

base::Task<ipc::Reply<void>> open_local_file(std::shared_ptr<ipc::Call> call,
                                             local_file_contract::PathRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // The files the application wrote itself: the account's media, and the temporary copies of
  // workspace files that the explorer and the media preview hand to a desktop application.
  auto root = core->active_media_store_root();
  if (!root) co_return core_failure(root.error());
  std::vector<std::filesystem::path> roots{std::move(*root)};
  if (auto folders = call->app.state<UserFolders>()) {
    if (auto cache = folders->cache_dir()) roots.push_back(*cache / "media-preview");
  }
  auto checking = base::blocking(
      [path = std::move(request.path), roots = std::move(roots)] { return openable_local_file(path, roots); });
  auto file = co_await std::move(checking);
  if (!file) co_return core_failure(file.error());
  shell::App& app = call->app;
  auto opening = base::on_main(app.main_thread(), [&app, target = base::text::to_valid_utf8(
                                                             file->string())] {
    return app.open_path(target);
  });
  auto opened = co_await std::move(opening);
  if (!opened) co_return core_failure(CoreError::other("open local file: " + opened.error().message));
  co_return ipc::Reply<void>();
}

}  // namespace

std::optional<std::string> openable_document_extension(std::string_view extension) {
  std::string_view rest = base::text::trim(extension);
  while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  std::string lower(rest);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (std::find(kDocumentExtensions.begin(), kDocumentExtensions.end(), lower) ==
      kDocumentExtensions.end()) {
    return std::nullopt;
  }
  return lower;
}

CoreResult<std::filesystem::path> openable_local_file(std::string_view path,
                                                      std::span<const std::filesystem::path> roots) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path canonical = fs::canonical(fs::path(std::string(path)), ec);
  if (ec) return std::unexpected(CoreError::invalid_argument("file path: " + ec.message()));
  auto status = fs::status(canonical, ec);
  if (ec || !fs::is_regular_file(status)) {
    return std::unexpected(CoreError::invalid_argument("file path is not a file"));
  }
  auto within = [&canonical](const fs::path& root) {
    std::error_code root_ec;
    fs::path base = fs::canonical(root, root_ec);
    if (root_ec) return false;
    auto [root_end, inside] =
        std::mismatch(base.begin(), base.end(), canonical.begin(), canonical.end());
    return root_end == base.end() && inside != canonical.end();
  };
  if (std::none_of(roots.begin(), roots.end(), within)) {
    return std::unexpected(
        CoreError::invalid_argument("file path is outside the application's files"));
  }
  constexpr auto kExecutable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  if ((status.permissions() & kExecutable) != fs::perms::none ||
      runnable_type(guessed_type(canonical).c_str())) {
    return std::unexpected(CoreError::invalid_argument("file type cannot be opened"));
  }
  return canonical;
}

void register_local_file_commands(ipc::CommandTable& table) {
  table.add(local_file_contract::kDetectLocalFileApp, detect_local_file_app);
  table.add(local_file_contract::kOpenLocalFile, open_local_file);
}

}  // namespace app::commands
