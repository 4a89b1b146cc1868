/*
 * Builds the HTTP requests for offline drafts, passes them to the injected send function and turns
 * the answer into a typed record or an OfflineDraftError returned as a value. Calls that put
 * identifiers into a path check them first, so a bad one costs no request. JSON calls go through
 * one send template that unwraps the answer's envelope; chunk upload has its own path because its
 * body is raw bytes. The coroutines reach the base URL, token and send function through the client
 * object, so the client must outlive the tasks it hands out.
 */
#include "minutes/upload/offline_draft_client.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "minutes/records/minutes_envelopes.hpp"
#include "minutes/service/minutes_session.hpp"
#include "base/json/codec.hpp"
#include "base/json/value.hpp"
#include "base/json/write.hpp"
#include "base/text/text.hpp"

namespace minutes::upload {
namespace {

// Counted in Unicode scalar values rather than bytes, so shortening an answer's body for an error
// message cannot split a character.
constexpr std::size_t kMessageScalars = 240;

// Request id and status stay empty here. In this file only offline_draft_response_error fills
// them, so an error that carries a status came from an HTTP refusal.
OfflineDraftError make_error(std::string code, std::string message, bool retryable = false) {
  return OfflineDraftError{.code = std::move(code),
                           .message = std::move(message),
                           .request_id = std::nullopt,
                           .status = std::nullopt,
                           .retryable = retryable};
}

// Not retryable: the exchange itself took place, but its answer could not be used.
OfflineDraftError unreadable(std::string_view why) {
  return make_error("MINUTES_NATIVE_FAILURE", fmt::format("Minutes offline draft response: {}", why));
}

// The first `count` Unicode scalar values of valid UTF-8 text.
std::string_view first_scalars(std::string_view text, std::size_t count) {
  // Each round takes one lead byte and then its continuation bytes (10xxxxxx). For "aéb" and a
  // count of 2, i goes 0, 1, 3, and the result is the three bytes of "aé". Text shorter than the
  // count comes back whole. The result is a view into the argument, so that text must stay alive
  // while it is used.
  std::size_t i = 0;
  for (std::size_t seen = 0; i < text.size() && seen < count; ++seen) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

// Fallback for answers that name no code of their own. 503 gives INTERNAL_ERROR, while 429 falls
// through to NATIVE_UPLOAD_FAILED even though offline_draft_response_error treats it as retryable
// by default.
std::string_view code_for_status(int status) {
  switch (status) {
    case 400: return "MINUTES_INVALID_ARGUMENT";
    case 401: return "UNAUTHORIZED";
    case 403: return "FORBIDDEN";
    case 404: return "OFFLINE_DRAFT_NOT_FOUND";
    case 409: return "REVISION_CONFLICT";
    default: return status >= 500 && status <= 599 ? "INTERNAL_ERROR" : "NATIVE_UPLOAD_FAILED";
  }
}

// Returns the first bad identifier as an error, or nothing when they can all be used. The methods
// below insert identifiers into paths without escaping them, so this has to run before a path is
// built.
std::optional<OfflineDraftError> check_ids(std::initializer_list<std::string_view> ids) {
  for (std::string_view id : ids) {
    if (!is_minutes_path_segment(id)) {
      // The quoted identifier is cut to a 128 limit and made valid UTF-8, because it may be
      // arbitrarily long or malformed and ends up in a message.
      return OfflineDraftError::invalid_argument(
          fmt::format("Minutes backend URL: invalid offline draft identifier \"{}\"",
                      base::text::to_valid_utf8(base::text::utf8_prefix(id, 128))));
    }
  }
  return std::nullopt;
}

// Lets the methods that are not coroutines themselves return a failed check as a task, the same
// type send gives them.
template <class T>
base::Task<DraftResult<T>> failed(OfflineDraftError e) {
  co_return std::unexpected(std::move(e));
}

// The result includes the surrounding quotes, so the body templates below insert it without adding
// their own.
std::string string_json(std::string_view text) {
  std::string out;
  base::json::write_string(out, text);
  return out;
}

// An oversized answer is reported as an unreadable response and is not retryable, since the server
// did answer. Other transport failures become MINUTES_NETWORK and are marked retryable.
OfflineDraftError transport_error(std::string_view prefix, const base::http::HttpError& e) {
  if (e.kind == base::http::HttpErrorKind::BodyTooLarge) {
    return unreadable(fmt::format("answer larger than {} bytes", kMaxAnswerBytes));
  }
  return make_error("MINUTES_NETWORK", fmt::format("{}: {}", prefix, e.message()), true);
}

// Sets what JSON calls and chunk uploads have in common; the caller adds content type and body
// where there is one.
base::http::Request build(std::string method, std::string url, const std::string& token) {
  base::http::Request request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers.set("authorization", "Bearer " + token);
  // One limit for the whole exchange, the connection included: no shorter one of its own.
  request.timeout = kRequestLimit;
  request.connect_timeout = std::chrono::milliseconds(0);
  request.max_body_size = kMaxAnswerBytes;
  return request;
}

// An answer whose head came and whose body did not: the body reads as empty and the status
// decides. Other failures stay what they are.
std::expected<base::http::Response, base::http::HttpError> body_read_as_empty(
    std::expected<base::http::Response, base::http::HttpError> response) {
  // A status of 0 in the error means that no head arrived, and the failure is then passed on. A
  // 503 cut off in its body becomes a 503 with an empty body, which is reported as a retryable
  // INTERNAL_ERROR instead of MINUTES_NETWORK.
  const bool cut_after_head = !response && response.error().status != 0 &&
                              (response.error().kind == base::http::HttpErrorKind::Timeout ||
                               response.error().kind == base::http::HttpErrorKind::Transport);
  if (!cut_after_head) return response;
  base::http::Response headed;
  headed.status = response.error().status;
  return headed;
}

}  // namespace

OfflineDraftError OfflineDraftError::invalid_argument(std::string message) {
  return make_error("MINUTES_INVALID_ARGUMENT", std::move(message));
}

// Each field is taken from the JSON body if usable and otherwise falls back separately, so a plain
// text or empty body still gives a code and a retry decision. For status 409 and body "busy" the
// result is message "busy", code REVISION_CONFLICT and retryable true.
OfflineDraftError offline_draft_response_error(int status, std::string_view raw_body) {
  const std::string body = base::text::to_valid_utf8(raw_body);
  auto parsed = base::json::parse(body);
  // Null unless the body parsed to a JSON object, which lets the lookups below handle all other
  // bodies alike. It points into parsed, so parsed must stay alive until the fields are copied
  // out.
  const base::json::Value* object = parsed && parsed->as_object() ? &*parsed : nullptr;
  auto string_at = [](const base::json::Value* v, std::string_view key) -> const base::json::String* {
    const base::json::Value* member = v ? v->find(key) : nullptr;
    return member ? member->as_string() : nullptr;
  };

  OfflineDraftError e;
  const auto* message = string_at(object, "message");
  // A missing or blank message is replaced by the start of the trimmed body, which may itself be
  // JSON text.
  if (message && !base::text::is_blank(*message)) {
    e.message = *message;
  } else {
    e.message = std::string(first_scalars(base::text::trim(body), kMessageScalars));
  }
  const base::json::Value* data = object ? object->find("data") : nullptr;
  // The top-level code wins over the one inside data, and the status is consulted last.
  if (const auto* code = string_at(object, "code")) {
    e.code = *code;
  } else if (const auto* inner = data && data->as_object() ? string_at(data, "code") : nullptr) {
    e.code = *inner;
  } else {
    e.code = std::string(code_for_status(status));
  }
  const base::json::Value* retryable = object ? object->find("retryable") : nullptr;
  // This tests whether a boolean is present, not whether it is true, so an explicit false from the
  // server overrides the status rule, even for a 409 or 503.
  if (retryable && retryable->as_bool()) {
    e.retryable = *retryable->as_bool();
  } else {
    e.retryable = status == 409 || status == 429 || (status >= 500 && status <= 599);
  }
  if (const auto* request_id = string_at(object, "requestId")) e.request_id = *request_id;
  // Clamped before narrowing, so an out-of-range status cannot wrap into a different, plausible
  // one.
  e.status = static_cast<std::uint16_t>(std::clamp(status, 0, 0xFFFF));
  return e;
}

// Either sign is enough: the status, or a code containing REVISION_CONFLICT, which also matches a
// longer code with a prefix. The conflict retry in the upload run depends on this test.
bool is_revision_conflict(const OfflineDraftError& e) {
  return e.status == 409 || e.code.find("REVISION_CONFLICT") != std::string::npos;
}

// The HTTP status is dropped here, so code that depends on it, such as the 404 check, has to look
// at the OfflineDraftError before conversion.
MinutesCommandError to_command_error(const OfflineDraftError& e) {
  return MinutesCommandError{e.code, e.message, e.request_id, e.retryable};
}

// Rounds up without adding to size first, so a size near the top of the range cannot overflow. A
// size of 2 * kChunkBytes + 5 gives 3, an exact multiple gives no extra chunk, and 0 gives 0.
std::uint64_t chunk_count(std::uint64_t size) { return size / kChunkBytes + (size % kChunkBytes ? 1 : 0); }

// Returns offset and length of a chunk. Numbers start at 1. For a size of 2 * kChunkBytes + 5,
// chunk 3 starts at 2 * kChunkBytes and is 5 bytes long.
std::pair<std::uint64_t, std::uint64_t> chunk_span(std::uint64_t number, std::uint64_t size) {
  const std::uint64_t offset = (number - 1) * kChunkBytes;
  // Past the end the length is 0; without this check the unsigned subtraction below would wrap.
  if (offset >= size) return {offset, 0};
  return {offset, std::min(kChunkBytes, size - offset)};
}

OfflineDraftClient::OfflineDraftClient(std::string base_url, std::string access_token,
                                       std::optional<std::string> initiator_name, MinutesSend send)
    : base_url_(std::move(base_url)),
      access_token_(std::move(access_token)),
      initiator_name_(std::move(initiator_name)),
      send_(std::move(send)) {}

// A URL that cannot be resolved is reported as an invalid argument, which is not retryable.
DraftResult<std::string> OfflineDraftClient::url(std::string_view path) const {
  auto resolved = minutes_url(base_url_, path);
  if (!resolved) return std::unexpected(OfflineDraftError::invalid_argument(resolved.error().text()));
  return std::move(*resolved);
}

// The arguments are taken by value so that they live in the coroutine frame across the await,
// after the public method that called this has returned.
template <class T>
base::Task<DraftResult<T>> OfflineDraftClient::send(std::string method, std::string path,
                                                    std::optional<std::string> body) const {
  auto target = url(path);
  if (!target) co_return std::unexpected(std::move(target.error()));
  base::http::Request request = build(std::move(method), std::move(*target), access_token_);
  if (body) {
    request.headers.set("content-type", "application/json");
    request.body = std::move(*body);
  }
  auto sending = send_(std::move(request));
  auto response = body_read_as_empty(co_await std::move(sending));
  if (!response) {
    co_return std::unexpected(
        transport_error("Minutes offline draft request failed", response.error()));
  }
  // A refusal is decided by HTTP status before the body is read as an envelope, because error
  // bodies are parsed more leniently.
  if (!response->is_success()) {
    co_return std::unexpected(offline_draft_response_error(response->status, response->body));
  }
  auto envelope =
      base::json::read<minutes::records::Envelope<T>>(base::text::to_valid_utf8(response->body));
  if (!envelope) co_return std::unexpected(unreadable(envelope.error().message));
  // A successful HTTP status is not enough: the envelope must also say SUCCESS and carry data.
  if (envelope->code == "SUCCESS") {
    if (!envelope->data) {
      co_return std::unexpected(
          make_error("MINUTES_NATIVE_FAILURE", "Minutes offline draft response has no data"));
    }
    co_return std::move(*envelope->data);
  }
  // The envelope's own code appears only in the fallback message. The error keeps the fixed code
  // and no status, so is_revision_conflict does not match it.
  co_return std::unexpected(make_error(
      "MINUTES_NATIVE_FAILURE",
      envelope->message ? *envelope->message
                        : fmt::format("Minutes offline draft returned {}", envelope->code)));
}

base::Task<DraftResult<minutes::records::OfflineDraftDto>> OfflineDraftClient::create_draft(
    std::string command_id) const {
  return send<minutes::records::OfflineDraftDto>("POST", "native/v1/offline-drafts",
                                    "{\"commandId\":" + string_json(command_id) + "}");
}

base::Task<DraftResult<minutes::records::OfflineDraftDto>> OfflineDraftClient::get_draft(
    std::string draft_id) const {
  if (auto bad = check_ids({draft_id})) return failed<minutes::records::OfflineDraftDto>(std::move(*bad));
  return send<minutes::records::OfflineDraftDto>("GET", "native/v1/offline-drafts/" + draft_id, std::nullopt);
}

namespace {
// Does no checking itself; its callers run check_ids on both identifiers first.
std::string files_path(std::string_view draft_id, std::string_view file_id) {
  return fmt::format("native/v1/offline-drafts/{}/files/{}", draft_id, file_id);
}
std::string revision_body(std::int64_t revision, std::string_view command_id) {
  return fmt::format("{{\"commandId\":{},\"revision\":{}}}", string_json(command_id), revision);
}
}  // namespace

// Only the draft id is checked, because name and content type travel as escaped JSON strings and
// not in the path.
base::Task<DraftResult<minutes::records::AddOfflineDraftFileDto>> OfflineDraftClient::add_file(
    std::string draft_id, std::int64_t revision, std::string command_id, std::string name,
    std::string content_type) const {
  if (auto bad = check_ids({draft_id})) return failed<minutes::records::AddOfflineDraftFileDto>(std::move(*bad));
  return send<minutes::records::AddOfflineDraftFileDto>(
      "POST", fmt::format("native/v1/offline-drafts/{}/files", draft_id),
      fmt::format("{{\"revision\":{},\"commandId\":{},\"name\":{},\"contentType\":{}}}", revision,
                  string_json(command_id), string_json(name), string_json(content_type)));
}

base::Task<DraftResult<minutes::records::OfflineChunkInventoryDto>> OfflineDraftClient::list_chunks(
    std::string draft_id, std::string file_id) const {
  if (auto bad = check_ids({draft_id, file_id})) {
    return failed<minutes::records::OfflineChunkInventoryDto>(std::move(*bad));
  }
  return send<minutes::records::OfflineChunkInventoryDto>(
      "GET", files_path(draft_id, file_id) + "/upload/chunks", std::nullopt);
}

// A successful answer's body is not looked at, so a success whose body was cut off still counts as
// uploaded. The chunk number in the path starts at 1, as in chunk_span.
base::Task<DraftResult<void>> OfflineDraftClient::upload_chunk(std::string draft_id,
                                                               std::string file_id,
                                                               std::uint64_t number,
                                                               std::string bytes) const {
  if (auto bad = check_ids({draft_id, file_id})) co_return std::unexpected(std::move(*bad));
  auto target = url(fmt::format("{}/upload/chunks/{}", files_path(draft_id, file_id), number));
  if (!target) co_return std::unexpected(std::move(target.error()));
  base::http::Request request = build("POST", std::move(*target), access_token_);
  request.headers.set("content-type", "application/octet-stream");
  // Must come before the move below, after which bytes no longer has a dependable size.
  request.headers.set("x-minutes-content-length", std::to_string(bytes.size()));
  request.body = std::move(bytes);
  auto sending = send_(std::move(request));
  auto response = body_read_as_empty(co_await std::move(sending));
  if (!response) {
    co_return std::unexpected(
        transport_error(fmt::format("upload offline chunk {}", number), response.error()));
  }
  if (!response->is_success()) {
    co_return std::unexpected(offline_draft_response_error(response->status, response->body));
  }
  co_return DraftResult<void>{};
}

base::Task<DraftResult<minutes::records::OfflineFinishChunksDto>> OfflineDraftClient::complete_chunks(
    std::string draft_id, std::string file_id, std::uint64_t part_count,
    std::uint64_t total_bytes) const {
  if (auto bad = check_ids({draft_id, file_id})) {
    return failed<minutes::records::OfflineFinishChunksDto>(std::move(*bad));
  }
  return send<minutes::records::OfflineFinishChunksDto>(
      "POST", files_path(draft_id, file_id) + "/upload/chunks/complete",
      fmt::format("{{\"partCount\":{},\"totalBytes\":{}}}", part_count, total_bytes));
}

base::Task<DraftResult<minutes::records::OfflineDraftDto>> OfflineDraftClient::complete_file(
    std::string draft_id, std::string file_id, std::int64_t revision, std::string command_id,
    std::optional<std::int64_t> duration_ms) const {
  if (auto bad = check_ids({draft_id, file_id})) return failed<minutes::records::OfflineDraftDto>(std::move(*bad));
  std::string body = fmt::format("{{\"revision\":{},\"commandId\":{}", revision, string_json(command_id));
  // An absent duration leaves the key out instead of sending null, which is why the closing brace
  // is added separately.
  if (duration_ms) body += fmt::format(",\"durationMs\":{}", *duration_ms);
  body += '}';
  return send<minutes::records::OfflineDraftDto>("POST", files_path(draft_id, file_id) + "/complete",
                                    std::move(body));
}

base::Task<DraftResult<minutes::records::OfflineRevisionDto>> OfflineDraftClient::retry_analysis(
    std::string draft_id, std::string file_id, std::int64_t revision, std::string command_id) const {
  if (auto bad = check_ids({draft_id, file_id})) return failed<minutes::records::OfflineRevisionDto>(std::move(*bad));
  return send<minutes::records::OfflineRevisionDto>("POST", files_path(draft_id, file_id) + "/retry-analysis",
                                       revision_body(revision, command_id));
}

base::Task<DraftResult<minutes::records::OfflineDeleteFileDto>> OfflineDraftClient::delete_file(
    std::string draft_id, std::string file_id, std::int64_t revision, std::string command_id) const {
  if (auto bad = check_ids({draft_id, file_id})) return failed<minutes::records::OfflineDeleteFileDto>(std::move(*bad));
  return send<minutes::records::OfflineDeleteFileDto>("DELETE", files_path(draft_id, file_id),
                                         revision_body(revision, command_id));
}

// Each pair holds the file id first and the meeting id second. An empty list sends an empty array.
base::Task<DraftResult<minutes::records::OfflineConfirmDto>> OfflineDraftClient::confirm(
    std::string draft_id, std::int64_t revision, std::string command_id,
    std::vector<std::pair<std::string, std::string>> files) const {
  if (auto bad = check_ids({draft_id})) return failed<minutes::records::OfflineConfirmDto>(std::move(*bad));
  // Keys in ascending byte order, as every body the confirmations send.
  std::string body = "{\"commandId\":" + string_json(command_id) + ",\"files\":[";
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i) body += ',';
    body += fmt::format("{{\"fileId\":{},\"meetingId\":{}}}", string_json(files[i].first),
                        string_json(files[i].second));
  }
  // Unlike an absent duration in complete_file, an absent initiator name is sent as an explicit
  // null, so the key is present either way.
  body += fmt::format("],\"initiatorName\":{},\"revision\":{},\"sourceLanguage\":\"fspk\"}}",
                      initiator_name_ ? string_json(*initiator_name_) : std::string("null"),
                      revision);
  return send<minutes::records::OfflineConfirmDto>(
      "POST", fmt::format("native/v1/offline-drafts/{}/confirm", draft_id), std::move(body));
}

}  // namespace minutes::upload
