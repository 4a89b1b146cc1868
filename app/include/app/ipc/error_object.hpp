#pragma once
// The IPC error object: how a failed core operation reaches the front end. A JSON object with
// `arg` (the carried text, for the variants whose text is shown), `code` (the variant's name) and
// `message` (its user-facing text), written in that key order.

#include <string>

#include "app/ipc/command_table.hpp"
#include "matrix_core/error/core_error.hpp"

namespace app::ipc {

std::string error_object_json(const matrix_core::CoreError& error);

// The `code` of the error object: the variant's name. A Matrix failure keeps the code "Matrix"
// whatever its status, errcode or text says; callers that need those read `error.source()`.
std::string_view error_code(const matrix_core::CoreError& error);

// A command's outcome from a core result: its value written by `write`, or the error object.
template <class T, class Write>
Outcome core_outcome(const matrix_core::CoreResult<T>& result, Write&& write) {
  if (!result) return std::unexpected(error_object_json(result.error()));
  return write(*result);
}
inline Outcome core_outcome(const matrix_core::CoreResult<void>& result) {
  if (!result) return std::unexpected(error_object_json(result.error()));
  return std::string("null");
}

}  // namespace app::ipc
