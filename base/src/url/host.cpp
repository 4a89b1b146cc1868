/*
 * Turns the host part of a URL into a typed host with one canonical spelling. parse_host picks the
 * route: square brackets mean IPv6, an opaque host is only checked and percent-encoded, and other
 * text is percent-decoded, repaired to valid UTF-8 and mapped to an ASCII domain. The test for
 * IPv4 runs on that ASCII result, so a number written with escapes is still recognised. Failures
 * come back as a UrlError value, and the ICU processor is the only state shared between calls.
 */
#include "base/url/host.hpp"

#include <unicode/uidna.h>

#include <array>
#include <charconv>
#include <cstddef>
#include <memory>
#include <optional>

#include "base/url/percent_encoding.hpp"
#include "url/chars.hpp"

namespace base::url {
namespace {

using detail::hex_value;
using detail::is_ascii_digit;
using detail::is_ascii_hex;

std::expected<Host, UrlError> fail(UrlErrorKind kind) {
  return std::unexpected(UrlError{kind});
}

// The 24 bytes hold any 64-bit value in base 10 (20 digits) or base 16 (16 digits), the two bases
// used here, so the error code of to_chars is not looked at.
void append_number(std::string& out, std::uint64_t value, int base) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, base).ptr;
  out.append(digits, end);
}

// --- IPv4 -----------------------------------------------------------------------------------

// Parses one dotted part: decimal, "0x" hex or leading-zero octal. Values past 2^32 are clamped,
// since anything that large fails the range check anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    // A bare "0x" leaves no digits and therefore counts as 0.
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    // "010" is octal 8, while a lone "0" is too short for this branch and stays decimal.
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    unsigned digit;
    if (radix == 16 && is_ascii_hex(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else if (is_ascii_digit(c) && static_cast<unsigned>(c - '0') < radix) {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    // Clamping after each digit keeps the next multiplication far below the 64-bit limit, however
    // long the part is.
    if (value > (std::uint64_t{1} << 33)) value = std::uint64_t{1} << 33;
  }
  return value;
}

// Whether the last dotted part is a number, which makes the whole host an IPv4 address.
bool ends_in_a_number(std::string_view input) {
  if (!input.empty() && input.back() == '.') {
    // One trailing dot is allowed, as in "1.2.3.4.", but a host of just "." is not a number.
    input.remove_suffix(1);
    if (input.empty()) return false;
  }
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && is_ascii_digit(c);
  if (all_digits) return true;
  return parse_ipv4_number(last).has_value();
}

std::expected<Host, UrlError> parse_ipv4(std::string_view input) {
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  while (true) {
    const std::size_t dot = input.find('.');
    const std::string_view part = input.substr(0, dot);
    // Tested before the store below, so a fifth part is refused instead of being written past the
    // array.
    if (count == 4) return fail(UrlErrorKind::kInvalidIpv4Address);
    const auto n = parse_ipv4_number(part);
    if (!n) return fail(UrlErrorKind::kInvalidIpv4Address);
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    input.remove_prefix(dot + 1);
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return fail(UrlErrorKind::kInvalidIpv4Address);
  }
  // The last part fills all the bytes that the earlier ones leave. With two parts it may take
  // three bytes and must be below 1 << 24, so "1.2" becomes 1.0.0.2.
  const std::uint64_t last = numbers[count - 1];
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) {
    return fail(UrlErrorKind::kInvalidIpv4Address);
  }
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    append_number(text, (address >> shift) & 255, 10);
    if (shift != 0) text += '.';
  }
  return Host{HostKind::kIpv4, std::move(text)};
}

// --- IPv6 -----------------------------------------------------------------------------------

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written as "::".
  int compress = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    // The strict comparison lets the earlier run win a tie, and the starting length of 1 rules out
    // a lone zero.
    if (j - i > best_len) {
      best_len = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // Past the start, the piece before the run has already written one colon, so one more
      // completes the "::". The pieces 1,0,0,0,0,0,0,1 give "[1::1]".
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    append_number(out, address[i], 16);
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// Takes the text without its brackets and fills the pieces from left to right. The variable piece
// is the next free slot; compress is the slot just after a "::", or -1 when there was none.
std::expected<Host, UrlError> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = input.size();
  // Gives -1 past the end, which matches no character test, so looking ahead needs no bounds
  // checks.
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };
  const auto bad = [] { return fail(UrlErrorKind::kInvalidIpv6Address); };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return bad();
    p += 2;
    // The "::" takes a slot of its own and so stands for at least one zero piece.
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return bad();
    if (at(p) == ':') {
      // With a second "::" the lengths of the two gaps could not be told.
      if (compress != -1) return bad();
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && is_ascii_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return bad();
      // These digits begin a dotted IPv4 tail, so go back and read them again as decimal.
      p -= static_cast<std::size_t>(length);
      // The tail fills two pieces, so at most six may come before it.
      if (piece > 6) return bad();
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return bad();
          }
        }
        if (!is_ascii_digit(at(p))) return bad();
        while (is_ascii_digit(at(p))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            // A leading zero is refused: "0" is accepted, "01" is not.
            return bad();
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return bad();
          ++p;
        }
        // Two decimal numbers share one 16-bit piece: 192 and then 168 give 192 * 256 + 168 =
        // 0xC0A8.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return bad();
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon must be followed by more text, so "1:" fails.
      if (at(p) == -1) return bad();
    } else if (at(p) != -1) {
      return bad();
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // Moves the pieces after the "::" to the right end. "1::2" arrives with piece 3 and compress
    // 2, so one swap puts the 2 into slot 7 and leaves zeros in slots 1 to 6.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return bad();
  }
  return Host{HostKind::kIpv6, serialize_ipv6(address)};
}

