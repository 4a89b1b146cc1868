#pragma once
// What the shell's opener hands to the system: web, mail and phone addresses in a form whose
// meaning every handler reads the same way. Anything else from a page (local files, other
// schemes, addresses the URL parser would have to repair) never reaches the system's opener.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/url/url.hpp"

namespace shell {

// Longer addresses are refused.
inline constexpr std::size_t kMaxOpenedUrl = 16u << 10;

// `text` read as a web address written out in full: "http" or "https" (any case), then "//" and
// a host; no user name or password, no backslash, and no white space or control character
// anywhere (the URL parser would drop or repair them). Nothing for any other text, or text
// longer than `max_length`.
std::optional<base::url::Url> full_web_url(std::string_view text,
                                           std::size_t max_length = kMaxOpenedUrl);

// The address the opener gives the system for `text`, in its parsed form; nothing when refused.
// Accepted: a web address as full_web_url reads it; "mailto:" with one or more addresses
// (local part "@" domain, separated by commas) and no query keys but "subject" and "body"; and
// "tel:" with a phone number (an optional "+", digits and the separators "-", "." and
// parentheses) and nothing else.
std::optional<std::string> openable_url(std::string_view text);

}  // namespace shell
