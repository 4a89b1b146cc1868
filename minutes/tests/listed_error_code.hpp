// Whether a code is one of the codes the minutes commands list for the front end.
#pragma once

#include <algorithm>
#include <string_view>

#include "minutes/service/minutes_error_codes.hpp"

namespace minutes {

constexpr bool is_minutes_error_code(std::string_view code) {
  return std::ranges::find(kMinutesErrorCodes, code) != kMinutesErrorCodes.end();
}

}  // namespace minutes