// --- Opaque hosts and domains ---------------------------------------------------------------

std::expected<Host, UrlError> parse_opaque_host(std::string_view input) {
  // The host is not decoded here, and "%" is not on the forbidden list, so text with escapes is
  // accepted.
  for (char c : input) {
    if (detail::is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
      return fail(UrlErrorKind::kInvalidDomainCharacter);
    }
  }
  return Host{input.empty() ? HostKind::kEmpty : HostKind::kOpaque,
              percent_encode(input, kC0ControlSet)};
}

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// The processor is immutable once made, so one instance serves every thread.
const UIDNA* idna_processor() {
  // A failed open is kept too: the pointer stays null, and domain_to_ascii then reports
  // kInvalidDomain for each name that needs the processor.
  static const std::unique_ptr<UIDNA, IdnaCloser> processor = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? idna : nullptr);
  }();
  return processor.get();
}

// Errors that only the hyphen and DNS length checks raise; both checks are off for URLs.
constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Lets a plain ASCII name bypass ICU, since lowercasing is all that it needs.
bool needs_idna(std::string_view domain) {
  for (std::size_t i = 0; i < domain.size(); ++i) {
    const auto c = static_cast<unsigned char>(domain[i]);
    if (c >= 0x80) return true;
    // A label starting with "xn--" must be checked as Punycode.
    if ((i == 0 || domain[i - 1] == '.') && domain.size() - i >= 4 && (c | 0x20) == 'x' &&
        (domain[i + 1] | 0x20) == 'n' && domain[i + 2] == '-' && domain[i + 3] == '-') {
      return true;
    }
  }
  return false;
}

}  // namespace

std::expected<std::string, UrlError> domain_to_ascii(std::string_view input) {
  std::string result;
  if (!needs_idna(input)) {
    result.reserve(input.size());
    for (char c : input) result += detail::ascii_lower(c);
  } else {
    const UIDNA* idna = idna_processor();
    if (idna == nullptr) return std::unexpected(UrlError{UrlErrorKind::kInvalidDomain});
    // This size is a first guess. On overflow ICU reports the length it needs, so the second
    // attempt has room; an overflow there counts as a failure.
    result.resize(input.size() * 2 + 16);
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode status = U_ZERO_ERROR;
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      const int32_t length = uidna_nameToASCII_UTF8(
          idna, input.data(), static_cast<int32_t>(input.size()), result.data(),
          static_cast<int32_t>(result.size()), &info, &status);
      if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
        result.resize(static_cast<std::size_t>(length) + 1);
        continue;
      }
      if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) {
        return std::unexpected(UrlError{UrlErrorKind::kInvalidDomain});
      }
      // Cuts off the unused buffer, whose NUL bytes would otherwise fail the check below.
      result.resize(static_cast<std::size_t>(length));
      break;
    }
  }
  // The mapping can remove characters, so input that was not empty may still end up empty.
  if (result.empty()) return std::unexpected(UrlError{UrlErrorKind::kInvalidDomain});
  // Checked after the mapping, because that can produce delimiters. A host given as "%2541"
  // arrives as "%41" and is refused for its "%" instead of being decoded again.
  for (char c : result) {
    if (detail::is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return std::unexpected(UrlError{UrlErrorKind::kInvalidDomainCharacter});
    }
  }
  return result;
}

std::expected<Host, UrlError> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return fail(UrlErrorKind::kInvalidIpv6Address);
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (is_opaque) return parse_opaque_host(input);
  if (input.empty()) return fail(UrlErrorKind::kEmptyHost);

  std::string decoded;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    // Escapes can decode to any bytes, so validity is tested after the decoding. From here on
    // domain views decoded, which has to stay alive and unchanged.
    decoded = percent_decode(input);
    if (!detail::is_valid_utf8(decoded)) decoded = detail::repair_utf8(decoded);
    domain = decoded;
  } else if (!detail::is_valid_utf8(input)) {
    decoded = detail::repair_utf8(input);
    domain = decoded;
  }
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::unexpected(ascii.error());
  // "0x7F.1" takes this route and becomes 127.0.0.1.
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return Host{HostKind::kDomain, std::move(*ascii)};
}

}  // namespace base::url
