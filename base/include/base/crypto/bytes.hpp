#pragma once
// Byte buffers as the crypto functions take and give them, and their error type. ByteView lets
// one signature accept text (std::string, std::string_view, C strings) and binary data
// (std::vector<std::uint8_t>, std::array, spans of std::uint8_t or std::byte) alike.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace base::crypto {

using Bytes = std::vector<std::uint8_t>;

struct CryptoError {
  std::string message;
};

class ByteView {
 public:
  constexpr ByteView() = default;
  ByteView(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // A C string is its characters without the terminating NUL.
  ByteView(const char* text)  // NOLINT: implicit by design
      : ByteView(text != nullptr ? std::string_view(text) : std::string_view()) {}
  ByteView(std::string_view text)  // NOLINT: implicit by design
      : data_(reinterpret_cast<const std::uint8_t*>(text.data())), size_(text.size()) {}
  // Any contiguous range of one-byte elements; built-in arrays are left out so that a string
  // literal does not bring its NUL along.
  template <class R>
  requires(std::ranges::contiguous_range<const R&>&& std::ranges::sized_range<const R&> &&
           sizeof(std::ranges::range_value_t<const R&>) == 1 &&
           std::is_trivially_copyable_v<std::ranges::range_value_t<const R&>> &&
           !std::is_array_v<R> && !std::is_same_v<R, ByteView>)
      ByteView(const R& range)  // NOLINT: implicit by design
      : data_(reinterpret_cast<const std::uint8_t*>(std::ranges::data(range))),
        size_(std::ranges::size(range)) {}

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::uint8_t* begin() const { return data_; }
  const std::uint8_t* end() const { return data_ + size_; }
  std::uint8_t operator[](std::size_t i) const { return data_[i]; }
  std::span<const std::uint8_t> span() const { return {data_, size_}; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Lower-case hexadecimal, two digits a byte.
std::string to_hex(ByteView bytes);

}  // namespace base::crypto
