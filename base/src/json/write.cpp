#include "base/json/write.hpp"

#include <algorithm>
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

// A word at a time (8 or 4 bytes): the lowest byte that needs an escape is marked by its top bit
// (bytes above it may be marked too).
template <class W>
inline W escapes_in(W w) {
  constexpr W k01 = static_cast<W>(0x0101010101010101ull);
  constexpr W k80 = static_cast<W>(0x8080808080808080ull);
  W q = w ^ (k01 * '"');
  W b = w ^ (k01 * '\\');
  return (((q - k01) & ~q) | ((b - k01) & ~b) | ((w - k01 * 0x20) & ~w)) & k80;
}

// The last `rem` bytes of a clean run, from one to two words of them: both words (which overlap)
// checked and copied whole. False, with nothing written, when one of the bytes needs an escape.
template <class W>
inline bool copy_clean_tail(char*& d, const char* p, std::size_t rem) {
  W w0, w1;
  std::memcpy(&w0, p, sizeof(W));
  std::memcpy(&w1, p + rem - sizeof(W), sizeof(W));
  if (escapes_in(w0) | escapes_in(w1)) return false;
  std::memcpy(d, &w0, sizeof(W));
  std::memcpy(d + rem - sizeof(W), &w1, sizeof(W));
  d += rem;
  return true;
}

// Input bytes taken per step: each may grow to six (\u00xx), so a step asks for at most
// 6 * kStep bytes of room beyond what the text needs.
constexpr std::size_t kStep = 2048;
// Room past the end of what a step writes: the wide copies below store whole words.
constexpr std::size_t kSlack = 16;

// Copies a short piece (a key and its quotes) with a few fixed-size moves rather than a call.
inline char* copy_short(char* d, const char* p, std::size_t n) {
  if (n >= 8 && n <= 16) {
    std::memcpy(d, p, 8);
    std::memcpy(d + n - 8, p + n - 8, 8);
  } else if (n > 16 && n <= 32) {
    std::memcpy(d, p, 16);
    std::memcpy(d + n - 16, p + n - 16, 16);
  } else if (n) {
    std::memcpy(d, p, n);
  }
  return d + n;
}

// Copies [p, stop) to d with escapes; returns the end of what was written. Words are copied
// whole and then cut at their first byte that needs an escape, so a clean run costs one load
// and one store per 16 bytes.
inline char* escape_into(char* d, const char* p, const char* stop) {
  for (;;) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1F);
    while (stop - p >= 16) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), x);
      __m128i e = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                               _mm_cmpeq_epi8(_mm_subs_epu8(x, control), _mm_setzero_si128()));
      if (auto m = static_cast<unsigned>(_mm_movemask_epi8(e))) {
        unsigned k = static_cast<unsigned>(__builtin_ctz(m));
        p += k;
        d += k;
        goto escape;
      }
      p += 16;
      d += 16;
    }
#endif
    // The last 4 to 15 bytes of a clean run: two overlapping words, checked and copied whole.
    if (const auto rem = static_cast<std::size_t>(stop - p); rem >= 8 && rem < 16) {
      if (copy_clean_tail<std::uint64_t>(d, p, rem)) return d;
    } else if (rem >= 4 && rem < 8) {
      if (copy_clean_tail<std::uint32_t>(d, p, rem)) return d;
    }
    while (stop - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      std::memcpy(d, &w, 8);
      if (std::uint64_t m = escapes_in<std::uint64_t>(w)) {
        unsigned k = static_cast<unsigned>(__builtin_ctzll(m) >> 3);
        p += k;
        d += k;
        goto escape;
      }
      p += 8;
      d += 8;
    }
    for (;;) {
      if (p == stop) return d;
      if (kEscape[static_cast<unsigned char>(*p)]) break;
      *d++ = *p++;
    }
  escape:
    char e = kEscape[static_cast<unsigned char>(*p)];
    *d++ = '\\';
    if (e == 'u') {
      static constexpr char kDigits[] = "0123456789abcdef";
      unsigned char c = static_cast<unsigned char>(*p);
      d[0] = 'u';
      d[1] = '0';
      d[2] = '0';
      d[3] = kDigits[c >> 4];
      d[4] = kDigits[c & 15];
      d += 5;
    } else {
      *d++ = e;
    }
    ++p;
  }
}

}  // namespace

void write_entry_string(std::string& out, std::string_view prefix, std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
  bool opening = true;
  do {
    const char* stop = p + std::min<std::size_t>(static_cast<std::size_t>(end - p), kStep);
    const bool closing = stop == end;
    const std::size_t len = out.size();
    const std::size_t room = prefix.size() + 6 * static_cast<std::size_t>(stop - p) + 2 + kSlack;
    out.resize_and_overwrite(len + room, [&](char* base, std::size_t) {
      char* d = base + len;
      if (opening) {
        d = copy_short(d, prefix.data(), prefix.size());
        *d++ = '"';
      }
      d = escape_into(d, p, stop);
      if (closing) *d++ = '"';
      return static_cast<std::size_t>(d - base);
    });
    opening = false;
    p = stop;
  } while (p < end);
}

void Room::open() {
  const std::size_t len = out.size();
  out.resize_and_overwrite(out.capacity(), [](char*, std::size_t n) { return n; });
  d = out.data() + len;
  end = out.data() + out.size();
}

void Room::grow(std::size_t n) {
  close();
  out.reserve(out.size() + n);
  open();
}

void Room::put_long_entry(std::string_view prefix, std::string_view s) {
  close();
  write_entry_string(out, prefix, s);
  open();
}

char* put_string(char* d, std::string_view s) {
  *d++ = '"';
  d = escape_into(d, s.data(), s.data() + s.size());
  *d++ = '"';
  return d;
}

char* put_u64(char* d, std::uint64_t v) {
  return std::to_chars(d, d + 20, v).ptr;
}

char* put_i64(char* d, std::int64_t v) {
  return std::to_chars(d, d + 20, v).ptr;
}

void write_string(std::string& out, std::string_view s) {
  write_entry_string(out, {}, s);
}

namespace {

// Decimal digits written in place: 20 bytes hold any 64-bit value with its sign.
template <class I>
void write_integer(std::string& out, I v) {
  const std::size_t len = out.size();
  out.resize_and_overwrite(len + 20, [&](char* base, std::size_t) {
    return static_cast<std::size_t>(std::to_chars(base + len, base + len + 20, v).ptr - base);
  });
}

}  // namespace

void write_u64(std::string& out, std::uint64_t v) {
  write_integer(out, v);
}

void write_i64(std::string& out, std::int64_t v) {
  write_integer(out, v);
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
