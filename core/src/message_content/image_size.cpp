// Pixel sizes from the headers of PNG, GIF, JPEG, WebP and BMP images, without decoding them.
#include <cstdint>

#include "matrix_core/message_content/room_message.hpp"

namespace matrix_core::message_content {

namespace {

using Bytes = std::span<const std::uint8_t>;

std::uint32_t be16(Bytes b, std::size_t at) {
  return (b[at] << 8) | b[at + 1];
}
// The helpers do no bounds check, so callers must test the size first. The top byte is widened
// before the shift because a shift by 24 could reach the sign bit of int.
std::uint32_t be32(Bytes b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}
std::uint32_t le16(Bytes b, std::size_t at) {
  return b[at] | (b[at + 1] << 8);
}
std::uint32_t le24(Bytes b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16);
}
std::uint32_t le32(Bytes b, std::size_t at) {
  return le24(b, at) | (std::uint32_t{b[at + 3]} << 24);
}

// Includes the length check, so it can be called on short or empty input.
bool starts(Bytes b, std::string_view magic, std::size_t at = 0) {
  if (b.size() < at + magic.size()) return false;
  for (std::size_t i = 0; i < magic.size(); ++i) {
    if (b[at + i] != static_cast<std::uint8_t>(magic[i])) return false;
  }
  return true;
}

// Walks the segments after the two-byte start marker until a frame header gives the size. Running
// out of data or losing the 0xFF marker prefix yields nullopt.
std::optional<ImageSize> jpeg_size(Bytes b) {
  std::size_t i = 2;
  while (i + 4 <= b.size()) {
    if (b[i] != 0xFF) return std::nullopt;
    std::uint8_t marker = b[i + 1];
    // Extra 0xFF bytes may pad a marker, so move one byte and look again.
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    // These markers have no length field; reading one would misplace the next step.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      i += 2;
      continue;
    }
    // The length counts its own two bytes, hence the minimum of 2. With i at 2 and a length of 16,
    // the next marker is at 20.
    std::size_t len = be16(b, i + 2);
    if (len < 2) return std::nullopt;
    // C4, C8 and CC lie inside the range but are not frame headers.
    bool sof =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (i + 9 > b.size()) return std::nullopt;
      std::uint32_t h = be16(b, i + 5), w = be16(b, i + 7);
      if (w == 0 || h == 0) return std::nullopt;
      return ImageSize{w, h};
    }
    i += 2 + len;
  }
  return std::nullopt;
}

std::optional<ImageSize> webp_size(Bytes b) {
  // The furthest read below is byte 29, in the VP8X case.
  if (b.size() < 30) return std::nullopt;
  if (starts(b, "VP8 ", 12)) {
    if (b[23] != 0x9D || b[24] != 0x01 || b[25] != 0x2A) return std::nullopt;
    // Only the low 14 bits are the size; the top two hold scaling.
    return ImageSize{le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF};
  }
  if (starts(b, "VP8L", 12)) {
    if (b[20] != 0x2F) return std::nullopt;
    std::uint32_t bits = le32(b, 21);
    // Both sizes are stored minus one, so a stored 99 means 100 pixels.
    return ImageSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
  }
  if (starts(b, "VP8X", 12)) return ImageSize{le24(b, 24) + 1, le24(b, 27) + 1};
  return std::nullopt;
}

}  // namespace

std::optional<ImageSize> image_size_from_header(std::span<const std::uint8_t> b) {
  if (starts(b, "\x89PNG\r\n\x1a\n") && b.size() >= 24 && starts(b, "IHDR", 12)) {
    std::uint32_t w = be32(b, 16), h = be32(b, 20);
    if (w == 0 || h == 0) return std::nullopt;
    return ImageSize{w, h};
  }
  if ((starts(b, "GIF87a") || starts(b, "GIF89a")) && b.size() >= 10) {
    return ImageSize{le16(b, 6), le16(b, 8)};
  }
  if (b.size() >= 4 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return jpeg_size(b);
  if (starts(b, "RIFF") && starts(b, "WEBP", 8)) return webp_size(b);
  if (starts(b, "BM") && b.size() >= 26) {
    std::uint32_t w = le32(b, 18), h = le32(b, 22);
    auto hs = static_cast<std::int32_t>(h);
    // A negative height marks rows stored top-down, so -100 gives 100. Widening before negating
    // keeps the smallest 32-bit value from overflowing.
    std::uint64_t height = hs < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(hs)) : h;
    if (w == 0 || height == 0 || static_cast<std::int32_t>(w) < 0) return std::nullopt;
    return ImageSize{w, height};
  }
  return std::nullopt;
}

}  // namespace matrix_core::message_content
