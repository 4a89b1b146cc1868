// The shape of an online meeting's join URL, shared by the invitation builder and its reader:
// https with a host, no user name, password, query or fragment, and the path "/j/" + the code
// exactly as the parser serialises it (a code that needs percent-encoding never matches).
#pragma once

#include <string_view>

#include "base/url/url.hpp"

namespace matrix_core::message_content {

inline bool is_meeting_join_url(const base::url::Url& url, std::string_view code) {
  if (url.scheme() != "https" || !url.has_host() || !url.username().empty() ||
      !url.password().empty() || url.query() || url.fragment()) {
    return false;
  }
  std::string_view path = url.pathname();
  return path.size() == code.size() + 3 && path.starts_with("/j/") && path.substr(3) == code;
}

// An https link with a host and no credentials (used for the links of cards and notifications).
inline bool is_plain_https_url(const base::url::Url& url) {
  return url.scheme() == "https" && url.has_host() && url.username().empty() &&
         url.password().empty();
}

}  // namespace matrix_core::message_content
