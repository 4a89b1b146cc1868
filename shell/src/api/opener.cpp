/*
 * Checks a link's text and gives back the address to open, or nothing when the link is not of an
 * accepted form. openable_url splits off the scheme and sends http and https to full_web_url,
 * mailto to mail_url and tel to phone_url; another scheme is refused. The text is tested as
 * written before it is parsed, because the parser repairs malformed input. Web and mail answers
 * are the parser's own serialised form, while a phone number is kept as typed.
 */
#include "shell/api/opener.hpp"

#include <algorithm>

#include "base/url/percent_encoding.hpp"

namespace shell {
namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// No white space, control character or backslash: text the URL parser takes as it stands.
bool plain_text(std::string_view text) {
  // The cast matters where char is signed: the bytes of UTF-8 text would be negative and fall
  // under the 0x20 limit. As unsigned they are 0x80 and up, and pass.
  return std::ranges::none_of(text, [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F || c == '\\';
  });
}

// The scheme as written (before the first ':'), or nothing.
std::optional<std::string_view> written_scheme(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  return text.substr(0, colon);
}

// local@domain: letters, digits and the address characters of mail in the local part, a dotted
// host name in the domain; other than ASCII is allowed in both (international addresses).
bool mail_address(std::string_view address) {
  auto at = address.find('@');
  // The split is at the first '@'. A second one lands in the domain, where it is not an allowed
  // character, so a@b@c is refused.
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) return false;
  std::string_view local = address.substr(0, at);
  std::string_view domain = address.substr(at + 1);
  constexpr std::string_view kLocalSigns = "!#$%&'*+-/=?^_`{|}~.";
  for (char c : local) {
    if (!is_ascii_alnum(c) && static_cast<unsigned char>(c) < 0x80 &&
        kLocalSigns.find(c) == std::string_view::npos) {
      return false;
    }
  }
  if (domain.front() == '.' || domain.back() == '.' || domain.find("..") != std::string_view::npos) {
    return false;
  }
  return std::ranges::all_of(domain, [](char c) {
    return is_ascii_alnum(c) || c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
  });
}

std::optional<std::string> mail_url(std::string_view text) {
  // "mailto://..." would be read with an authority by some handlers.
  if (text.substr(std::string_view("mailto:").size()).starts_with('/')) return std::nullopt;
  auto url = base::url::Url::parse(text);
  if (!url || url->scheme() != "mailto" || !url->has_opaque_path() || url->fragment()) {
    return std::nullopt;
  }
  // Decoded before it is split, so an escaped comma separates too: a%40b.c%2Cd%40e.f is checked as
  // two addresses.
  std::string addresses = base::url::percent_decode(url->pathname());
  if (addresses.empty()) return std::nullopt;
  for (std::size_t start = 0;;) {
    auto comma = addresses.find(',', start);
    std::string_view one = std::string_view(addresses).substr(start, comma - start);
    if (!mail_address(one)) return std::nullopt;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (auto query = url->query()) {
    std::string_view rest = *query;
    while (!rest.empty()) {
      auto amp = rest.find('&');
      std::string_view pair = rest.substr(0, amp);
      rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
      if (pair.empty()) continue;
      // The name is decoded before it is compared, so sub%6Aect counts as subject. Without '=' the
      // whole pair is the name. Another header, such as cc, refuses the link.
      std::string key = base::url::percent_decode(pair.substr(0, pair.find('=')));
      if (!equals_ignoring_case(key, "subject") && !equals_ignoring_case(key, "body")) {
        return std::nullopt;
      }
    }
  }
  return url->href();
}

std::optional<std::string> phone_url(std::string_view text) {
  std::string_view number = text.substr(std::string_view("tel:").size());
  constexpr std::size_t kMaxPhoneNumber = 64;
  if (number.empty() || number.size() > kMaxPhoneNumber) return std::nullopt;
  // One leading '+' is set aside; a later one meets the loop's refusal. +1(23)4-5 passes, +1+2
  // does not.
  std::string_view digits = number.starts_with('+') ? number.substr(1) : number;
  bool any_digit = false;
  for (char c : digits) {
    if (c >= '0' && c <= '9') {
      any_digit = true;
    } else if (c != '-' && c != '.' && c != '(' && c != ')') {
      return std::nullopt;
    }
  }
  if (!any_digit) return std::nullopt;
  return "tel:" + std::string(number);
}

}  // namespace

std::optional<base::url::Url> full_web_url(std::string_view text, std::size_t max_length) {
  if (text.empty() || text.size() > max_length || !plain_text(text)) return std::nullopt;
  auto scheme = written_scheme(text);
  if (!scheme || !(equals_ignoring_case(*scheme, "http") || equals_ignoring_case(*scheme, "https"))) {
    return std::nullopt;
  }
  // "http:/etc/passwd" and "https:host" are repaired into addresses by the parser; only the
  // written-out form is taken.
  std::string_view after = text.substr(scheme->size() + 1);
  if (!after.starts_with("//") || after.substr(2).starts_with('/')) return std::nullopt;
  auto url = base::url::Url::parse(text);
  if (!url || !url->has_host() || url->hostname().empty() || url->has_credentials()) {
    return std::nullopt;
  }
  return std::move(*url);
}

std::optional<std::string> openable_url(std::string_view text) {
  if (text.size() > kMaxOpenedUrl || !plain_text(text)) return std::nullopt;
  auto scheme = written_scheme(text);
  if (!scheme) return std::nullopt;
  if (equals_ignoring_case(*scheme, "http") || equals_ignoring_case(*scheme, "https")) {
    auto url = full_web_url(text);
    if (!url) return std::nullopt;
    return url->href();
  }
  // Past the scheme, the rules below read the text as written: give them a lower-case scheme.
  std::string normal(text);
  std::ranges::transform(normal.begin(), normal.begin() + static_cast<std::ptrdiff_t>(scheme->size()),
                         normal.begin(), ascii_lower);
  if (equals_ignoring_case(*scheme, "mailto")) return mail_url(normal);
  if (equals_ignoring_case(*scheme, "tel")) return phone_url(normal);
  return std::nullopt;
}

}  // namespace shell
