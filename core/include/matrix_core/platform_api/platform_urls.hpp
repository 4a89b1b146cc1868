// URL and answer helpers of the work platforms' API: the API base a token exchange names, the
// organisation's own origin, request URLs under a base, and the short forms of answers that go
// into log records.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/http/headers.hpp"
#include "base/url/url.hpp"
#include "matrix_core/authed_request/authed_request.hpp"
#include "matrix_core/error/core_error.hpp"

namespace matrix_core::client::platform_facade {

// The trimmed text as an absolute URL with "/" closing its path. Refused (Matrix "invalid
// platform API base URL", with ": {}" and the parser's message when it does not parse): another
// scheme than https, user info, a query or a fragment. Plain http is accepted only for a loopback
// host and only in tests (base::http::set_test_loopback_http), since the platform token travels
// in every request.
CoreResult<base::url::Url> parse_platform_base(std::string_view text);

// The trimmed text as an organisation origin: only "https" without user info, with the path "/"
// and without query or fragment; otherwise nothing.
std::optional<base::url::Url> normalize_tovra_origin(std::string_view text);

// `path` (leading slashes dropped) resolved against `base`, its query replaced by the
// form-encoded pairs in order; with no pairs the URL ends in a bare "?". Fails with
// "build platform API URL: {}" and the parser's message.
std::expected<std::string, std::string> join_platform_url(const base::url::Url& base,
                                                          std::string_view path,
                                                          const QueryPairs& query);

// The text trimmed, cut to its first 512 characters followed by "…" when longer.
std::string response_snippet(std::string_view text);

// The first value of the header when it holds only visible ASCII and tabs, trimmed; absent when
// the name is no valid header name, or the value is missing, empty after trimming or holding
// other characters.
std::optional<std::string> response_header(const base::http::Headers& headers,
                                           std::string_view name);

}  // namespace matrix_core::client::platform_facade

namespace matrix_core::platform_api {

// A value put into a URL path: every byte but ASCII letters, digits, "-", ".", "_", "~" as
// "%XX", so that an identifier stays one segment whatever it holds.
inline std::string path_segment(std::string_view value) {
  return percent_encode(value);
}

}  // namespace matrix_core::platform_api
