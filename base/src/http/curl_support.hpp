#pragma once
// Small pieces of the HTTP client that need no transfer state: libcurl set-up, request checks,
// keeping secrets out of error texts, and the kind of error a libcurl result code is.

#include <curl/curl.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/http/error.hpp"

namespace base::http::detail {

void init_curl_once();

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The parts of a URL that may carry credentials or tokens: user, password, query, fragment.
std::vector<std::string> url_secrets(const std::string& url);
// `text` with every occurrence of a secret replaced by "***".
std::string scrub(std::string text, const std::vector<std::string>& secrets);

// An HTTP token (method, field name).
bool is_token(std::string_view s);
// A method whose request may reach the server more than once to the same effect.
bool is_idempotent_method(std::string_view method);
// A field value of visible bytes, spaces and tabs: no control byte (CR, LF and NUL among them)
// and no DEL; bytes from 128 up are allowed.
bool is_field_value(std::string_view s);
std::string_view trim(std::string_view s);

// The error kind of a failed transfer and the outermost cause to report.
std::pair<HttpErrorKind, std::string> classify(CURLcode code);

}  // namespace base::http::detail
