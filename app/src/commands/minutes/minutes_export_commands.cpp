/*
 * Saves content handed over by the page, PDF bytes or text, to a file the user picks. Both
 * commands prepare a file filter and pass through save_export, which awaits the dialog, then
 * writes on a blocking task and answers the path. Cancelling is a success with a null path, while
 * a failed write is an error. The file is built under a temporary name first, so the target path
 * changes only at the final commit.
 */
#include "app/commands/minutes/minutes_export_commands.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/commands/minutes/minutes_command_context.hpp"
#include "app/commands/minutes/minutes_export_contract.hpp"
#include "base/crypto/uuid.hpp"
#include "base/fs/fs.hpp"
#include "base/runtime/blocking.hpp"
#include "base/text/text.hpp"

namespace app::commands {
namespace {

namespace fs = std::filesystem;
using ipc::Call;
namespace ec = minutes_export_contract;
using minutes::MinutesCommandError;

// The export's failures, the same in every interface language; the last two with the reason for
// "{}".
constexpr std::string_view kEmptyExport = "导出文件内容不能为空";
constexpr std::string_view kInvalidPath = "保存路径无效: {}";
constexpr std::string_view kWriteFailed = "写入文件失败: {}";

// Writes `content` at `path`: into a temporary file beside it, then moved over it, so that an
// existing file is replaced whole or kept as it was.
std::expected<void, MinutesCommandError> write_export(const fs::path& path,
                                                      const std::string& content) {
  // A relative path would depend on the working directory, and a path such as "/tmp/" is absolute
  // but names no file; both are refused before anything is written.
  if (path.empty() || !path.is_absolute() || !path.has_filename()) {
    return std::unexpected(MinutesCommandError::make(
        "MINUTES_NATIVE_FAILURE", fmt::format(fmt::runtime(kInvalidPath), path.string())));
  }
  auto uuid = base::crypto::Uuid::generate();
  // The fixed word takes the place of the UUID when none can be generated, so that this alone does
  // not stop the export.
  const std::string suffix = uuid ? uuid->to_string() : std::string("export");
  // Sharing the target's folder keeps the move inside one directory. For "/a/notes.pdf" the name
  // is "/a/.notes.pdf.", then the suffix, then ".tmp".
  const fs::path temp = path.parent_path() / fmt::format(".{}.{}.tmp", path.filename().string(), suffix);
  auto failed = [](std::string_view why) {
    return std::unexpected(MinutesCommandError::make(
        "MINUTES_NATIVE_FAILURE", fmt::format(fmt::runtime(kWriteFailed), why)));
  };
  if (auto written = base::fs::write_temp_file(temp, content, 0644, true); !written) {
    return failed(written.error().message);
  }
  if (auto committed = base::fs::commit_temp_file(temp, path); !committed) {
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing, so the commit's own error is
    // the one reported.
    fs::remove(temp, ec);
    return failed(committed.error().message);
  }
  return {};
}

// The dialog, then the file; the path answered, or null when the user cancelled.
using SavedPath = ipc::Reply<std::optional<std::string>>;

base::Task<SavedPath> save_export(std::shared_ptr<Call> call, std::string title, std::string name,
                                shell::FileFilter filter, std::string content) {
  auto asking = ask_save_path(call->app, call->request.window_label, std::move(title), std::move(name),
                              std::move(filter));
  auto chosen = co_await std::move(asking);
  if (!chosen) co_return std::nullopt;
  // The lambda owns its path and content, so the write does not depend on this coroutine's
  // variables; chosen is copied because it is still needed for the answer.
  auto writing = base::blocking([path = fs::path(*chosen), content = std::move(content)] {
    return write_export(path, content);
  });
  auto written = co_await std::move(writing);
  if (!written) co_return rejected(written.error());
  // The answer travels as JSON text, which must be valid UTF-8, whereas a file name may hold other
  // bytes. The file itself was written under the unconverted path.
  co_return std::optional(base::text::to_valid_utf8(*chosen));
}

base::Task<SavedPath> export_binary(std::shared_ptr<Call> call, ec::ExportBinaryRequest given) {
  // Checked before the dialog opens, so the user is not asked for a place to save nothing. The
  // text export has no such check and can write an empty file.
  if (given.bytes.empty()) {
    co_return rejected(MinutesCommandError::make("MINUTES_INVALID_ARGUMENT", std::string(kEmptyExport)));
  }
  auto saving = save_export(call, std::move(given.dialog_title), std::move(given.default_name),
                            shell::FileFilter{"PDF", {"*.pdf"}}, std::string(given.bytes.begin(), given.bytes.end()));
  co_return co_await std::move(saving);
}

base::Task<SavedPath> export_text(std::shared_ptr<Call> call, ec::ExportTextRequest given) {
  shell::FileFilter filter{std::move(given.filter_name), {}};
  // Extensions are expected without a dot: "md" becomes "*.md". An empty list leaves the filter
  // without patterns.
  for (const std::string& extension : given.extensions) filter.patterns.push_back("*." + extension);
  auto saving = save_export(call, std::move(given.dialog_title), std::move(given.default_name), std::move(filter),
                            std::move(given.content));
  co_return co_await std::move(saving);
}

}  // namespace

void register_minutes_export_commands(ipc::CommandTable& table) {
  table.add(ec::kExportBinary, export_binary);
  table.add(ec::kExportText, export_text);
}

}  // namespace app::commands

template struct base::json::Record<app::commands::minutes_export_contract::ExportBinaryRequest>;
template struct base::json::Record<app::commands::minutes_export_contract::ExportTextRequest>;
template struct base::json::Record<app::commands::minutes_export_contract::DownloadMeetingAudioRequest>;
template struct base::json::Record<app::commands::minutes_export_contract::PrepareMeetingAudioRequest>;
template struct base::json::Record<app::commands::minutes_export_contract::MeetingAudioPlayback>;
