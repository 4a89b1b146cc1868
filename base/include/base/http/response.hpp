#pragma once
// A complete HTTP answer.

#include <expected>
#include <string>
#include <string_view>

#include "base/http/error.hpp"
#include "base/http/headers.hpp"

namespace base::http {

struct Response {
  int status = 0;
  Headers headers;  // of the final answer when redirects were followed
  std::string body;
  std::string effective_url;  // the URL of the final answer
  std::string method;

  bool is_success() const { return status >= 200 && status < 300; }

  // The response itself for a 2xx status, else (redirects not followed included) a Status error
  // keeping status, headers and body.
  std::expected<Response, HttpError> error_for_status() &&;
};

// The standard reason phrase of a status ("Not Found" for 404); empty for a code the HTTP status
// registry does not name.
std::string_view reason_phrase(int status);

// The status with its reason phrase ("404 Not Found"), or the number alone when it has none.
std::string status_with_reason(int status);

// "scheme://host[:port]/path" of a URL: safe for logs and error texts, since tokens travel in user
// info and query strings. An unparsable URL gives "<invalid URL>".
std::string redact_url(std::string_view url);

}  // namespace base::http
