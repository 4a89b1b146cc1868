#include "base/json/write.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/json/value.hpp"

namespace base::json {
namespace {

// 0: copied unchanged; otherwise the letter of its short escape, or 'u' for \u00xx.
constexpr auto kEscape = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}();

}  // namespace

// Eight bytes at a time: the lowest byte that needs an escape is marked by its top bit (bytes
// above it may be marked too).
inline std::uint64_t escapes_in(std::uint64_t w) {
  constexpr std::uint64_t k01 = 0x0101010101010101ull, k80 = 0x8080808080808080ull;
  std::uint64_t q = w ^ (k01 * '"');
  std::uint64_t b = w ^ (k01 * '\\');
  return (((q - k01) & ~q) | ((b - k01) & ~b) | ((w - k01 * 0x20) & ~w)) & k80;
}

namespace {

// The first byte of `s` that needs an escape, or its end.
inline const char* first_escape(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  for (; end - p >= 16; p += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i e = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                             _mm_cmpeq_epi8(_mm_subs_epu8(x, control), _mm_setzero_si128()));
    if (auto m = static_cast<unsigned>(_mm_movemask_epi8(e))) return p + __builtin_ctz(m);
  }
#endif
  for (; end - p >= 8; p += 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (std::uint64_t m = escapes_in(w)) return p + (__builtin_ctzll(m) >> 3);
  }
  while (p < end && !kEscape[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

}  // namespace

void write_string(std::string& out, std::string_view s) {
  const char* end = s.data() + s.size();
  const char* esc = first_escape(s.data(), end);
  if (esc == end) {
    // Nothing to escape, the usual case: one copy.
    out.push_back('"');
    out.append(s.data(), s.size());
    out.push_back('"');
    return;
  }
  out.push_back('"');
  const char* p = esc;
  const char* run = s.data();
  while (p < end) {
    if (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      std::uint64_t m = escapes_in(w);
      if (!m) {
        p += 8;
        continue;
      }
      p += __builtin_ctzll(m) >> 3;
    }
    char e = kEscape[static_cast<unsigned char>(*p)];
    if (!e) {
      ++p;
      continue;
    }
    out.append(run, p);
    out.push_back('\\');
    if (e == 'u') {
      static constexpr char kDigits[] = "0123456789abcdef";
      unsigned char c = static_cast<unsigned char>(*p);
      char u[5] = {'u', '0', '0', kDigits[c >> 4], kDigits[c & 15]};
      out.append(u, 5);
    } else {
      out.push_back(e);
    }
    run = ++p;
  }
  out.append(run, end);
  out.push_back('"');
}

void write_u64(std::string& out, std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void write_i64(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void write_f64(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  if (std::signbit(v)) out.push_back('-');
  v = std::fabs(v);
  if (v == 0) {
    out += "0.0";
    return;
  }
  // Shortest round-trip digits, laid out as serde_json (ryu) lays them out.
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  char digits[20];
  int length = 0;
  const char* q = buf;
  for (; q < r.ptr && *q != 'e'; ++q) {
    if (*q != '.') digits[length++] = *q;
  }
  int exp10 = 0;
  std::from_chars(q + 1 + (q[1] == '+'), r.ptr, exp10);
  int kk = exp10 + 1;  // 10^(kk-1) <= v < 10^kk
  int k = kk - length;
  if (k >= 0 && kk <= 16) {
    out.append(digits, static_cast<std::size_t>(length));
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out.append(digits, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(digits + kk, static_cast<std::size_t>(length - kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits, static_cast<std::size_t>(length));
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits + 1, static_cast<std::size_t>(length - 1));
    }
    out.push_back('e');
    write_i64(out, kk - 1);
  }
}

void write_value(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::Null: out += "null"; return;
    case Kind::Bool: write_bool(out, *v.as_bool()); return;
    case Kind::U64: write_u64(out, *v.as_u64()); return;
    case Kind::I64: write_i64(out, *v.as_i64()); return;
    case Kind::F64: write_f64(out, *v.as_f64()); return;
    case Kind::String: write_string(out, *v.as_string()); return;
    case Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const Value& item : *v.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        write_value(out, item);
      }
      out.push_back(']');
      return;
    }
    case Kind::Object: {
      out.push_back('{');
      bool first = true;
      for (const Member& m : *v.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        write_string(out, m.key);
        out.push_back(':');
        write_value(out, m.value);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace base::json
