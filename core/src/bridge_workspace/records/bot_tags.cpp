#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "matrix_core/bridge_workspace/records/assistants_bots.hpp"

namespace matrix_core {

namespace {

// Unicode White_Space, the set a tag is trimmed of.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the code point that starts at `i` (the text is valid UTF-8: it came from a JSON string)
// and returns its length in bytes.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& c) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (i + n > s.size()) n = s.size() - i;
  c = n == 1 ? b : b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return n;
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    char32_t c;
    std::size_t n = decode_at(s, begin, c);
    if (!is_white_space(c)) break;
    begin += n;
  }
  std::size_t end = begin;
  std::size_t i = begin;
  while (i < s.size()) {
    char32_t c;
    std::size_t n = decode_at(s, i, c);
    i += n;
    if (!is_white_space(c)) end = i;
  }
  return s.substr(begin, end - begin);
}

}  // namespace

std::vector<std::string> bot_tags_from(const base::json::Value& value) {
  std::vector<std::string> tags;
  const auto* items = value.as_array();
  if (!items) return tags;
  for (const auto& item : *items) {
    const auto* s = item.as_string();
    if (!s) continue;
    auto trimmed = trim_white_space(*s);
    if (!trimmed.empty()) tags.emplace_back(trimmed);
  }
  return tags;
}

bool deserialize_bot_tags(base::json::Reader& reader, std::vector<std::string>& tags) {
  // Read whole, so that the nesting limit counts from the document's root like any other value.
  base::json::Value value;
  if (!reader.read_value(value)) return false;
  tags = bot_tags_from(value);
  return true;
}

std::expected<std::optional<WexelCategoryDto>, base::json::Error> wexel_category_from_value(
    const base::json::Value& value) {
  return base::json::from_value<std::optional<WexelCategoryDto>>(value);
}

}  // namespace matrix_core
