/*
 * Builds custom requests from checked path segments, query pairs and an optional JSON body, then
 * turns them into HTTP requests carrying a bearer token. A request starts in create, passes
 * through the rvalue-qualified steps that each consume it and hand it on, and ends in one of two
 * converters that share build_custom_url. One converter takes the token as given; the other can
 * fail on a missing token or an unusable header value. The remaining functions read answers: their
 * content type, and whether a 401 means the token is unknown.
 */
#include "matrix_core/authed_request/authed_request.hpp"

#include "base/json/codec.hpp"
#include "base/text/text.hpp"

namespace matrix_core {
namespace {

// The tests run on the trimmed text, so " .. " is refused just like "..". The segment itself is
// stored untrimmed by create. A plain slash is allowed, because percent_encode later turns it into
// %2F and the segment stays one segment.
bool is_acceptable_segment(std::string_view segment) {
  std::string_view t = base::text::trim(segment);
  return !t.empty() && t != "." && t != ".." && t.find("://") == std::string_view::npos &&
         t.find('\\') == std::string_view::npos;
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

// One bad segment fails the whole request, while an empty list passes and yields the path "/". The
// query is not checked here; its keys and values are encoded when the URL is built.
CoreResult<AuthedCustomRequest> AuthedCustomRequest::create(std::string method,
                                                            std::vector<std::string> segments,
                                                            QueryPairs query) {
  for (const auto& segment : segments) {
    if (!is_acceptable_segment(segment)) {
      return std::unexpected(CoreError::invalid_argument("invalid custom request path"));
    }
  }
  AuthedCustomRequest r;
  r.method_ = std::move(method);
  r.segments_ = std::move(segments);
  r.query_ = std::move(query);
  return r;
}

// The suffix goes into the URL unencoded, so this fixed list is what keeps other text out of the
// path. The match is exact, including the colon. On an error the request is not handed back.
CoreResult<AuthedCustomRequest> AuthedCustomRequest::with_path_suffix(std::string suffix) && {
  if (suffix != ":pause" && suffix != ":resume" && suffix != ":cancel") {
    return std::unexpected(CoreError::invalid_argument("invalid custom request action"));
  }
  suffix_ = std::move(suffix);
  return std::move(*this);
}

AuthedCustomRequest AuthedCustomRequest::with_json_body(const base::json::Value& body) && {
  body_ = body.to_string();
  content_type_ = "application/json";
  return std::move(*this);
}

AuthedCustomRequest AuthedCustomRequest::as_read_only() && {
  read_only_ = true;
  return std::move(*this);
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Unsigned, because a byte above 0x7F in a signed char would shift to a negative index into
    // kHex. Encoding works byte by byte: "é" in UTF-8 is C3 A9 and becomes %C3%A9.
    auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

// Segments {"a", "b c"}, suffix ":pause" and query {"k", "1&2"} on an empty base give
// "/a/b%20c:pause?k=1%262". Trailing slashes of the base are dropped first, so the joining slash
// is not doubled.
std::string build_custom_url(std::string_view base, const std::vector<std::string>& segments,
                             const std::optional<std::string>& suffix, const QueryPairs& query) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string url(base);
  url += '/';
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) url += '/';
    url += percent_encode(segments[i]);
  }
  // Appended as it is: percent_encode would turn its colon into %3A.
  if (suffix) url += *suffix;
  for (std::size_t i = 0; i < query.size(); ++i) {
    url += i == 0 ? '?' : '&';
    url += percent_encode(query[i].first);
    url += '=';
    url += percent_encode(query[i].second);
  }
  return url;
}

std::string custom_request_target(const AuthedCustomRequest& request) {
  return build_custom_url("", request.segments(), request.path_suffix(), request.query());
}

base::http::Request into_http_request_builder(const AuthedCustomRequest& request,
                                              std::string_view base_url,
                                              std::string_view access_token,
                                              std::uint64_t max_body_size) {
  base::http::Request out;
  out.method = request.method();
  out.url = build_custom_url(base_url, request.segments(), request.path_suffix(), request.query());
  out.headers.set("Authorization", "Bearer " + std::string(access_token));
  if (request.content_type()) out.headers.set("Content-Type", *request.content_type());
  if (!request.body().empty()) out.body = request.body();
  out.max_body_size = max_body_size;
  // Set only for read-only requests; otherwise the field keeps its default.
  if (request.read_only()) out.idempotent = true;
  return out;
}

std::expected<base::http::Request, mxc::Error> AuthedCustomRequest::try_into_http_request(
    const mxc::api::OutgoingContext& context) const {
  base::http::Request out;
  out.method = method_;
  out.url = build_custom_url(context.base_url, segments_, suffix_, query_);
  out.body = body_;
  // Without a token no request is produced at all, rather than one lacking the Authorization
  // header.
  if (!context.access_token) return std::unexpected(mxc::api::missing_access_token());
  std::string authorization = "Bearer " + std::string(*context.access_token);
  if (!mxc::api::is_valid_header_value(authorization)) {
    return std::unexpected(mxc::api::invalid_header_value("Authorization"));
  }
  out.headers.set("Authorization", std::move(authorization));
  if (content_type_) {
    if (!mxc::api::is_valid_header_value(*content_type_)) {
      return std::unexpected(mxc::api::invalid_header_value("Content-Type"));
    }
    out.headers.set("Content-Type", *content_type_);
  }
  if (read_only_) out.idempotent = true;
  return out;
}

namespace {

// A missing or unprintable content type becomes nullopt and does not fail the answer, so the body
// still reaches the caller.
std::optional<std::string> answer_content_type(const base::http::Response& response) {
  auto value = response.headers.get("Content-Type");
  if (!value || !is_visible_header_value(*value)) return std::nullopt;
  return std::string(*value);
}

}  // namespace

AuthedCustomAnswer AuthedCustomRequest::answer_from(base::http::Response response) {
  auto content_type = answer_content_type(response);
  return AuthedCustomAnswer{.body = std::move(response.body),
                            .content_type = std::move(content_type)};
}

AuthedCustomRawAnswer AuthedCustomRawRequest::answer_from(base::http::Response response) {
  auto content_type = answer_content_type(response);
  return AuthedCustomRawAnswer{.status = static_cast<std::uint16_t>(response.status),
                               .body = std::move(response.body),
                               .content_type = std::move(content_type)};
}

// Accepts tab and 0x20 to 0x7E. Line breaks, DEL and non-ASCII bytes fail; an empty value passes.
bool is_visible_header_value(std::string_view value) {
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

// All of it must hold: status 401, a body that reads as a JSON object, and a string errcode equal
// to M_UNKNOWN_TOKEN. A 401 with an HTML or empty body therefore gives false, and send_reauth does
// not refresh under its UnknownToken rule.
bool is_unknown_token_response(const AuthedResponse& response) {
  if (response.status != 401) return false;
  auto value = base::json::read<base::json::Value>(response.body);
  if (!value || !value->is_object()) return false;
  const base::json::Value* code = value->find("errcode");
  return code && code->as_string() && *code->as_string() == "M_UNKNOWN_TOKEN";
}

}  // namespace matrix_core
