// The bridge explorer's file transfers: one file of a workspace fetched as a preview or as a
// download and answered to the window, as raw bytes or as a JSON object of its bytes and content
// type. The size limit the window gives bounds the transfer itself: a longer answer is not read.
#include <chrono>

#include "app/commands/bridge_explorer_commands.hpp"
#include "app/ipc/error_object.hpp"
#include "base/json/codec.hpp"
#include "base/text/text.hpp"
#include "bridge_explorer_frame.hpp"
#include "matrix_core/bridge_workspace/explorer_answers.hpp"

namespace app::commands {
namespace {

using ipc::Outcome;
using matrix_core::CoreError;
namespace bw = matrix_core::bridge_workspace;

constexpr std::chrono::milliseconds kTransferTimeout{600'000};
// The largest file answered at all, on either route (it is held in memory); the window's own
// limit may be lower.
constexpr std::uint64_t kFileAnswerLimit = 512ull << 20;

CoreError too_large() {
  return CoreError::invalid_argument("PREVIEW_TOO_LARGE");
}

// The file as the window reads it: {"bytes":[...],"contentType":...}, or the bytes themselves.
Outcome file_response(ipc::Call& call, matrix_core::AuthedResponse file, bool binary,
                      std::optional<std::uint64_t> max_bytes) {
  if (max_bytes && file.body.size() > *max_bytes) return core_failure(too_large());
  if (binary) {
    call.bytes_answer = shell::Bytes(file.body.begin(), file.body.end());
    return std::string("null");
  }
  std::string out = R"({"bytes":[)";
  out.reserve(out.size() + file.body.size() * 4 + 64);
  for (std::size_t i = 0; i < file.body.size(); ++i) {
    if (i != 0) out += ',';
    out += std::to_string(static_cast<unsigned char>(file.body[i]));
  }
  out += R"(],"contentType":)";
  if (file.content_type) {
    base::json::write_string(out, base::text::to_valid_utf8(*file.content_type));
  } else {
    out += "null";
  }
  out += '}';
  return out;
}

base::Task<Outcome> fetch_file(std::shared_ptr<ipc::Call> call, std::string endpoint, bool external,
                               std::string label) {
  auto args = bridge_explorer::read_path_call(*call);
  if (!args) co_return std::unexpected(args.error());
  auto binary = call->args.optional<bool>("binary");
  if (!binary) co_return ipc::fail_text(binary.error());
  auto max_bytes = call->args.optional<std::uint64_t>("maxBytes");
  if (!max_bytes) co_return ipc::fail_text(max_bytes.error());
  // One byte past the window's limit is enough to know the file is too long.
  std::uint64_t limit = kFileAnswerLimit;
  if (*max_bytes && **max_bytes < limit) limit = **max_bytes + 1;
  std::optional<CoreError> over;
  if (*max_bytes) over = too_large();
  auto sending = bridge_explorer::read_file(call, std::move(*args),
                                            {.endpoint = std::move(endpoint),
                                             .external = external,
                                             .label = std::move(label),
                                             .max_body = limit,
                                             .timeout = kTransferTimeout,
                                             .over_limit = std::move(over)});
  auto file = co_await std::move(sending);
  if (!file) co_return std::unexpected(file.error());
  co_return file_response(*call, std::move(*file), binary->value_or(false), *max_bytes);
}

base::Task<Outcome> bridge_explorer_preview_file(std::shared_ptr<ipc::Call> call) {
  auto fetching = fetch_file(std::move(call), "preview", false, "bridge workspace preview");
  co_return co_await std::move(fetching);
}

base::Task<Outcome> bridge_explorer_download_file(std::shared_ptr<ipc::Call> call) {
  auto fetching = fetch_file(std::move(call), "download", false, "bridge workspace download");
  co_return co_await std::move(fetching);
}

base::Task<Outcome> bridge_explorer_download_external_file(std::shared_ptr<ipc::Call> call) {
  auto fetching =
      fetch_file(std::move(call), "download", true, "bridge workspace external download");
  co_return co_await std::move(fetching);
}

}  // namespace

void register_bridge_explorer_transfer_commands(ipc::CommandTable& table) {
  table.add_async("bridge_explorer_preview_file", bridge_explorer_preview_file);
  table.add_async("bridge_explorer_download_file", bridge_explorer_download_file);
  table.add_async("bridge_explorer_download_external_file", bridge_explorer_download_external_file);
}

}  // namespace app::commands
