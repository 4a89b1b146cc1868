// A local file uploaded into a folder of a bridge workspace: the file's bytes streamed as the
// body of one POST, progress as it goes out, and the bridge's answer read into its record.
#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>

#include "base/json/value.hpp"
#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "base/runtime/time.hpp"
#include "base/runtime/watch.hpp"
#include "matrix_core/authed_request/authed_request.hpp"
#include "matrix_core/client/bridge_facade/workspace_files.hpp"

namespace matrix_core {
namespace {

namespace bw = bridge_workspace;

constexpr std::string_view kLog = "matrix_core::client::bridge_facade";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The progress of one upload as the window sees it: (0, total) when a send starts, then after a
// chunk whenever the percentage grows, 100 ms have passed since the last report, or the last byte
// is read.
class UploadProgressStream {
 public:
  using Report = std::function<void(std::uint64_t uploaded, std::uint64_t total)>;
  UploadProgressStream(Report report, std::uint64_t total)
      : report_(std::move(report)), total_(total) {}

  // A send starts again from the first byte.
  void start() {
    // All counters are reset because the same object serves every send of an upload. After a
    // resend the window sees progress fall back to (0, total) instead of climbing past the total.
    uploaded_ = 0;
    last_percent_ = 0;
    last_report_ = std::chrono::steady_clock::now();
    report_(0, total_);
  }
  // Called with the size of each chunk read from the file, so it measures what was handed to the
  // sender, not what the bridge has received.
  void chunk(std::uint64_t bytes) {
    uploaded_ += bytes;
    // Stays at 100 for an empty file, which also avoids dividing by zero.
    std::uint64_t percent = 100;
    if (total_ != 0) {
      // Saturating: uploaded × 100 cannot overflow past the largest value.
      std::uint64_t scaled = uploaded_ > UINT64_MAX / 100 ? UINT64_MAX : uploaded_ * 100;
      // Whole percent, rounded down. For 1,000,000 bytes, 8,192 read gives 0 and 12,288 gives 1,
      // so the third chunk of 4,096 is the first to report by percentage.
      percent = scaled / total_;
    }
    auto now = std::chrono::steady_clock::now();
    // The time condition keeps large files moving on screen, where one percent may take many
    // chunks.
    if (uploaded_ >= total_ || percent > last_percent_ ||
        now - last_report_ >= std::chrono::milliseconds(100)) {
      report_(uploaded_, total_);
      last_percent_ = percent;
      last_report_ = now;
    }
  }

