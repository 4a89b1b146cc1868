/*
 * Gives each error kind a fixed name and joins an HttpError's own text and its causes, in stored
 * order, into one line.
 */
#include "base/http/error.hpp"

namespace base::http {

std::string_view to_string(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::Timeout:
      return "timeout";
    case HttpErrorKind::Connect:
      return "connect";
    case HttpErrorKind::Tls:
      return "tls";
    case HttpErrorKind::Transport:
      return "transport";
    case HttpErrorKind::BodyTooLarge:
      return "body too large";
    case HttpErrorKind::Cancelled:
      return "cancelled";
    case HttpErrorKind::Status:
      return "status";
    case HttpErrorKind::InvalidRequest:
      return "invalid request";
  }
  // Reached only by a value outside the listed kinds; with no default label, compilers can warn
  // about a forgotten one.
  return "unknown";
}

std::string HttpError::message() const {
  std::string text = what;
  for (const std::string& cause : causes) {
    // Skipped so that no separator stands without text after it.
    if (cause.empty()) continue;
    if (!text.empty()) text += ": ";
    text += cause;
  }
  return text;
}

}  // namespace base::http
