// A request to one of the homeserver's own service endpoints (the session service, room
// schedules, search, agent settings, ...), sent with the account's Matrix access token. Every
// such request is built here, so that the path rules hold for all of them: a segment that is
// empty, "." or "..", or holds "://" or a backslash (after trimming Unicode white space) refuses
// the whole request; segments, query names and values are percent-encoded byte by byte (only
// A-Z a-z 0-9 "-" "." "_" "~" pass), so an identifier never splits or escapes the path.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/http/request.hpp"
#include "base/json/value.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/error/core_error.hpp"
#include "mxc/api/outgoing.hpp"

namespace mxc {
class Client;
}

namespace matrix_core {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The answer of a request sent through the Matrix client library (a status from 200 to 299): the
// body and the Content-Type header, absent when missing or not made of visible ASCII, spaces and
// tabs.
struct AuthedCustomAnswer {
  std::string body;
  std::optional<std::string> content_type;
};
// The same with the status.
struct AuthedCustomRawAnswer {
  std::uint16_t status = 0;
  std::string body;
  std::optional<std::string> content_type;
};

class AuthedCustomRequest {
 public:
  // Fails with InvalidArgument "invalid custom request path" when a segment breaks the rule
  // above. Segments are kept as given (untrimmed); query pairs are not tested.
  static CoreResult<AuthedCustomRequest> create(std::string method,
                                                std::vector<std::string> segments,
                                                QueryPairs query = {});

  // Only ":pause", ":resume" or ":cancel", byte for byte; else InvalidArgument
  // "invalid custom request action". Replaces an earlier suffix.
  CoreResult<AuthedCustomRequest> with_path_suffix(std::string suffix) &&;
  // Sets the body to the compact JSON text and the content type to "application/json".
  AuthedCustomRequest with_json_body(const base::json::Value& body) &&;
  // Marks a request that only reads, whatever its method (a search sent by POST): asked twice,
  // it answers twice, so it may go again when its connection dies unanswered.
  AuthedCustomRequest as_read_only() &&;

  const std::string& method() const { return method_; }
  const std::vector<std::string>& segments() const { return segments_; }
  const std::optional<std::string>& path_suffix() const { return suffix_; }
  const QueryPairs& query() const { return query_; }
  const std::string& body() const { return body_; }
  const std::optional<std::string>& content_type() const { return content_type_; }
  bool read_only() const { return read_only_; }

  // The road through the Matrix client library (`mxc::api::Api::send_request`), which supplies
  // its homeserver URL and access token, its retries and its token refresh. The body goes out as
  // it is, also when empty. Fails without an access token, and when the token or the content
  // type is no valid header value.
  using Answer = AuthedCustomAnswer;
  std::expected<base::http::Request, mxc::Error> try_into_http_request(
      const mxc::api::OutgoingContext& context) const;
  static AuthedCustomAnswer answer_from(base::http::Response response);

 private:
  AuthedCustomRequest() = default;
  std::string method_;
  std::vector<std::string> segments_;
  std::optional<std::string> suffix_;
  QueryPairs query_;
  std::string body_;
  std::optional<std::string> content_type_;
  bool read_only_ = false;
};

// An AuthedCustomRequest sent through the Matrix client library whose caller also wants the
// answer's status.
struct AuthedCustomRawRequest {
  AuthedCustomRequest request;

