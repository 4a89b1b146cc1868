#pragma once
// The client of the minutes service's offline drafts ("native/v1/offline-drafts"): a draft is a
// server-side batch of audio files that the client creates, fills file by file with a resumable
// chunked upload, has analysed and finally confirms into one meeting per file.
//
// Every answer is bounded before it is read. The client never retries by itself; revision
// conflicts and retryable failures are the callers' decision. Draft and file ids that the service
// hands out are checked before they become path segments.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "minutes/records/minutes_offline_drafts.hpp"
#include "minutes/service/minutes_errors.hpp"
#include "base/http/error.hpp"
#include "base/http/request.hpp"
#include "base/http/response.hpp"
#include "base/runtime/task.hpp"

namespace minutes::upload {

// The failure of one offline draft request.
struct OfflineDraftError {
  std::string code;
  std::string message;
  std::optional<std::string> request_id;
  // The HTTP status of a non-2xx answer; absent for transport, URL and envelope failures.
  std::optional<std::uint16_t> status;
  bool retryable = false;

  static OfflineDraftError invalid_argument(std::string message);
  friend bool operator==(const OfflineDraftError&, const OfflineDraftError&) = default;
};

template <class T>
using DraftResult = std::expected<T, OfflineDraftError>;

// The error of a non-2xx answer, read from its body where it says more than its status.
OfflineDraftError offline_draft_response_error(int status, std::string_view body);
// A 409, or a code that names a revision conflict.
bool is_revision_conflict(const OfflineDraftError& e);
// The minutes commands' form of it: code, message, request id and retryable copied.
MinutesCommandError to_command_error(const OfflineDraftError& e);

// The chunk layout of every uploaded file: 5 MiB chunks numbered from 1, the last one shorter.
inline constexpr std::uint64_t kChunkBytes = 5'242'880;
std::uint64_t chunk_count(std::uint64_t size);
// The byte offset and length of chunk `number` (1-based) of a file of `size` bytes.
std::pair<std::uint64_t, std::uint64_t> chunk_span(std::uint64_t number, std::uint64_t size);

// The largest answer body read from the service.
inline constexpr std::uint64_t kMaxAnswerBytes = 1024 * 1024;
// The whole-request limit of every request.
inline constexpr std::chrono::milliseconds kRequestLimit{120'000};

using MinutesSend = std::function<base::Task<std::expected<base::http::Response, base::http::HttpError>>(
    base::http::Request)>;

class OfflineDraftClient {
 public:
  // `send` delivers one request (send_on_fresh_client in the application).
  OfflineDraftClient(std::string base_url, std::string access_token,
                     std::optional<std::string> initiator_name, MinutesSend send);

  base::Task<DraftResult<minutes::records::OfflineDraftDto>> create_draft(std::string command_id) const;
  base::Task<DraftResult<minutes::records::OfflineDraftDto>> get_draft(std::string draft_id) const;
  base::Task<DraftResult<minutes::records::AddOfflineDraftFileDto>> add_file(std::string draft_id,
                                                                std::int64_t revision,
                                                                std::string command_id,
                                                                std::string name,
                                                                std::string content_type) const;
  base::Task<DraftResult<minutes::records::OfflineChunkInventoryDto>> list_chunks(std::string draft_id,
                                                                     std::string file_id) const;
  // Success only once the service answered 2xx for these bytes.
  base::Task<DraftResult<void>> upload_chunk(std::string draft_id, std::string file_id,
                                             std::uint64_t number, std::string bytes) const;
  base::Task<DraftResult<minutes::records::OfflineFinishChunksDto>> complete_chunks(
      std::string draft_id, std::string file_id, std::uint64_t part_count,
      std::uint64_t total_bytes) const;
  base::Task<DraftResult<minutes::records::OfflineDraftDto>> complete_file(
      std::string draft_id, std::string file_id, std::int64_t revision, std::string command_id,
      std::optional<std::int64_t> duration_ms) const;
  base::Task<DraftResult<minutes::records::OfflineRevisionDto>> retry_analysis(std::string draft_id,
                                                                  std::string file_id,
                                                                  std::int64_t revision,
                                                                  std::string command_id) const;
  base::Task<DraftResult<minutes::records::OfflineDeleteFileDto>> delete_file(std::string draft_id,
                                                                 std::string file_id,
                                                                 std::int64_t revision,
                                                                 std::string command_id) const;
  // `files` pairs each server file id with the meeting id chosen for it.
  base::Task<DraftResult<minutes::records::OfflineConfirmDto>> confirm(
      std::string draft_id, std::int64_t revision, std::string command_id,
      std::vector<std::pair<std::string, std::string>> files) const;

 private:
  template <class T>
  base::Task<DraftResult<T>> send(std::string method, std::string path,
                                  std::optional<std::string> body) const;
  DraftResult<std::string> url(std::string_view path) const;

  std::string base_url_;
  std::string access_token_;
  std::optional<std::string> initiator_name_;
  MinutesSend send_;
};

}  // namespace minutes::upload
