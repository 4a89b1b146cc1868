/*
 * Serves the commands that read a stored media file as text or bytes, or show it in the file
 * manager. Each command first passes the requested path through validate_media_store_path and from
 * then on uses only the resolved path it returns. The two preview readers share read_up_to and ask
 * it for one byte more than they allow, so that an oversized file is noticed without being read
 * whole.
 */
#include "app/commands/files/media_file_commands.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "app/commands/core/core_call.hpp"
#include "app/commands/files/local_file_contract.hpp"
#include "app/commands/files/media_paths.hpp"
#include "app/ipc/error_object.hpp"
#include "base/runtime/blocking.hpp"
#include "base/runtime/on_main.hpp"
#include "base/text/text.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using matrix_core::CoreError;

// unique_ptr skips the deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Up to `limit` bytes of the open file; the error text is errno's.
template <class Buffer>
std::expected<Buffer, std::string> read_up_to(std::FILE* f, std::uint64_t limit) {
  Buffer out;
  char chunk[64 * 1024];
  // With a limit of 100000 the first pass asks for 65536 bytes and the second for the remaining
  // 34464. The loop ends at the limit or at a short read.
  while (out.size() < limit) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, limit - out.size()));
    const std::size_t got = std::fread(chunk, 1, want, f);
    out.insert(out.end(), chunk, chunk + got);
    // fread comes back short both at the end of the file and on an error, and only ferror tells
    // them apart. The bytes read before an error are dropped.
    if (got < want) {
      if (std::ferror(f)) return std::unexpected(std::string(std::strerror(errno)));
      break;
    }
  }
  return out;
}

base::Task<ipc::Reply<std::string>> media_read_text_file(std::shared_ptr<Call> call,
                                                        local_file_contract::PathRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto file = validate_media_store_path(request.path, *core);
  if (!file) co_return core_failure(file.error());
  auto text = read_text_preview(*file);
  if (!text) co_return core_failure(text.error());
  co_return std::move(*text);
}

base::Task<ipc::Reply<ipc::BytesAnswer>> media_read_file_bytes(
    std::shared_ptr<Call> call, local_file_contract::FileBytesRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto file = validate_media_store_path(request.path, *core);
  if (!file) co_return core_failure(file.error());
  // A large file is read on the blocking pool, not on a worker of the runtime.
  auto reading = base::blocking([file = std::move(*file), limit = request.max_bytes] {
    return read_binary_preview(file, limit);
  });
  auto bytes = co_await std::move(reading);
  if (!bytes) co_return core_failure(bytes.error());
  // The bytes travel on the call itself; the returned BytesAnswer carries no data, so this
  // assignment has to come before the return.
  call->bytes_answer = std::move(*bytes);
  co_return ipc::BytesAnswer{};
}

base::Task<ipc::Reply<void>> media_reveal_in_folder(std::shared_ptr<Call> call,
                                                    local_file_contract::PathRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto file = validate_media_store_path(request.path, *core);
  if (!file) co_return core_failure(file.error());
  // The file manager is asked from the GTK loop; this command runs on a worker.
  shell::App& app = call->app;
  // The path is converted to valid UTF-8 and moved into the lambda, while the app is captured by
  // reference.
  auto reveal = base::on_main(app.main_thread(), [&app, shown_path = base::text::to_valid_utf8(
                                                               file->string())] {
    return app.reveal_in_folder(shown_path);
  });
  if (auto shown = co_await std::move(reveal); !shown) {
    co_return core_failure(CoreError::other("reveal media file: " + shown.error().message));
  }
  co_return ipc::Reply<void>();
}

}  // namespace

matrix_core::CoreResult<std::string> read_text_preview(const std::filesystem::path& path) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f)
    return std::unexpected(
        CoreError::storage(fmt::format("open text preview: {}", std::strerror(errno))));
  // The extra byte separates a file of exactly kMaxTextPreviewBytes, which is accepted, from a
  // longer one, which is refused below.
  auto text = read_up_to<std::string>(f.get(), kMaxTextPreviewBytes + 1);
  if (!text) return std::unexpected(CoreError::storage("read text preview: " + text.error()));
  if (text->size() > kMaxTextPreviewBytes) {
    return std::unexpected(CoreError::invalid_argument(
        fmt::format("text preview exceeds {} bytes", kMaxTextPreviewBytes)));
  }
  // The size check comes first, so text cut off in the middle of a character is reported as too
  // large and not as bad UTF-8.
  if (!base::text::is_valid_utf8(*text)) {
    return std::unexpected(CoreError::invalid_argument("text preview requires UTF-8"));
  }
  return std::move(*text);
}

matrix_core::CoreResult<shell::Bytes> read_binary_preview(const std::filesystem::path& path,
                                                          std::optional<std::uint64_t> max_bytes) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f)
    return std::unexpected(
        CoreError::storage(fmt::format("open media file: {}", std::strerror(errno))));
  constexpr std::uint64_t kWhole = std::numeric_limits<std::uint64_t>::max();
  // No maximum means the whole file. The largest 64-bit value is treated the same way, because
  // adding one would wrap to 0 and read nothing. A maximum of 10 gives a limit of 11: a 10-byte
  // file passes, and an 11-byte one is refused below.
  const std::uint64_t limit = !max_bytes || *max_bytes == kWhole ? kWhole : *max_bytes + 1;
  auto bytes = read_up_to<shell::Bytes>(f.get(), limit);
  if (!bytes) return std::unexpected(CoreError::storage("read media file: " + bytes.error()));
  if (max_bytes && bytes->size() > *max_bytes) {
    return std::unexpected(CoreError::invalid_argument("PREVIEW_TOO_LARGE"));
  }
  return std::move(*bytes);
}

void register_media_file_commands(ipc::CommandTable& table) {
  table.add(local_file_contract::kReadTextFile, media_read_text_file);
  table.add(local_file_contract::kReadFileBytes, media_read_file_bytes);
  table.add(local_file_contract::kRevealInFolder, media_reveal_in_folder);
}

}  // namespace app::commands
