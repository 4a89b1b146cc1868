// Loads the URL conformance data files that sit next to these tests.
#pragma once

#include <string>
#include <string_view>

#include "base/json/value.hpp"

namespace base::url::testing {

// The parsed JSON of `data/<name>`; aborts the test program when it cannot be read, since every
// case depends on it.
const base::json::Value& load_test_data(std::string_view name);

// The string member `key` of `object`, or nullptr.
const base::json::String* string_member(const base::json::Value& object, std::string_view key);

}  // namespace base::url::testing
