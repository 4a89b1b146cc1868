// Documents on the user's own disk. detect_local_file_app names the installed application that
// opens a document kind; open_local_file hands a file to the desktop's default application, but
// only a file the application wrote itself (in the active account's media store) and never a
// program, a script or a launcher, whatever the page asks.
#include "app/commands/files/local_file_commands.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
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

// An application that opens a document kind, present when its desktop entry is installed (one of
// the ids, looked up in the XDG data folders). Candidates stand in order of preference; the
// macOS-only ones (Word, Pages, Excel, Numbers, Preview) have no Linux build and no row here.
struct DocumentApplication {
  std::string_view name;
  std::array<std::string_view, 2> desktop_ids;
};

constexpr std::array kWordProcessingApplications = {
    DocumentApplication{
        "LibreOffice",
        {"libreoffice-writer.desktop", "org.libreoffice.LibreOffice.writer.desktop"}},
};
constexpr std::array kSpreadsheetApplications = {
    DocumentApplication{"LibreOffice",
                        {"libreoffice-calc.desktop", "org.libreoffice.LibreOffice.calc.desktop"}},
};
constexpr std::array kPdfApplications = {
    DocumentApplication{"Adobe Acrobat", {"acroread.desktop", "AdobeReader.desktop"}},
    DocumentApplication{"LibreOffice",
                        {"libreoffice-draw.desktop", "org.libreoffice.LibreOffice.draw.desktop"}},
};

bool installed(std::string_view desktop_id) {
  GDesktopAppInfo* info = g_desktop_app_info_new(std::string(desktop_id).c_str());
  if (!info) return false;
  g_object_unref(info);
  return true;
}

template <std::size_t N>
std::optional<std::string> first_installed(const std::array<DocumentApplication, N>& candidates) {
  for (const auto& candidate : candidates) {
    if (std::any_of(candidate.desktop_ids.begin(), candidate.desktop_ids.end(), installed)) {
      return std::string(candidate.name);
    }
  }
  return std::nullopt;
}

bool equals_ascii_nocase(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() &&
         std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

// Content types the desktop would run rather than show.
constexpr std::array<const char*, 9> kRunnableTypes = {
    "application/x-executable", "application/x-sharedlib",  "application/x-shellscript",
    "application/x-desktop",    "application/x-msdownload", "application/x-ms-dos-executable",
    "application/vnd.appimage", "application/x-perl",       "text/x-python",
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
  gchar* type = g_content_type_guess(path.filename().c_str(), reinterpret_cast<const guchar*>(head),
                                     static_cast<gsize>(in.gcount()), &uncertain);
  std::string out = type ? type : "";
  g_free(type);
  return out;
}

}  // namespace

std::string_view bare_extension(std::string_view extension) {
  std::string_view rest = base::text::trim(extension);
  while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  return rest;
}

bool is_spreadsheet_extension(std::string_view extension) {
  std::string_view rest = bare_extension(extension);
  return equals_ascii_nocase(rest, "xlsx") || equals_ascii_nocase(rest, "xlsm");
}

std::optional<std::string> document_application(std::string_view extension) {
  std::string_view rest = bare_extension(extension);
  if (equals_ascii_nocase(rest, "docx")) {
    if (auto found = first_installed(kWordProcessingApplications)) return found;
  }
  if (is_spreadsheet_extension(extension)) {
    if (auto found = first_installed(kSpreadsheetApplications)) return found;
  }
  if (equals_ascii_nocase(rest, "pdf")) {
    if (auto found = first_installed(kPdfApplications)) return found;
  }
  return std::nullopt;
}

namespace {

base::Task<ipc::Reply<std::optional<std::string>>> detect_local_file_app(
    std::shared_ptr<ipc::Call>, local_file_contract::ExtensionRequest request) {
  auto looking = base::blocking(
      [extension = std::move(request.extension)] { return document_application(extension); });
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
  auto checking = base::blocking([path = std::move(request.path), roots = std::move(roots)] {
    return openable_local_file(path, roots);
  });
  auto file = co_await std::move(checking);
  if (!file) co_return core_failure(file.error());
  shell::App& app = call->app;
  auto opening = base::on_main(
      app.main_thread(),
      [&app, target = base::text::to_valid_utf8(file->string())] { return app.open_path(target); });
  auto opened = co_await std::move(opening);
  if (!opened)
    co_return core_failure(CoreError::other("open local file: " + opened.error().message));
  co_return ipc::Reply<void>();
}

}  // namespace

CoreResult<std::filesystem::path> openable_local_file(
    std::string_view path, std::span<const std::filesystem::path> roots) {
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
  constexpr auto kExecutable =
      fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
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
