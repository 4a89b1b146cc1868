#include "app/commands/core/account_data_requests.hpp"

#include "base/json/value.hpp"

namespace app::commands::account_data {

base::Task<CoreResult<matrix_core::ActiveClient>> active_client(
    const matrix_core::MatrixCore* core) {
  auto taking = core->active_client();
  co_return co_await std::move(taking);
}

base::Task<CoreResult<std::optional<Value>>> fetch(std::shared_ptr<mxc::Client> client,
                                                   std::string type, std::string_view step) {
  auto request = client->global_account_data(std::move(type));
  auto stored = co_await std::move(request);
  if (!stored) {
    co_return std::unexpected(matrix_core::from_mxc(step, stored.error()));
  }
  co_return std::move(*stored);
}

base::Task<CoreResult<void>> store(std::shared_ptr<mxc::Client> client, std::string type,
                                   Value content, std::string_view step) {
  auto request = client->set_global_account_data(std::move(type), std::move(content));
  auto written = co_await std::move(request);
  if (!written) {
    co_return std::unexpected(matrix_core::from_mxc(step, written.error()));
  }
  co_return CoreResult<void>();
}

// The stored content written back as raw JSON text and read again, as the homeserver gets it.
CoreResult<Value> raw_content(const std::string& json, std::string_view what) {
  auto parsed = base::json::parse(json);
  if (!parsed) {
    return std::unexpected(
        CoreError::other("serialize " + std::string(what) + " raw: " + parsed.error().message));
  }
  return std::move(*parsed);
}

// How a reader's error names the value it found ("integer `5`", "string \"x\"", "map").
std::string found_text(const Value& v) {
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
