// What the client's request sources share: the API's path prefix, the log target, the error for a
// caller's identifier that fails its grammar and the test for an answer that says "not found".
#pragma once

#include <fmt/format.h>

#include <string_view>

#include "base/log/targets.hpp"
#include "mxc/types/error.hpp"
#include "mxc/types/ids.hpp"

namespace mxc::client_support {

inline constexpr std::string_view kV3 = "/_matrix/client/v3";
inline constexpr std::string_view kLog = base::log::targets::kMatrixClient;

inline Error invalid(std::string_view what, IdError e) {
  return Error::make(ErrorKind::InvalidInput, fmt::format("{}: {}", what, text(e)));
}

}  // namespace mxc::client_support
