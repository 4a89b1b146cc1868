#pragma once
// What the account data commands share: the signed-in client, one global account data content
// fetched or stored with the failing step's text, and the per-account lock of read-change-store.
// Defined in account_data_requests.cpp (the core handle in core_call.cpp, with the other
// functions that read the application state).

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/ipc/error_object.hpp"
#include "base/json/error.hpp"
#include "base/json/value.hpp"
#include "base/runtime/semaphore.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "mxc/client/client.hpp"

namespace app::commands::account_data {

using base::json::Value;
using ipc::Call;
using matrix_core::CoreError;
using matrix_core::CoreResult;

// One lock per signed-in user for read-change-store of global account data in this process.
base::AsyncMutex& account_data_lock(const std::string& user_id);

inline std::unexpected<std::string> failed(const CoreError& error) {
  return std::unexpected(ipc::error_object_json(error));
}

CoreResult<const matrix_core::MatrixCore*> core_of(Call& call);

base::Task<CoreResult<matrix_core::ActiveClient>> active_client(
    const matrix_core::MatrixCore* core);

base::Task<CoreResult<std::optional<Value>>> fetch(std::shared_ptr<mxc::Client> client,
                                                   std::string type, std::string_view step);

// The content as the homeserver sent it, for readers that refuse a key given twice.
base::Task<CoreResult<std::optional<std::string>>> fetch_text(std::shared_ptr<mxc::Client> client,
                                                              std::string type,
                                                              std::string_view step);

// Reads JSON text as an object value: a key of `listed` given twice at its top level fails
// with "duplicate field `{}`", as does any text the JSON reader refuses, with its error text.
std::expected<Value, std::string> read_listed_object(
    std::string_view json, std::initializer_list<std::string_view> listed);

base::Task<CoreResult<void>> store(std::shared_ptr<mxc::Client> client, std::string type,
                                   Value content, std::string_view step);

// The stored content written back as raw JSON text and read again, as the homeserver gets it.
CoreResult<Value> raw_content(const std::string& json, std::string_view what);

// How a reader's error names the value it found ("integer `5`", "string \"x\"", "map").
std::string found_text(const Value& v);

}  // namespace app::commands::account_data
