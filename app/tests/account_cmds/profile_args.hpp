// The arguments and answers of the profile and room identity command tests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/json/value.hpp"

namespace app::testing::profile_testing {

// The arguments of an avatar command: `size` bytes of the type, for the room when one is named.
std::string avatar_arg(std::size_t size, const std::string& mime, const std::string& room = "");

// The string member of an answer, "<null>" when it is absent or not a string.
std::string text_of(const base::json::Value& v, std::string_view key);

}  // namespace app::testing::profile_testing
