/*
 * Builds the JSON arguments of an avatar command and reads one string member out of an answer.
 */
#include "profile_args.hpp"

#include <cstdint>
#include <utility>

namespace app::testing::profile_testing {

using base::json::Value;

std::string avatar_arg(std::size_t size, const std::string& mime, const std::string& room) {
  Value bytes = Value::array({});
  // The values wrap at 256: a size of 258 ends in 255, 0, 1.
  for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint64_t>(i % 256));
  Value args =
      Value::object({{"avatar", Value::object({{"bytes", std::move(bytes)}, {"mimeType", mime}})}});
  if (!room.empty()) args.set("roomId", room);
  return args.to_string();
}

std::string text_of(const Value& v, std::string_view key) {
  // A value that is no object is never searched.
  const Value* m = v.is_object() ? v.find(key) : nullptr;
  return m && m->is_string() ? *m->as_string() : std::string("<null>");
}

}  // namespace app::testing::profile_testing
