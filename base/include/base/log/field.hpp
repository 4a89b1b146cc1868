// A named value attached to a log event ("key=value" on the line). Fields are built in place by the
// logging call and only read while that call formats its line, so a field may refer to a temporary
// of the calling expression (`{"error", e.message()}`).
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace base::log {

struct Field {
  // Texts are written quoted with escapes; numbers and booleans bare; a value that is not there
  // as the bare word none.
  using Value =
      std::variant<std::string_view, std::int64_t, std::uint64_t, double, bool, std::monostate>;

  Field(std::string_view key, std::string_view text) : key(key), value(text) {}
  Field(std::string_view key, const char* text)
      : key(key), value(std::string_view(text ? text : "(null)")) {}
  Field(std::string_view key, const std::string& text) : key(key), value(std::string_view(text)) {}
  Field(std::string_view key, std::nullopt_t) : key(key), value(std::monostate{}) {}
  // The text when there is one, else none.
  Field(std::string_view key, const std::optional<std::string>& text)
      : key(key),
        value(text ? Value(std::string_view(*text)) : Value(std::monostate{})) {}
  Field(std::string_view key, const std::filesystem::path& path)
      : key(key), value(std::string_view(path.native())) {}
  template <typename T>
  requires std::integral<T> Field(std::string_view key, T number)
      : key(key), value(to_value(number)) {}
  template <typename T>
  requires std::floating_point<T> Field(std::string_view key, T number)
      : key(key), value(static_cast<double>(number)) {}
  template <typename Rep, typename Period>
  Field(std::string_view key, std::chrono::duration<Rep, Period> duration)  // whole milliseconds
      : key(key),
        value(static_cast<std::int64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(duration).count())) {}

  std::string_view key;
  Value value;

 private:
  template <typename T>
  static Value to_value(T number) {
    if constexpr (std::same_as<T, bool>) {
      return number;
    } else if constexpr (std::is_signed_v<T>) {
      return static_cast<std::int64_t>(number);
    } else {
      return static_cast<std::uint64_t>(number);
    }
  }
};

}  // namespace base::log