  using Answer = AuthedCustomRawAnswer;
  std::expected<base::http::Request, mxc::Error> try_into_http_request(
      const mxc::api::OutgoingContext& context) const {
    return request.try_into_http_request(context);
  }
  static AuthedCustomRawAnswer answer_from(base::http::Response response);
};

// Percent-encodes `text` as described above (a space is "%20", never "+").
std::string percent_encode(std::string_view text);

// The base without its trailing slashes, "/", the encoded segments joined with "/", the suffix
// as it is, and "?" with the encoded pairs when there are any. Never fails.
std::string build_custom_url(std::string_view base, const std::vector<std::string>& segments,
                             const std::optional<std::string>& suffix, const QueryPairs& query);
// The path and query of the request below a base URL ("/a/b?x=1").
std::string custom_request_target(const AuthedCustomRequest& request);

// The request for base::http: "Authorization: Bearer {token}", the content type when set, and
// the body when it is not empty. The answer body is capped at `max_body_size`.
base::http::Request into_http_request_builder(const AuthedCustomRequest& request,
                                              std::string_view base_url,
                                              std::string_view access_token,
                                              std::uint64_t max_body_size);

// An answer of the direct road: any status, the whole body.
struct AuthedResponse {
  std::uint16_t status = 0;
  std::string body;
};

// Whether a header value holds only visible ASCII characters (32 to 126) and tabs: an answer's
// Content-Type is kept only then.
bool is_visible_header_value(std::string_view value);

// Status 401 with a JSON object body whose "errcode" is the string "M_UNKNOWN_TOKEN".
bool is_unknown_token_response(const AuthedResponse& response);

// Why a request sent by `send_with_reauth` has no answer.
struct AuthedSendError {
  enum class Kind : std::uint8_t {
    // The client has no session (or no usable access token).
    NoAccessToken,
    // No answer: connection, TLS or time-out failure.
    Unreachable,
    // The answer's body could not be read whole (over the cap, cut off).
    ReadFailed,
    // Renewing the access token was refused or failed (the homeserver rejected the refresh
    // token, or its answer could not be used).
    RefreshRejected,
    // No answer from the homeserver while the session was checked or renewed.
    RefreshUnreachable,
    // The session check failed otherwise: among others a rejected token and no refresh token
    // to renew it with, or the session gone meanwhile.
    RefreshFailed,
  };
  Kind kind;
  std::string cause;
  // Unreachable because the request's time limit passed.
  bool timed_out = false;
  // RefreshFailed because the session has no refresh token to renew a refused access token with.
  bool no_refresh_token = false;
  // The answer's status when its head had come whole before its body broke off or timed out;
  // 0 otherwise.
  int status = 0;
};

// The failure as an error text: the not-logged-in text without a session, the cause when there
// was no whole answer, "refresh Matrix authentication: {cause}" when the renewal failed.
std::string send_failure_text(const AuthedSendError& failure);

// Sends the request to the client's homeserver with its current access token over the client's
// HTTP pool. An unknown-token 401 leads to one refresh of the Matrix session (skipped when the
// token already changed meanwhile) and one resend with the then current token; the second
// answer is returned whatever it is. `timeout` limits each of the two sends (the HTTP pool's
// default when none).
base::Task<std::expected<AuthedResponse, AuthedSendError>> send_with_reauth(
    std::shared_ptr<mxc::Client> client, AuthedCustomRequest request, std::uint64_t max_body_size,
    std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// `send_with_reauth` for services that answer any 401 when they refuse the token: such an
// answer, whatever its body, leads to one check of the session with the homeserver (which renews it
// when the token is gone) and one resend with the then current token.
base::Task<std::expected<AuthedResponse, AuthedSendError>> send_with_unauthorized_reauth(
    std::shared_ptr<mxc::Client> client, AuthedCustomRequest request, std::uint64_t max_body_size,
    std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// A request body read from its source as it goes out, for files too large to hold in memory.
struct StreamedBody {
  std::string content_type;
  // Opens the body afresh for each send (the resend after a refresh starts from the beginning),
  // awaited before the send (a file is opened on the blocking pool); the error text ends the
  // request before anything is sent.
  std::function<base::Task<std::expected<base::http::BodyStream, std::string>>()> open;
  // Bytes sent and the total, called on the HTTP client's strand as the body goes out.
  std::function<void(std::uint64_t sent, std::uint64_t total)> progress;
};

// `send_with_reauth` with the streamed body in place of the request's own. A body that cannot be
// opened is Unreachable with the opener's text.
base::Task<std::expected<AuthedResponse, AuthedSendError>> send_streamed_with_reauth(
    std::shared_ptr<mxc::Client> client, AuthedCustomRequest request, StreamedBody body,
    std::uint64_t max_body_size, std::optional<std::chrono::milliseconds> timeout = std::nullopt);

}  // namespace matrix_core
