#pragma once
// Whether an error is the homeserver saying that what was asked for does not exist, the rule
// every lookup of this system shares. Its own header, so that the files that need it do not
// make the widely included error header larger.

#include "mxc/types/error.hpp"

namespace mxc {

// "M_NOT_FOUND", or "M_UNKNOWN" with status 404 from servers that answer with the generic code.
// Any other 404 is a failure, not an absence: "M_UNRECOGNIZED" from a server without the
// endpoint, or a body that is no Matrix error at all (a proxy's page).
inline bool is_not_found(const Error& e) {
  return e.kind == ErrorKind::Http &&
         (e.is("M_NOT_FOUND") || (e.is("M_UNKNOWN") && e.status == 404));
}

}  // namespace mxc
