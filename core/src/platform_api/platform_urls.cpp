/*
 * Checks the addresses and header values that come from the platform and builds request addresses
 * from them. parse_platform_base accepts a base and gives it the trailing slash that
 * join_platform_url needs to append a path. normalize_tovra_origin is stricter and takes a bare
 * https origin. The last two functions cut answer texts for the log and filter header values.
 * Nothing here keeps state.
 */
#include "matrix_core/platform_api/platform_urls.hpp"

#include <fmt/format.h>

#include "base/http/test_trust.hpp"
#include "base/text/text.hpp"
#include "base/url/form_urlencoded.hpp"

namespace matrix_core::client::platform_facade {
namespace {

bool has_query_or_fragment(const base::url::Url& url) {
  return url.query().has_value() || url.fragment().has_value();
}

}  // namespace

CoreResult<base::url::Url> parse_platform_base(std::string_view text) {
  auto parsed = base::url::Url::parse(base::text::trim(text));
  if (!parsed) {
    return std::unexpected(CoreError::matrix(
        fmt::format("invalid platform API base URL: {}", parsed.error().message())));
  }
  bool https = parsed->scheme() == "https";
  // The platform token travels in every request: plain http only for a test double on this
  // machine.
  bool loopback_http = parsed->scheme() == "http" && base::http::test_loopback_http_allowed() &&
                       base::http::is_loopback_host(parsed->hostname());
  if ((!https && !loopback_http) || parsed->has_credentials() || has_query_or_fragment(*parsed)) {
    return std::unexpected(CoreError::matrix("invalid platform API base URL"));
  }
  // Without the last slash, resolving a relative path would replace the base's last segment:
  // "/platform" joined with "api/v1/profile" would give "/api/v1/profile" and not
  // "/platform/api/v1/profile".
  if (!parsed->pathname().ends_with('/')) {
    std::string path(parsed->pathname());
    path += '/';
    if (!parsed->set_pathname(path)) {
      return std::unexpected(CoreError::matrix("invalid platform API base URL"));
    }
  }
  return std::move(*parsed);
}

// A refusal gives no reason, because the caller falls back to another base either way. A parsed
// origin without a path has the path "/", so that is the one path accepted. A port is allowed.
std::optional<base::url::Url> normalize_tovra_origin(std::string_view text) {
  auto parsed = base::url::Url::parse(base::text::trim(text));
  if (!parsed || parsed->scheme() != "https" || parsed->has_credentials() ||
      parsed->pathname() != "/" || has_query_or_fragment(*parsed)) {
    return std::nullopt;
  }
  return std::move(*parsed);
}

// Leading slashes are dropped, because "/x" would start at the host's root and "//x" would name
// another host. The path must be escaped already; a query inside it is replaced by the pairs.
std::expected<std::string, std::string> join_platform_url(const base::url::Url& base,
                                                          std::string_view path,
                                                          const QueryPairs& query) {
  while (path.starts_with('/')) path.remove_prefix(1);
  auto joined = base::url::Url::parse(path, &base);
  if (!joined) {
    return std::unexpected(fmt::format("build platform API URL: {}", joined.error().message()));
  }
  std::string encoded;
  for (const auto& [key, value] : query) {
    base::url::form_urlencoded_append(encoded, key, value);
  }
  joined->set_query(encoded);
  return joined->href();
}

std::string response_snippet(std::string_view text) {
  constexpr std::size_t kMaxCharacters = 512;
  std::string_view trimmed = base::text::trim(text);
  std::size_t characters = 0;
  // A text of exactly 512 characters comes back whole; the cut is made where character 513 begins,
  // so no character is split. "é" has two bytes, and the second, 0xA9, is skipped by the mask, so
  // it counts once.
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    // A character starts at every byte that is not a continuation byte.
    if ((static_cast<unsigned char>(trimmed[i]) & 0xC0) == 0x80) continue;
    if (characters == kMaxCharacters) {
      return base::text::to_valid_utf8(trimmed.substr(0, i)) + "…";
    }
    ++characters;
  }
  return base::text::to_valid_utf8(trimmed);
}

namespace {

// A header name is an HTTP token: visible ASCII without separators, at least one byte.
bool is_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F || std::string_view("\"(),/:;<=>?@[\\]{}").contains(ch)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Treats a missing header, a blank one and one with unexpected bytes alike, as no value.
std::optional<std::string> response_header(const base::http::Headers& headers,
                                           std::string_view name) {
  if (!is_header_name(name)) return std::nullopt;
  auto value = headers.get(name);
  if (!value) return std::nullopt;
  for (char ch : *value) {
    auto c = static_cast<unsigned char>(ch);
    // Allows tabs and printable ASCII, so a value with any byte above 0x7E is dropped whole, UTF-8
    // text included.
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  std::string_view trimmed = base::text::trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace matrix_core::client::platform_facade
