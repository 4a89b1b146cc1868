// A forward bundle as it travels under "tamsi.forward_bundle" in a forwarded message: written into
// a JSON value (whose objects list their members in key byte order) and read back from one, for
// example after the avatar handler has rewritten strings inside the items' contents.
#pragma once

#include <expected>

#include "base/json/codec.hpp"
#include "matrix_core/dto/timeline.hpp"

namespace matrix_core {

inline constexpr std::string_view kForwardBundleKey = "tamsi.forward_bundle";

// Every member is written, a missing display name or avatar as null; contents are copied as they
// are.
inline base::json::Value forward_bundle_to_value(const ForwardBundle& bundle) {
  return base::json::to_value(bundle);
}

// The whole bundle or the first problem met; the value is consumed.
inline std::expected<ForwardBundle, base::json::Error> forward_bundle_from_value(
    base::json::Value value) {
  return base::json::from_value<ForwardBundle>(value);
}

}  // namespace matrix_core
