#pragma once
// The error of an HTTP exchange: a kind that callers branch on, "what failed: cause" for people,
// and for an error status the answer itself. Texts never hold a URL's user info, query or fragment.

#include <string>
#include <string_view>
#include <vector>

#include "base/http/headers.hpp"

namespace base::http {

enum class HttpErrorKind {
  Timeout,         // the total or the connect time-out passed
  Connect,         // refused, name not resolved, unreachable
  Tls,             // handshake or certificate check failed
  Transport,       // anything else between the two ends: reset, dropped, malformed answer
  BodyTooLarge,    // the answer's body exceeded the request's cap
  Cancelled,       // the awaiting task was aborted, or the client closed
  Status,          // an HTTP error status, from error_for_status()
  InvalidRequest,  // the request could not be sent as given: bad URL, scheme, method or header
};

std::string_view to_string(HttpErrorKind kind);

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::Transport;
  // What failed, e.g. "GET https://example.org/_matrix/client/versions".
  std::string what;
  // Causes, outermost first, e.g. {"timed out after 30000 ms", "<libcurl's own text>"}.
  std::vector<std::string> causes;

  // Set for Status errors; for a time-out or transport failure once the head had come, its status.
  int status = 0;
  Headers headers;
  // The request had gone out whole or in part when the exchange failed: the server may have read
  // it and acted on it, whatever the error says.
  bool request_sent = false;
  std::string body;

  // "what: cause: deeper cause".
  std::string message() const;
};

}  // namespace base::http
