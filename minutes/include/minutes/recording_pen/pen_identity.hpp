#pragma once
// How a discovered Bluetooth device is recognised as a recording pen and where its serial number
// is found in what it advertises.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace minutes::recording_pen {

inline constexpr std::string_view kNusServiceUuid = "6e400001-b5a3-f393-e0a9-e50e24dcca9e";
inline constexpr std::string_view kNusRxUuid = "6e400002-b5a3-f393-e0a9-e50e24dcca9e";
inline constexpr std::string_view kNusTxUuid = "6e400003-b5a3-f393-e0a9-e50e24dcca9e";
inline constexpr std::string_view kPenNamePrefix = "Vemra";

// Bluetooth UUIDs compare without regard to case.
bool same_uuid(std::string_view a, std::string_view b);

// A name beginning with "Vemra", or the service UUID among the advertised ones.
bool is_pen(std::string_view name, std::span<const std::string> advertised_uuids);

// The first of: the longest run of at least 8 ASCII digits in the manufacturer data; the same in
// the first service data value that has one; the first piece of the name (split at everything
// but letters and digits) of at least 6 characters holding a digit.
std::optional<std::string> pen_serial_number(std::span<const std::uint8_t> manufacturer_data,
                                              std::span<const std::vector<std::uint8_t>> service_data,
                                              std::string_view name);

}  // namespace minutes::recording_pen
