// Just enough URL splitting for the context's checks: scheme, host and the rest.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app::detail {

struct UrlParts {
  std::string scheme;  // lower case, without ":"
  std::string host;    // lower case, without user info and port; empty when there is none
  bool has_authority = false;
  bool has_user_info = false;
};

std::optional<UrlParts> split_url(std::string_view url);

}  // namespace app::detail
