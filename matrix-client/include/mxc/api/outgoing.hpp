// A request of the caller's own making that the library carries like its own: the caller turns
// it into an HTTP request given the homeserver URL and the session's access token, and reads the
// answer of a 2xx status into its answer type. The library adds its body limit, time-out and
// redirect rules, refreshes an unknown token once and sends the request again with the new one.
#pragma once

#include <concepts>
#include <expected>
#include <optional>
#include <string_view>

#include "base/http/request.hpp"
#include "base/http/response.hpp"
#include "mxc/types/error.hpp"

namespace mxc::api {

// What the library hands a request that turns itself into an HTTP request.
struct OutgoingContext {
  // The homeserver URL as the client was built with it.
  std::string_view base_url;
  // The session's access token; none without a session.
  std::optional<std::string_view> access_token;
};

// An outgoing request: `try_into_http_request` builds the HTTP request (or fails, and nothing is
// sent); `answer_from` reads an answer with a status from 200 to 299.
template <class R>
concept OutgoingRequest = requires(const R& request, const OutgoingContext& context,
                                   base::http::Response response) {
  typename R::Answer;
  {
    request.try_into_http_request(context)
    } -> std::same_as<std::expected<base::http::Request, Error>>;
  { R::answer_from(std::move(response)) } -> std::same_as<typename R::Answer>;
};

// Whether `value` may stand in a header field: no control character other than a tab (bytes 0
// to 8, 10 to 31 and 127 are refused); bytes from 128 up are allowed.
bool is_valid_header_value(std::string_view value);
// The error of a request that needs an access token where the library has none.
Error missing_access_token();
// The error of a header value that cannot be sent.
Error invalid_header_value(std::string_view header);

}  // namespace mxc::api
