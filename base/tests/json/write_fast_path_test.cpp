// A record's entries are written in place into the output's spare capacity, and through the string
// when the room runs out or the value is of a kind that needs it: whichever way each entry goes,
// the text must be the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"
#include "escaped.hpp"

namespace wfast {

enum class Mood { Calm, Loud };

struct Inner {
  std::string name;
};

// Every kind of entry: strings (plain, optional, omitted when empty), booleans, integers of
// each width, a unit enumeration, a list of strings, a nested record, absent optionals.
struct Mixed {
  std::optional<std::string> lead;
  std::string text;
  bool flag = false;
  std::uint8_t u8 = 0;
  std::int16_t i16 = 0;
  std::uint32_t u32 = 0;
  std::int64_t i64 = 0;
  std::uint64_t u64 = 0;
  std::optional<std::int64_t> maybe;
  Mood mood = Mood::Calm;
  std::optional<Mood> maybe_mood;
  std::vector<std::string> names;
  std::optional<Inner> inner;
  std::string skipped;
  bool hidden = false;
  std::optional<std::string> gone;
  std::optional<std::string> tail;
};

struct Str {
  std::string s;
};
struct Num {
  std::int64_t i = 0;
  std::uint64_t u = 0;
};

}  // namespace wfast

namespace bj = base::json;

template <>
struct bj::Codec<wfast::Mood> : bj::UnitEnum<wfast::Mood> {
  static constexpr std::string_view name = "Mood";
  static constexpr std::array texts = {text(wfast::Mood::Calm, "calm"),
                                       text(wfast::Mood::Loud, "very\"loud")};
};
template <>
struct bj::Codec<wfast::Inner> : bj::Record<wfast::Inner> {
  static constexpr std::string_view name = "Inner";
  static constexpr auto fields = Fields{field("name", &wfast::Inner::name)};
};
template <>
struct bj::Codec<wfast::Mixed> : bj::Record<wfast::Mixed> {
  using R = wfast::Mixed;
  static constexpr std::string_view name = "Mixed";
  static constexpr auto fields = Fields{
      field("lead", &R::lead),
      field("text", &R::text),
      field("flag", &R::flag),
      field("u8", &R::u8),
      field("i16", &R::i16),
      field("u32", &R::u32),
      field("i64", &R::i64),
      field("u64", &R::u64),
      field("maybe", &R::maybe),
      field("mood", &R::mood),
      field("maybeMood", &R::maybe_mood, omit_when_absent),
      field("names", &R::names),
      field("inner", &R::inner),
      field("skipped", &R::skipped, omit_when_empty),
      field("hidden", &R::hidden, omit_when_false),
      field("gone", &R::gone, omit_when_absent),
      field("tail", &R::tail),
  };
};
template <>
struct bj::Codec<wfast::Str> : bj::Record<wfast::Str> {
  static constexpr std::string_view name = "Str";
  static constexpr auto fields = Fields{field("s", &wfast::Str::s)};
};
template <>
struct bj::Codec<wfast::Num> : bj::Record<wfast::Num> {
  static constexpr std::string_view name = "Num";
  static constexpr auto fields = Fields{field("i", &wfast::Num::i), field("u", &wfast::Num::u)};
};

namespace base::json {
namespace {

using test_support::escaped;

// `v` written after "<" into a string with `capacity` bytes reserved.
template <class T>
std::string written_with(const T& v, std::size_t capacity) {
  std::string out;
  out.reserve(capacity);
  out.push_back('<');
  write(v, out);
  return out;
}

struct MixedCase {
  const char* label;
  wfast::Mixed value;
  std::string text;
};

std::vector<MixedCase> mixed_cases() {
  std::vector<MixedCase> cases;
  cases.push_back({"defaults", {},
                   R"({"lead":null,"text":"","flag":false,"u8":0,"i16":0,"u32":0,"i64":0,"u64":0,)"
                   R"("maybe":null,"mood":"calm","names":[],"inner":null,"tail":null})"});
  wfast::Mixed full;
  full.lead = "a\tb";
  full.text = std::string(40, 'x') + "\x01";
  full.flag = true;
  full.u8 = 255;
  full.i16 = -32768;
  full.u32 = 4294967295u;
  full.i64 = std::numeric_limits<std::int64_t>::min();
  full.u64 = std::numeric_limits<std::uint64_t>::max();
  full.maybe = -1;
  full.mood = wfast::Mood::Loud;
  full.maybe_mood = wfast::Mood::Calm;
  full.names = {"", "n\"1", std::string(33, 'y')};
  full.inner = wfast::Inner{"in\\ner"};
  full.skipped = "kept";
  full.hidden = true;
  full.gone = "here";
  full.tail = "end";
  cases.push_back({"every entry present", full,
                   R"({"lead":"a\tb","text":")" + std::string(40, 'x') +
                       R"(\u0001","flag":true,"u8":255,"i16":-32768,"u32":4294967295,)"
                       R"("i64":-9223372036854775808,"u64":18446744073709551615,"maybe":-1,)"
                       R"("mood":"very\"loud","maybeMood":"calm","names":["","n\"1",")" +
                       std::string(33, 'y') +
                       R"("],"inner":{"name":"in\\ner"},"skipped":"kept","hidden":true,)"
                       R"("gone":"here","tail":"end"})"});
  wfast::Mixed omitted_first;
  omitted_first.lead = "l";
  omitted_first.names = {"only"};
  cases.push_back({"one name", omitted_first,
                   R"({"lead":"l","text":"","flag":false,"u8":0,"i16":0,"u32":0,"i64":0,)"
                   R"("u64":0,"maybe":null,"mood":"calm","names":["only"],"inner":null,)"
                   R"("tail":null})"});
  return cases;
}

