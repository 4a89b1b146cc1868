#pragma once
// What the account data commands share: the signed-in client, one global account data content
// fetched or stored with the failing step's text, and the per-account lock of read-change-store.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/app_state.hpp"
#include "app/ipc/error_object.hpp"
#include "base/json/error.hpp"
#include "base/json/value.hpp"
#include "base/runtime/semaphore.hpp"
#include "base/runtime/task.hpp"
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

inline CoreResult<const matrix_core::MatrixCore*> core_of(Call& call) {
  auto state = call.state<AppState>();
  if (!state) return std::unexpected(CoreError::other(state.error()));
  return (*state)->running_core();
}

inline base::Task<CoreResult<matrix_core::ActiveClient>> active_client(
    const matrix_core::MatrixCore* core) {
  auto taking = core->active_client();
  co_return co_await std::move(taking);
}

inline base::Task<CoreResult<std::optional<Value>>> fetch(std::shared_ptr<mxc::Client> client,
                                                          std::string type, std::string_view step) {
  auto request = client->global_account_data(std::move(type));
  auto stored = co_await std::move(request);
  if (!stored) {
    co_return std::unexpected(
        CoreError::matrix(std::string(step) + ": " + stored.error().full_message()));
  }
  co_return std::move(*stored);
}

inline base::Task<CoreResult<void>> store(std::shared_ptr<mxc::Client> client, std::string type,
                                          Value content, std::string_view step) {
  auto request = client->set_global_account_data(std::move(type), std::move(content));
  auto written = co_await std::move(request);
  if (!written) {
    co_return std::unexpected(
        CoreError::matrix(std::string(step) + ": " + written.error().full_message()));
  }
  co_return CoreResult<void>();
}

// The stored content written back as raw JSON text and read again, as the homeserver gets it.
inline CoreResult<Value> raw_content(const std::string& json, std::string_view what) {
  auto parsed = base::json::parse(json);
  if (!parsed) {
    return std::unexpected(
        CoreError::other("serialize " + std::string(what) + " raw: " + parsed.error().message));
  }
  return std::move(*parsed);
}

// How a reader's error names the value it found ("integer `5`", "string \"x\"", "map").
inline std::string found_text(const Value& v) {
  using base::json::Unexpected;
  switch (v.kind()) {
    case base::json::Kind::Null:
      return Unexpected::null().to_string();
    case base::json::Kind::Bool:
      return Unexpected::boolean(*v.as_bool()).to_string();
    case base::json::Kind::String:
      return Unexpected::string(*v.as_string()).to_string();
    case base::json::Kind::Array:
      return Unexpected::seq().to_string();
    case base::json::Kind::Object:
      return Unexpected::map().to_string();
    default:
      break;
  }
  if (v.is_u64()) return Unexpected::unsigned_int(*v.as_u64()).to_string();
  if (v.is_i64()) return Unexpected::signed_int(*v.as_i64()).to_string();
  return Unexpected::other("floating point").to_string();
}

}  // namespace app::commands::account_data
