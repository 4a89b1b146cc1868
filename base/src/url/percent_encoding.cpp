/*
 * Escapes the bytes that a given set names and turns escapes back into bytes, one byte at a time
 * and without regard to UTF-8.
 */
#include "base/url/percent_encoding.hpp"

#include "url/chars.hpp"

namespace base::url {

// The input must not view into out, because growing out may move the text being read. With
// space_as_plus, a space becomes "+" whatever the set says.
void percent_encode_append(std::string& out, std::string_view input, const PercentEncodeSet& set,
                           bool space_as_plus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t start = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto b = static_cast<unsigned char>(input[i]);
    const bool plus = space_as_plus && b == ' ';
    if (!plus && !set.contains(b)) continue;
    // Bytes that stay as they are go in one append.
    out.append(input.data() + start, i - start);
    start = i + 1;
    if (plus) {
      out += '+';
    } else {
      const char encoded[3] = {'%', kHex[b >> 4], kHex[b & 15]};
      out.append(encoded, 3);
    }
  }
  out.append(input.data() + start, input.size() - start);
}

std::string percent_encode(std::string_view input, const PercentEncodeSet& set,
                           bool space_as_plus) {
  std::string out;
  out.reserve(input.size());
  percent_encode_append(out, input, set, space_as_plus);
  return out;
}

// Cannot fail: an incomplete or non-hex escape is copied as it stands, so "100%" stays "100%". The
// text is decoded once, so "%2541" gives "%41".
std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && detail::is_ascii_hex(input[i + 1]) &&
        detail::is_ascii_hex(input[i + 2])) {
      out +=
          static_cast<char>(detail::hex_value(input[i + 1]) * 16 + detail::hex_value(input[i + 2]));
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

}  // namespace base::url