// Every spare capacity from none to more than the text needs: each entry in turn finds the room
// short and goes through the string, and the text stays the same.
TEST(JsonWriteFastPath, RecordsAtEverySpareCapacity) {
  for (const auto& c : mixed_cases()) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(to_json(c.value), c.text);
    for (std::size_t capacity = 0; capacity < 8 * c.text.size() + 64; ++capacity) {
      ASSERT_EQ(written_with(c.value, capacity), "<" + c.text) << "capacity " << capacity;
    }
    std::vector<wfast::Mixed> list(3, c.value);
    EXPECT_EQ(to_json(list), "[" + c.text + "," + c.text + "," + c.text + "]");
  }
}

// Every byte value at every position of strings around the block sizes, written in place as a
// record's entry, and as a list's element.
TEST(JsonWriteFastPath, EveryByteAtEveryPositionInPlace) {
  for (std::size_t n : {1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 48}) {
    for (std::size_t at = 0; at < n; ++at) {
      for (int b = 0; b < 256; ++b) {
        wfast::Str v;
        for (std::size_t k = 0; k < n; ++k) v.s += static_cast<char>('a' + k % 26);
        v.s[at] = static_cast<char>(b);
        std::string out;
        out.reserve(16 * n + 64);
        write(v, out);
        ASSERT_EQ(out, "{\"s\":" + escaped(v.s) + "}") << "length " << n << " at " << at
                                                       << " byte " << b;
        out.clear();
        write(std::vector<std::string>{v.s, v.s}, out);
        ASSERT_EQ(out, "[" + escaped(v.s) + "," + escaped(v.s) + "]");
      }
    }
  }
}

// Strings long enough that no room holds them: through the string, in its steps.
TEST(JsonWriteFastPath, LongStrings) {
  for (std::size_t n : {2047, 2048, 2049, 5000}) {
    wfast::Str v{std::string(n, 'q') + "\n"};
    EXPECT_EQ(to_json(v), "{\"s\":" + escaped(v.s) + "}");
    std::string big;
    big.reserve(8 * n);
    write(v, big);
    EXPECT_EQ(big, "{\"s\":" + escaped(v.s) + "}");
  }
}

// Integers of every decimal width, at both ends of each width.
TEST(JsonWriteFastPath, IntegersOfEveryWidth) {
  std::vector<std::int64_t> signed_values = {0, std::numeric_limits<std::int64_t>::min(),
                                             std::numeric_limits<std::int64_t>::max()};
  std::vector<std::uint64_t> unsigned_values = {0, std::numeric_limits<std::uint64_t>::max()};
  std::uint64_t p = 1;
  for (int digits = 1; digits <= 19; ++digits, p *= 10) {
    for (std::uint64_t u : {p, p * 10 - 1}) {
      unsigned_values.push_back(u);
      signed_values.push_back(static_cast<std::int64_t>(u));
      signed_values.push_back(-static_cast<std::int64_t>(u));
    }
  }
  unsigned_values.push_back(p);  // 10^19, twenty digits
  for (std::size_t k = 0; k < signed_values.size(); ++k) {
    wfast::Num v{signed_values[k], unsigned_values[k % unsigned_values.size()]};
    const std::string want = "{\"i\":" + std::to_string(v.i) + ",\"u\":" + std::to_string(v.u) + "}";
    for (std::size_t capacity : {0, 30, 40, 64}) {
      EXPECT_EQ(written_with(v, capacity), "<" + want) << capacity;
    }
  }
}

}  // namespace
}  // namespace base::json
