#include "matrix_core/accounts/request_errors.hpp"

#include <optional>

#include "base/log/log.hpp"
#include "base/text/text.hpp"

namespace matrix_core::accounts {
namespace {

bool is_method(std::string_view word) {
  if (word == "request") return true;  // the transport's name for a request without a method
  if (word.empty()) return false;
  for (char c : word) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

// What a level says after its request line: "GET https://host/path: why" gives "why", a level
// that is only "GET https://host/path" gives "", and a level without a request line gives none.
std::optional<std::string_view> after_request_line(std::string_view level) {
  const auto space = level.find(' ');
  if (space == std::string_view::npos || !is_method(level.substr(0, space))) return std::nullopt;
  std::string_view rest = level.substr(space + 1);
  if (!rest.starts_with("https://") && !rest.starts_with("http://") && !rest.starts_with('/')) {
    return std::nullopt;
  }
  // An address holds no space (the library writes it serialised), so ": " ends it.
  const auto end = rest.find(": ");
  if (end == std::string_view::npos) {
    if (rest.find(' ') != std::string_view::npos) return std::nullopt;
    return std::string_view{};
  }
  if (rest.substr(0, end).find(' ') != std::string_view::npos) return std::nullopt;
  return rest.substr(end + 2);
}

// At most `limit` bytes of `text`, cut before a character rather than inside one.
std::string clipped(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return base::text::to_valid_utf8(text);
  return base::text::to_valid_utf8(base::text::utf8_prefix(text, limit)) + "…";
}

// The answer of the level that carries one.
const mxc::Error* answered_level(const mxc::Error& error) {
  for (const mxc::Error* e = &error; e; e = e->cause.get()) {
    if (e->status != 0) return e;
  }
  return nullptr;
}

}  // namespace

std::string user_error_text(const mxc::Error& error) {
  std::string out;
  for (const auto& level : error.chain()) {
    std::string_view text = level;
    if (auto rest = after_request_line(level)) text = *rest;
    if (text.empty()) continue;
    if (!out.empty()) out += ": ";
    out += text;
  }
  return clipped(out, kUserErrorLimit);
}

std::string bounded_error_text(const mxc::Error& error) {
  return clipped(error.full_message(), kUserErrorLimit);
}

CoreError logged_matrix_error(std::string_view target, std::string_view message,
                              std::string_view context, const mxc::Error& error) {
  const std::string full = error.full_message();
  if (const mxc::Error* answered = answered_level(error)) {
    const std::string body = clipped(answered->body, kLoggedBodyLimit);
    base::log::warn(target, message,
                    {{"error", full},
                     {"status", answered->status},
                     {"errcode", answered->errcode},
                     {"body", body}});
  } else {
    base::log::warn(target, message, {{"error", full}});
  }
  std::string text = user_error_text(error);
  if (!context.empty()) text = std::string(context) + ": " + text;
  return CoreError::matrix(std::move(text)).with_source(MatrixSource::of(error));
}

}  // namespace matrix_core::accounts
