/*
 * Splits an address into a lower-case scheme and host and notes whether it has an authority and
 * user info; without "//" after the scheme, only the scheme is filled in.
 */
#include "context/url_parts.hpp"

#include <cctype>

namespace app::detail {

std::optional<UrlParts> split_url(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  UrlParts parts;
  for (std::size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(url[i]);
    bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return std::nullopt;
    parts.scheme += static_cast<char>(std::tolower(c));
  }
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return parts;
  parts.has_authority = true;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // The last "@" ends the user info, so "a@b@host" yields "host".
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    parts.has_user_info = true;
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  if (host.starts_with('[')) {
    // Brackets keep the colons of an IPv6 address out of the port search. Without a closing
    // bracket, npos + 1 wraps to 0 and the host is empty.
    host = host.substr(0, host.find(']') + 1);
  } else if (std::size_t c = host.find(':'); c != std::string_view::npos) {
    host = host.substr(0, c);
  }
  for (char c : host) parts.host += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return parts;
}

}  // namespace app::detail
