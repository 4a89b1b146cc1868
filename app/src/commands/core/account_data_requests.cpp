/*
 * Reads and writes global account data and turns failures into a CoreError labelled with the
 * caller's step. The fetch and store coroutines each make one client request, wait for it and pass
 * the result on or wrap the error through from_mxc. The plain functions work on content already in
 * hand: they check JSON text for repeated names, parse it, or word a value's kind for an error
 * message. No state is kept between calls.
 */
#include "app/commands/core/account_data_requests.hpp"

#include <algorithm>
#include <vector>

#include "base/json/codec.hpp"
#include "base/json/content.hpp"
#include "base/json/error.hpp"
#include "base/json/value.hpp"

namespace app::commands::account_data {

// The core is a plain pointer, so the caller has to keep the MatrixCore alive until this task is
// done.
base::Task<CoreResult<matrix_core::ActiveClient>> active_client(
    const matrix_core::MatrixCore* core) {
  auto taking = core->active_client();
  co_return co_await std::move(taking);
}

// The shared_ptr copy keeps the client alive across the wait, but step is only a view and is read
// afterwards on failure, so its text must outlive the task; a string literal does. An empty
// optional from the client is passed on as a success, not as an error.
base::Task<CoreResult<std::optional<Value>>> fetch(std::shared_ptr<mxc::Client> client,
                                                   std::string type, std::string_view step) {
  auto request = client->global_account_data(std::move(type));
  auto stored = co_await std::move(request);
  if (!stored) {
    co_return std::unexpected(matrix_core::from_mxc(step, stored.error()));
  }
  co_return std::move(*stored);
}

base::Task<CoreResult<std::optional<std::string>>> fetch_text(std::shared_ptr<mxc::Client> client,
                                                              std::string type,
                                                              std::string_view step) {
  auto request = client->global_account_data_text(std::move(type));
  auto stored = co_await std::move(request);
  if (!stored) {
    co_return std::unexpected(matrix_core::from_mxc(step, stored.error()));
  }
  co_return std::move(*stored);
}

// Parses the text twice: the first pass gives the returned Value, the second walks the members to
// find repeats. Only names in listed are checked. With "a" listed, {"a":1,"a":2} is refused while
// {"b":1,"b":2} passes this check, and text that is not an object skips it.
std::expected<Value, std::string> read_listed_object(
    std::string_view json, std::initializer_list<std::string_view> listed) {
  auto value = base::json::read<Value>(json);
  if (!value) return std::unexpected(value.error().message);
  base::json::Reader reader(json);
  base::json::Content content;
  if (base::json::Content::read(reader, content) && content.as_object()) {
    // These views point at keys held by content, which outlives them here.
    std::vector<std::string_view> seen;
    for (const auto& member : *content.as_object()) {
      if (std::ranges::find(listed, std::string_view(member.key)) == listed.end()) continue;
      if (std::ranges::find(seen, std::string_view(member.key)) != seen.end()) {
        return std::unexpected(base::json::duplicate_field(member.key).message);
      }
      seen.push_back(member.key);
    }
  }
  return std::move(*value);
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
  // What is left is treated as a number. Unsigned is tried first, so 5 is named by the unsigned
  // case, -5 by the signed one and 1.5 by the last line.
  if (v.is_u64()) return Unexpected::unsigned_int(*v.as_u64()).to_string();
  if (v.is_i64()) return Unexpected::signed_int(*v.as_i64()).to_string();
  return Unexpected::other("floating point").to_string();
}

}  // namespace app::commands::account_data
