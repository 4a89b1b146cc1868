#include "app/commands/minutes_export_commands.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/crypto/uuid.hpp"
#include "base/fs/fs.hpp"
#include "base/json/write.hpp"
#include "base/runtime/blocking.hpp"
#include "base/text/text.hpp"
#include "minutes_command_context.hpp"

namespace app::commands {
namespace {

namespace fs = std::filesystem;
using ipc::Call;
using ipc::Outcome;
using minutes::MinutesCommandError;

// Writes `content` at `path`: into a temporary file beside it, then moved over it, so that an
// existing file is replaced whole or kept as it was.
std::expected<void, MinutesCommandError> write_export(const fs::path& path, const std::string& content) {
  if (path.empty() || !path.is_absolute() || !path.has_filename()) {
    return std::unexpected(MinutesCommandError::make("MINUTES_NATIVE_FAILURE",
                                                     fmt::format("保存路径无效: {}", path.string())));
  }
  auto uuid = base::crypto::Uuid::generate();
  const std::string suffix = uuid ? uuid->to_string() : std::string("export");
  const fs::path temp = path.parent_path() / fmt::format(".{}.{}.tmp", path.filename().string(), suffix);
  auto failed = [](std::string_view why) {
    return std::unexpected(MinutesCommandError::make("MINUTES_NATIVE_FAILURE", fmt::format("写入文件失败: {}", why)));
  };
  if (auto written = base::fs::write_temp_file(temp, content, 0644, true); !written) {
    return failed(written.error().message);
  }
  if (auto committed = base::fs::commit_temp_file(temp, path); !committed) {
    std::error_code ec;
    fs::remove(temp, ec);
    return failed(committed.error().message);
  }
  return {};
}

// The dialog, then the file; the path answered, or null when the user cancelled.
base::Task<Outcome> save_export(std::shared_ptr<Call> call, std::string title, std::string name,
                                shell::FileFilter filter, std::string content) {
  auto asking = ask_save_path(call->app, call->request.window_label, std::move(title), std::move(name),
                              std::move(filter));
  auto chosen = co_await std::move(asking);
  if (!chosen) co_return std::string("null");
  auto writing = base::blocking([path = fs::path(*chosen), content = std::move(content)] {
    return write_export(path, content);
  });
  auto written = co_await std::move(writing);
  if (!written) co_return rejected(written.error());
  std::string out;
  base::json::write_string(out, base::text::to_valid_utf8(*chosen));
  co_return out;
}

base::Task<Outcome> export_binary(std::shared_ptr<Call> call) {
  auto bytes = call->args.required<std::vector<std::uint8_t>>("bytes");
  if (!bytes) co_return ipc::fail_text(bytes.error());
  auto title = call->args.required<std::string>("dialogTitle");
  if (!title) co_return ipc::fail_text(title.error());
  auto name = call->args.required<std::string>("defaultName");
  if (!name) co_return ipc::fail_text(name.error());
  if (bytes->empty()) co_return rejected(MinutesCommandError::make("MINUTES_INVALID_ARGUMENT", "导出文件内容不能为空"));
  auto saving = save_export(call, std::move(*title), std::move(*name), shell::FileFilter{"PDF", {"*.pdf"}},
                            std::string(bytes->begin(), bytes->end()));
  co_return co_await std::move(saving);
}

base::Task<Outcome> export_text(std::shared_ptr<Call> call) {
  auto title = call->args.required<std::string>("dialogTitle");
  if (!title) co_return ipc::fail_text(title.error());
  auto name = call->args.required<std::string>("defaultName");
  if (!name) co_return ipc::fail_text(name.error());
  auto filter_name = call->args.required<std::string>("filterName");
  if (!filter_name) co_return ipc::fail_text(filter_name.error());
  auto extensions = call->args.required<std::vector<std::string>>("extensions");
  if (!extensions) co_return ipc::fail_text(extensions.error());
  auto content = call->args.required<std::string>("content");
  if (!content) co_return ipc::fail_text(content.error());
  shell::FileFilter filter{std::move(*filter_name), {}};
  for (const std::string& extension : *extensions) filter.patterns.push_back("*." + extension);
  auto saving = save_export(call, std::move(*title), std::move(*name), std::move(filter), std::move(*content));
  co_return co_await std::move(saving);
}

}  // namespace

void register_minutes_export_commands(ipc::CommandTable& table) {
  table.add_async("minutes_export_binary", export_binary);
  table.add_async("minutes_export_text", export_text);
}

}  // namespace app::commands
