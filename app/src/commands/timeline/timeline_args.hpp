#pragma once
// The argument readers the timeline and thread commands share: an optional value (absent or
// null for none), an optional item limit, and a named choice.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/ipc/command_table.hpp"
#include "app/ipc/error_object.hpp"
#include "base/json/codec.hpp"

namespace app::commands {

// An optional argument, absent or null for none. Read as any value first, so that the front end's
// declared type of the key keeps null.
template <class T>
std::expected<std::optional<T>, std::string> optional_arg(const ipc::Call& call,
                                                          std::string_view key) {
  auto value = call.args.optional<base::json::Value>(key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::optional<T>();
  auto converted = base::json::from_value<T>(**value);
  if (!converted) {
    return std::unexpected(ipc::invalid_args_text(key, call.command(), converted.error().reason()));
  }
  return std::optional<T>(std::move(*converted));
}

// A count the front end gives as an unsigned 64-bit number; none when absent or null.
inline std::expected<std::optional<std::size_t>, std::string> read_limit(const ipc::Call& call) {
  auto limit = optional_arg<std::uint64_t>(call, "limit");
  if (!limit) return std::unexpected(std::move(limit.error()));
  if (!*limit) return std::optional<std::size_t>();
  return std::optional<std::size_t>(static_cast<std::size_t>(**limit));
}

// A named choice: its name as a string, or an object whose single key is the name (value null).
template <class T>
std::expected<T, std::string> read_choice(const ipc::Call& call, std::string_view key) {
  auto value = call.args.required<base::json::Value>(key);
  if (!value) return std::unexpected(std::move(value.error()));
  base::json::Value name = *value;
  if (const auto* object = value->as_object();
      object && object->size() == 1 && object->front().value.is_null()) {
    name = base::json::Value(object->front().key);
  }
  auto choice = base::json::from_value<T>(name);
  if (!choice) {
    return std::unexpected(ipc::invalid_args_text(key, call.command(), choice.error().reason()));
  }
  return *choice;
}

}  // namespace app::commands
