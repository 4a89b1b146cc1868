// The errors of sign-in and homeserver discovery as the user reads them and as the log keeps them.
// The Matrix client library's texts name each request that failed ("GET https://host/path: HTTP
// status 502 ..."); the user gets what failed and why in a few words, and the log gets the requests
// (addresses without query, fragment or user info), the status and the start of the answer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "matrix_core/error/core_error.hpp"
#include "mxc/types/error.hpp"

namespace matrix_core::accounts {

// The longest text of a server that reaches the user; the log keeps more.
inline constexpr std::size_t kUserErrorLimit = 240;
inline constexpr std::size_t kLoggedBodyLimit = 1024;

// The error's levels joined with ": ", without the request lines, at most kUserErrorLimit bytes.
std::string user_error_text(const mxc::Error& error);

// The error's levels joined with ": ", its request lines kept (their addresses carry no query,
// fragment or user info), at most kUserErrorLimit bytes: a server's reason can be of any length.
std::string bounded_error_text(const mxc::Error& error);

// Logs WARN `message` under `target` with the whole error (field `error`), the status, errcode
// and the start of the answer's body, and returns Matrix "{context}: {short text}" (or the short
// text alone when `context` is empty).
CoreError logged_matrix_error(std::string_view target, std::string_view message,
                              std::string_view context, const mxc::Error& error);

}  // namespace matrix_core::accounts