 private:
  Report report_;
  // The size measured before sending; it is not read again if the file changes.
  std::uint64_t total_;
  std::uint64_t uploaded_ = 0;
  // The percentage at the last report, not at the last chunk, so small steps add up until one is
  // reported.
  std::uint64_t last_percent_ = 0;
  std::chrono::steady_clock::time_point last_report_{};
};

// The largest chunk read from the file at once.
constexpr std::size_t kUploadChunk = 4096;

// The body of one send: the file from its beginning to its end, of no length announced in
// advance. Each chunk read is counted by `progress`.
// The file is opened on the blocking pool.
base::Task<std::expected<base::http::BodyStream, std::string>> open_upload_body(
    std::filesystem::path path, std::shared_ptr<UploadProgressStream> progress) {
  auto opening = base::blocking(
      [path = std::move(path)]() -> std::expected<std::shared_ptr<std::FILE>, std::string> {
        std::shared_ptr<std::FILE> opened(std::fopen(path.c_str(), "rb"), FileCloser{});
        if (!opened) {
          return std::unexpected(fmt::format("open upload file: {}", std::strerror(errno)));
        }
        return opened;
      });
  auto opened = co_await std::move(opening);
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  std::shared_ptr<std::FILE> file = std::move(*opened);
  // Comes after the open has succeeded, so a file that cannot be opened reports no progress.
  progress->start();
  base::http::BodyStream body;
  body.size = std::nullopt;
  // The lambda shares ownership of the file and the progress, so the file stays open while any
  // copy of the body exists. Copies also share one read position, which is why each send needs a
  // newly opened body.
  body.pull = [file, progress](std::span<char> buffer) -> std::expected<std::size_t, std::string> {
    std::size_t want = std::min(buffer.size(), kUploadChunk);
    std::size_t got = std::fread(buffer.data(), 1, want, file.get());
    // A return of 0 tells the sender the body has ended, so ferror is needed to keep a read error
    // from passing as a complete file. The buffer must not be empty, or the body would end early.
    if (got == 0) {
      if (std::ferror(file.get())) return std::unexpected(std::string("read upload file failed"));
      return 0;
    }
    progress->chunk(got);
    return got;
  };
  co_return body;
}

// The opened body, its failure kept in `failure` for the answer.
base::Task<std::expected<base::http::BodyStream, std::string>> remember_open_failure(
    base::Task<std::expected<base::http::BodyStream, std::string>> opening,
    std::shared_ptr<std::optional<std::string>> failure) {
  auto opened = co_await std::move(opening);
  // Copied, not moved, because the same error is still returned to the sender below.
  if (!opened) *failure = opened.error();
  co_return opened;
}

// One minute per started MiB, with a floor of ten minutes. Exactly 10 MiB gives 600,000 ms; one
// byte more rounds up to 11 MiB and gives 660,000 ms. An empty file gets the floor.
std::chrono::milliseconds upload_timeout(std::uint64_t size) {
  constexpr std::uint64_t kMiB = 1ull << 20;
  std::uint64_t started_mib = (size + kMiB - 1) / kMiB;
  return std::max(std::chrono::milliseconds(600'000),
                  std::chrono::milliseconds(60'000 * static_cast<std::int64_t>(started_mib)));
}

// A known code word in the body outranks the status: a 403 carrying "CONFLICT" is a conflict, not
// a permission error. A body that is not a JSON object, or has an unknown code, is judged by
// status alone.
CoreError upload_refusal(const AuthedResponse& answer) {
  auto value = base::json::read<base::json::Value>(answer.body);
  // Points into the parsed value, which must outlive its use.
  const base::json::Value* code = value && value->is_object() ? value->find("code") : nullptr;
  if (code && code->as_string()) {
    const std::string& word = *code->as_string();
    if (word == "CONFLICT") return CoreError(CoreError::Kind::WorkspaceUploadConflict);
    if (word == "TOO_LARGE") return CoreError(CoreError::Kind::WorkspaceUploadTooLarge);
    if (word == "UNSUPPORTED" || word == "WORKSPACE_UPLOAD_UNSUPPORTED") {
      return CoreError(CoreError::Kind::WorkspaceUploadUnsupported);
    }
  }
  if (answer.status == 403) return CoreError(CoreError::Kind::WorkspaceUploadPermissionDenied);
  return CoreError(CoreError::Kind::WorkspaceUploadFailed);
}

// Completes once the upload's cancellation signal is set.
base::Task<void> cancelled(base::watch::Receiver<bool> signal) {
  // Reading also marks the value as seen, so changed() waits for a later change. A signal already
  // set ends the loop at once.
  while (!signal.borrow_and_update()) {
    auto changing = signal.changed();
    // A false result ends the wait too, and the upload then counts as cancelled.
    if (!co_await std::move(changing)) co_return;
  }
}

}  // namespace

// Checks run from client to file to request, and nothing is sent until all three succeed. The send
// then races the cancellation signal, and its outcome is mapped to the upload's own error kinds.
base::Task<CoreResult<bw::BridgeWorkspaceUploadResult>> upload_bridge_workspace_file(
    MatrixCore core, std::string provider, std::string workspace_id, std::string directory_path,
    std::string file_name, std::filesystem::path local_path, bool auto_extract,
    bool strip_first_directory, bw::BridgeWorkspaceRequestContext context,
    base::watch::Receiver<bool> cancelled_signal, UploadProgressCallback report) {
  auto taking = core.active_client();
  auto active = co_await std::move(taking);
  if (!active) co_return std::unexpected(std::move(active.error()));
  // File system calls can block, so they run on the blocking pool. status follows symbolic links,
  // so a link to a regular file is accepted, while a directory is refused.
  auto checking = base::blocking([path = local_path]() -> CoreResult<std::uint64_t> {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    if (ec)
      return std::unexpected(CoreError::storage("read upload file metadata: " + ec.message()));
    if (!std::filesystem::is_regular_file(status)) {
      return std::unexpected(CoreError::invalid_argument("upload source is not a regular file"));
    }
    auto size = std::filesystem::file_size(path, ec);
    if (ec)
      return std::unexpected(CoreError::storage("read upload file metadata: " + ec.message()));
    return static_cast<std::uint64_t>(size);
  });
  auto size = co_await std::move(checking);
  if (!size) co_return std::unexpected(std::move(size.error()));

  auto built = bw::requests::bridge_workspace_upload_request_with_context(
      provider, workspace_id, directory_path, file_name, auto_extract, strip_first_directory,
      context);
  if (!built) co_return std::unexpected(std::move(built.error()));

  // Created once and shared with the opener, so a repeated send restarts the same progress.
  auto progress = std::make_shared<UploadProgressStream>(std::move(report), *size);
  // A file that cannot be opened for a send is a storage failure, not a failed send.
  auto open_failure = std::make_shared<std::optional<std::string>>();
  StreamedBody body{.content_type = "application/octet-stream",
                    .open =
                        [path = local_path, progress, open_failure] {
                          // Opens the file anew on each call, so a send repeated after
                          // reauthentication starts from the first byte.
                          return remember_open_failure(open_upload_body(path, progress),
                                                       open_failure);
                        },
                    .progress = nullptr};
  const auto timeout = upload_timeout(*size);
  auto sending = send_streamed_with_reauth(active->client, std::move(*built), std::move(body),
                                           bw::kUploadAnswerLimit, timeout);
  // The first to finish decides: index 0 is the send's outcome, index 1 the cancellation.
  auto racing = base::race(std::move(sending), cancelled(std::move(cancelled_signal)));
  auto raced = co_await std::move(racing);
  if (raced.index() == 1) {
    co_return std::unexpected(CoreError(CoreError::Kind::WorkspaceUploadCancelled));
  }
  auto answered = std::move(std::get<0>(raced));
  if (!answered) {
    using Kind = AuthedSendError::Kind;
    switch (answered.error().kind) {
      case Kind::NoAccessToken:
        co_return std::unexpected(CoreError::not_logged_in());
      // All three refresh failures give the same message prefix, and only the cause differs.
      case Kind::RefreshRejected:
      case Kind::RefreshUnreachable:
      case Kind::RefreshFailed:
        co_return std::unexpected(
            CoreError::matrix("refresh Matrix authentication: " + answered.error().cause));
      case Kind::ReadFailed:
        base::log::warn(kLog, "failed to read workspace upload response",
                        {{"error", answered.error().cause}, {"upload_bytes", *size}});
        co_return std::unexpected(CoreError(CoreError::Kind::WorkspaceUploadFailed));
      case Kind::Unreachable:
        // Must come before the status test: a body that never opened also arrives as Unreachable,
        // and would otherwise be logged as a failed request.
        if (*open_failure) co_return std::unexpected(CoreError::storage(**open_failure));
        // The answer's head had come: what failed is reading its body.
        if (answered.error().status != 0) {
          base::log::warn(kLog, "failed to read workspace upload response",
                          {{"error", answered.error().cause}, {"upload_bytes", *size}});
          co_return std::unexpected(CoreError(CoreError::Kind::WorkspaceUploadFailed));
        }
        base::log::warn(kLog, "workspace upload request failed",
                        {{"error", answered.error().cause},
                         {"upload_bytes", *size},
                         {"timeout_secs",
                          static_cast<std::uint64_t>(
                              std::chrono::duration_cast<std::chrono::seconds>(timeout).count())}});
        co_return std::unexpected(CoreError(CoreError::Kind::WorkspaceUploadFailed));
    }
    co_return std::unexpected(CoreError(CoreError::Kind::WorkspaceUploadFailed));
  }
  // Only 200 to 299 is success; a redirect status is treated as a refusal as well.
  if (answered->status < 200 || answered->status > 299) {
    co_return std::unexpected(upload_refusal(*answered));
  }
  auto result = bw::parse_bridge_workspace_upload(answered->body);
  // The bridge has already answered with success here, so the file may be in the workspace even
  // though the caller is told the upload failed.
  if (!result) co_return std::unexpected(CoreError(CoreError::Kind::WorkspaceUploadFailed));
  co_return std::move(*result);
}

}  // namespace matrix_core
