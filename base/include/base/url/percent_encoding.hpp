// Percent-encoding and -decoding of bytes, with the encode sets that URLs and
// application/x-www-form-urlencoded bodies use. Text is UTF-8; every byte outside ASCII is always
// encoded.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace base::url {

// A set of bytes that must be written as %XX.
class PercentEncodeSet {
 public:
  constexpr bool contains(unsigned char byte) const {
    return ((bits_[byte >> 6] >> (byte & 63)) & 1) != 0;
  }

  // This set plus every byte of `chars`.
  constexpr PercentEncodeSet with(std::string_view chars) const {
    PercentEncodeSet result = *this;
    for (char c : chars) result.add(static_cast<unsigned char>(c));
    return result;
  }

  // Control characters below 0x20 and every byte above 0x7E.
  static constexpr PercentEncodeSet c0_control() {
    PercentEncodeSet result;
    for (unsigned b = 0; b < 0x20; ++b) result.add(static_cast<unsigned char>(b));
    for (unsigned b = 0x7F; b < 0x100; ++b) result.add(static_cast<unsigned char>(b));
    return result;
  }

 private:
  constexpr void add(unsigned char byte) { bits_[byte >> 6] |= std::uint64_t{1} << (byte & 63); }

  std::array<std::uint64_t, 4> bits_{};
};

inline constexpr PercentEncodeSet kC0ControlSet = PercentEncodeSet::c0_control();
inline constexpr PercentEncodeSet kFragmentSet = kC0ControlSet.with(" \"<>`");
inline constexpr PercentEncodeSet kQuerySet = kC0ControlSet.with(" \"#<>");
inline constexpr PercentEncodeSet kSpecialQuerySet = kQuerySet.with("'");
inline constexpr PercentEncodeSet kPathSet = kQuerySet.with("?`{}");
inline constexpr PercentEncodeSet kUserinfoSet = kPathSet.with("/:;=@[\\]^|");
inline constexpr PercentEncodeSet kComponentSet = kUserinfoSet.with("$%&+,");
inline constexpr PercentEncodeSet kFormUrlencodedSet = kComponentSet.with("!'()~");
// One path segment that must stay one segment: the path set plus the separators and "%", so that
// "/" and "%2F" inside a name survive a round trip. Special schemes also read "\" as a separator.
inline constexpr PercentEncodeSet kPathSegmentSet = kPathSet.with("/%");
inline constexpr PercentEncodeSet kSpecialPathSegmentSet = kPathSegmentSet.with("\\");

// Appends `input` to `out`, writing each byte in `set` as %XX (upper-case hex). With
// `space_as_plus`, a space becomes "+" instead.
void percent_encode_append(std::string& out, std::string_view input, const PercentEncodeSet& set,
                           bool space_as_plus = false);

std::string percent_encode(std::string_view input, const PercentEncodeSet& set,
                           bool space_as_plus = false);

// Decodes every "%" followed by two hex digits; any other "%" stays as it is. The result is bytes,
// not necessarily valid UTF-8.
std::string percent_decode(std::string_view input);

}  // namespace base::url
