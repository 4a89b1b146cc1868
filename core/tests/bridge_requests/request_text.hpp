#pragma once
// A built bridge request as one line of text for the request tables of the tests: the method,
// the target and the body, or the builder's refusal.

#include <string>

#include "matrix_core/authed_request/authed_request.hpp"

namespace matrix_core::testing {

inline std::string sent(const CoreResult<AuthedCustomRequest>& r) {
  if (!r) return "refused " + r.error().text();
  return r->method() + " " + custom_request_target(*r) + (r->body().empty() ? "" : " " + r->body());
}

// A text of `n` characters of two bytes each.
inline std::string wide(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "\xc3\xa9";
  return out;
}

}  // namespace matrix_core::testing
