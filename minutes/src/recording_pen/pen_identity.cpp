#include "minutes/recording_pen/pen_identity.hpp"

#include <algorithm>

namespace minutes::recording_pen {
namespace {

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         static_cast<unsigned char>(c) >= 0x80;  // letters outside ASCII stay in their piece
}

std::optional<std::string> longest_digit_run(std::span<const std::uint8_t> data) {
  std::size_t best_at = 0, best_length = 0;
  for (std::size_t at = 0; at < data.size();) {
    if (!is_digit(data[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < data.size() && is_digit(data[end])) ++end;
    if (end - at > best_length) best_at = at, best_length = end - at;
    at = end;
  }
  if (best_length < 8) return std::nullopt;
  return std::string(data.begin() + static_cast<std::ptrdiff_t>(best_at),
                     data.begin() + static_cast<std::ptrdiff_t>(best_at + best_length));
}

}  // namespace

bool same_uuid(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

bool is_pen(std::string_view name, std::span<const std::string> advertised_uuids) {
  if (name.starts_with(kPenNamePrefix)) return true;
  return std::ranges::any_of(advertised_uuids, [](const std::string& uuid) { return same_uuid(uuid, kNusServiceUuid); });
}

std::optional<std::string> pen_serial_number(std::span<const std::uint8_t> manufacturer_data,
                                              std::span<const std::vector<std::uint8_t>> service_data,
                                              std::string_view name) {
  if (auto run = longest_digit_run(manufacturer_data)) return run;
  for (const auto& value : service_data) {
    if (auto run = longest_digit_run(value)) return run;
  }
  for (std::size_t at = 0; at < name.size();) {
    if (!is_alnum(name[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < name.size() && is_alnum(name[end])) ++end;
    const auto piece = name.substr(at, end - at);
    if (piece.size() >= 6 && std::ranges::any_of(piece, [](char c) { return c >= '0' && c <= '9'; })) {
      return std::string(piece);
    }
    at = end;
  }
  return std::nullopt;
}

}  // namespace minutes::recording_pen
