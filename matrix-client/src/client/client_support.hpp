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

// The server says that the thing asked for does not exist: "M_NOT_FOUND", or "M_UNKNOWN" with
// status 404 from servers that answer with the generic code. Any other 404 is a failure, not an
// absence: "M_UNRECOGNIZED" from a server without the endpoint, or a body that is no Matrix error
// at all (a proxy's page).
inline bool is_not_found(const Error& e) {
  return e.kind == ErrorKind::Http &&
         (e.is("M_NOT_FOUND") || (e.is("M_UNKNOWN") && e.status == 404));
}

}  // namespace mxc::client_support
