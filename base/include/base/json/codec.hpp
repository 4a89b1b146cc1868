// Record codecs: a record's JSON form is declared once, next to its struct, as its key table;
// the writer and the three readers (JSON text, parsed Value, buffered Content) come from that
// declaration. See docs/json.md for the declaration API and a worked example.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/json/content.hpp"
#include "base/json/error.hpp"
#include "base/json/reader.hpp"
#include "base/json/value.hpp"
#include "base/json/write.hpp"

namespace base::json {

// The codec of a type: specialized for each record and enumeration (usually by deriving from
// Record, UnitEnum, TaggedEnum or UntaggedEnum), and below for the built-in field types.
template <class T>
struct Codec;

// ---------------------------------------------------------------------------------------------
// Presence rules and field declarations

struct FieldOptions {
  unsigned flags = 0;
  std::array<std::string_view, 3> aliases{};
  unsigned alias_count = 0;

  constexpr FieldOptions operator|(const FieldOptions& o) const {
    FieldOptions r = *this;
    r.flags |= o.flags;
    for (unsigned k = 0; k < o.alias_count; ++k) r.aliases[r.alias_count++] = o.aliases[k];
    return r;
  }
  constexpr bool has(unsigned f) const { return (flags & f) != 0; }
};

inline constexpr unsigned kOmitWhenAbsent = 1, kOmitWhenEmpty = 2, kOmitWhenFalse = 4,
                          kDefaulted = 8, kLenient = 16;

// Written only when it has a value (optional fields).
inline constexpr FieldOptions omit_when_absent{kOmitWhenAbsent};
// Written only when not empty (lists, maps, strings).
inline constexpr FieldOptions omit_when_empty{kOmitWhenEmpty};
// Written only when true.
inline constexpr FieldOptions omit_when_false{kOmitWhenFalse};
// A missing key (or a short array form) leaves the member at its initializer.
inline constexpr FieldOptions defaulted{kDefaulted};
// The value is taken in as a JSON value, then converted; a failed conversion reads as absent
// (the member keeps its initializer). Malformed JSON still fails.
inline constexpr FieldOptions lenient{kLenient};
// One more accepted key on reading; written under the main key only.
constexpr FieldOptions alias(std::string_view key) {
  FieldOptions o;
  o.aliases[0] = key;
  o.alias_count = 1;
  return o;
}

template <class T, class M>
struct Field {
  using Record = T;
  using Member = M;
  std::string_view key;
  M T::*member;
  FieldOptions options;
};

// One row of a record's key table.
template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member, FieldOptions options = {}) {
  return Field<T, M>{key, member, options};
}

namespace detail {

template <std::size_t I, class F>
struct FieldSlot {
  F row;
};

template <class Seq, class... F>
struct FieldSlots;
template <std::size_t... I, class... F>
struct FieldSlots<std::index_sequence<I...>, F...> : FieldSlot<I, F>... {
  constexpr explicit FieldSlots(const F&... f) : FieldSlot<I, F>{f}... {}
};

template <std::size_t I, class F>
constexpr const F& row_at(const FieldSlot<I, F>& s) {
  return s.row;
}

}  // namespace detail

// A record's key table: `static constexpr auto fields = Fields{field(...), ...};`. A plain list
// of rows: unlike a std::tuple it has one constructor, so a long table costs little to compile.
template <class... F>
struct Fields : detail::FieldSlots<std::make_index_sequence<sizeof...(F)>, F...> {
  static constexpr std::size_t size = sizeof...(F);
  constexpr Fields(const F&... f)
      : detail::FieldSlots<std::make_index_sequence<sizeof...(F)>, F...>(f...) {}
};
template <class... F>
Fields(F...) -> Fields<F...>;

namespace detail {

// Rows of a key table: Fields, or (the older spelling) a std::tuple.
template <class L>
struct RowCount : std::tuple_size<L> {};
template <class... F>
struct RowCount<Fields<F...>> : std::integral_constant<std::size_t, sizeof...(F)> {};

template <std::size_t I, class L>
constexpr const auto& row_of(const L& rows) {
  if constexpr (requires { L::size; }) {
    return row_at<I>(rows);
  } else {
    return std::get<I>(rows);
  }
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Reading from a tree (Value or Content): the first error is kept here.

struct TreeContext {
  std::optional<Error> error;
  // Read with the texts of a buffered value even when the node is a parsed Value (the inner
  // reads of tagged enumerations).
  bool buffered = false;
  bool fail(Error e) {
    if (!error) error = std::move(e);
    return false;
  }
};

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The field types whose entry (key and value) the writer puts out in one step.
template <class T>
struct PlainScalar
    : std::bool_constant<std::is_same_v<T, bool> || std::is_same_v<T, std::uint8_t> ||
                         std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t> ||
                         std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int8_t> ||
                         std::is_same_v<T, std::int16_t> || std::is_same_v<T, std::int32_t> ||
                         std::is_same_v<T, std::int64_t>> {};
template <class T>
struct PlainScalar<std::optional<T>> : PlainScalar<T> {};
// A field's type without its optional.
template <class T>
struct Unwrapped {
  using type = T;
};
template <class T>
struct Unwrapped<std::optional<T>> {
  using type = T;
};
// Codecs with a text for each value (unit enumerations), which a record writes as a string.
template <class X>
concept HasTexts = requires(const X& v) { Codec<X>::text_of(v); };

inline const Object* members_of(const Value& v) { return v.as_object(); }
inline const Content::Members* members_of(const Content& c) { return c.as_object(); }

inline Unexpected unexpected_of(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return Unexpected::null();
    case Kind::Bool: return Unexpected::boolean(*v.as_bool());
    case Kind::U64: return Unexpected::unsigned_int(*v.as_u64());
    case Kind::I64: return Unexpected::signed_int(*v.as_i64());
    case Kind::F64: return Unexpected::floating(*v.as_f64());
    case Kind::String: return Unexpected::string(*v.as_string());
    case Kind::Array: return Unexpected::seq();
    case Kind::Object: return Unexpected::map();
  }
  return {};
}
inline Unexpected unexpected_of(const Content& v) {
  switch (v.kind()) {
    case Kind::Null: return Unexpected::null();
    case Kind::Bool: return Unexpected::boolean(*v.as_bool());
    case Kind::U64: return Unexpected::unsigned_int(*v.as_u64());
    case Kind::I64: return Unexpected::signed_int(*v.as_neg());
    case Kind::F64: return Unexpected::floating(*v.as_double());
    case Kind::String: return Unexpected::string(*v.as_string());
    case Kind::Array: return Unexpected::seq();
    case Kind::Object: return Unexpected::map();
  }
  return {};
}
inline Number number_of(const Value& v) {
  Number n;
  n.kind = v.kind();
  if (auto* u = v.as_u64()) n.u = *u;
  if (v.is_i64()) n.i = *v.as_i64();
  if (v.is_f64()) n.f = *v.as_f64();
  return n;
}
inline Number number_of(const Content& v) {
  Number n;
  n.kind = v.kind();
  if (auto* u = v.as_u64()) n.u = *u;
  if (auto* i = v.as_neg()) n.i = *i;
  if (auto* f = v.as_double()) n.f = *f;
  return n;
}
inline bool is_number(Kind k) { return k == Kind::U64 || k == Kind::I64 || k == Kind::F64; }

// Fails with "invalid type" unless the reader stands at the given opening byte.
inline bool expect_open(Reader& r, int c, char open, std::string_view expected) {
  if (c == open) return true;
  if (c < 0) return r.fail_peek(Syntax::EofWhileParsingValue);
  return r.fail_invalid_type(expected);
}

// A key table entry for lookup: precomputed hash slots, no chain of string compares.
struct KeySlot {
  std::string_view key;
  int field = -1;
};

constexpr std::size_t key_hash(std::string_view k) {
  std::size_t h = k.size() * 0x9E3779B1u;
  if (!k.empty()) {
    h ^= static_cast<unsigned char>(k.front()) * 0x85EBCA77u;
    h ^= static_cast<unsigned char>(k.back()) * 0xC2B2AE3Du;
    h ^= static_cast<unsigned char>(k[k.size() / 2]) * 0x27D4EB2Fu;
  }
  return h ^ (h >> 15);
}

template <std::size_t Slots>
struct KeyTable {
  std::array<KeySlot, Slots> slots{};
  constexpr void insert(std::string_view key, int field) {
    std::size_t i = key_hash(key) & (Slots - 1);
    while (slots[i].field >= 0) i = (i + 1) & (Slots - 1);
    slots[i] = KeySlot{key, field};
  }
  int find(std::string_view key) const {
    std::size_t i = key_hash(key) & (Slots - 1);
    for (;;) {
      const KeySlot& s = slots[i];
      if (s.field < 0) return -1;
      if (s.key.size() == key.size() && same_bytes(s.key.data(), key.data(), key.size())) {
        return s.field;
      }
      i = (i + 1) & (Slots - 1);
    }
  }
};

constexpr std::size_t slots_for(std::size_t n) {
  std::size_t s = 4;
  while (s < 2 * n + 1) s *= 2;
  return s;
}

// `,"key` and then `tail` (a key entry made at compile time), and one spare byte after it so
// that the entry can be copied as a whole number of bytes from its second byte as well.
template <std::size_t N>
constexpr std::array<char, N + 1> make_entry(std::string_view key, std::string_view tail) {
  std::array<char, N + 1> a{};
  a[0] = ',';
  a[1] = '"';
  for (std::size_t k = 0; k < key.size(); ++k) a[k + 2] = key[k];
  for (std::size_t k = 0; k < tail.size(); ++k) a[key.size() + 2 + k] = tail[k];
  return a;
}

// The fields of a record read so far: one bit each.
template <std::size_t N>
struct SeenKeys {
  std::array<std::uint64_t, (N + 63) / 64> words{};
  constexpr bool test(std::size_t k) const { return ((words[k >> 6] >> (k & 63)) & 1) != 0; }
  constexpr void set(std::size_t k) { words[k >> 6] |= std::uint64_t{1} << (k & 63); }
};

// Keys are written without escaping, so they must not need any.
constexpr bool plain_key(std::string_view k) {
  for (char c : k) {
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Entry points

// Appends the JSON text of a value.
template <class T>
void write(const T& v, std::string& out) {
  Codec<T>::write(out, v);
}

// The JSON text of a value in a new string (room for 128 bytes reserved up front).
template <class T>
std::string to_json(const T& v) {
  std::string out;
  out.reserve(128);
  Codec<T>::write(out, v);
  return out;
}

// Reads a value from JSON text; the error carries the position.
template <class T>
std::expected<T, Error> read(std::string_view text, ReadOptions options = {}) {
  Reader r(text, options);
  T out{};
  if (!Codec<T>::read(r, out) || !r.finish()) return std::unexpected(r.take_error());
  return out;
}

// Reads a value from a parsed JSON value; the error has no position.
template <class T>
std::expected<T, Error> from_value(const Value& v) {
  TreeContext ctx;
  T out{};
  if (!Codec<T>::read_tree(ctx, v, out)) return std::unexpected(std::move(*ctx.error));
  return out;
}

// Reads a value from a buffered value; the error has no position.
template <class T>
std::expected<T, Error> from_content(const Content& c) {
  TreeContext ctx;
  ctx.buffered = true;
  T out{};
  if (!Codec<T>::read_tree(ctx, c, out)) return std::unexpected(std::move(*ctx.error));
  return out;
}

// Writes a record into a parsed value (whose objects are then in key byte order).
template <class T>
Value to_value(const T& v) {
  return *parse(to_json(v));
}

// ---------------------------------------------------------------------------------------------
// Built-in field types

template <>
struct Codec<std::string> {
  static void write(std::string& out, const std::string& v) { write_string(out, v); }
  static bool read(Reader& r, std::string& out) {
    int c = r.peek_ws();
    if (!detail::expect_open(r, c, '"', "a string")) return false;
    r.eat();
    return r.read_string(out);
  }
  template <class N>
  static bool read_tree(TreeContext& ctx, const N& n, std::string& out) {
    if (auto* s = n.as_string()) {
      out = *s;
      return true;
    }
    return ctx.fail(invalid_type(detail::unexpected_of(n), "a string"));
  }
};

template <>
struct Codec<bool> {
  static void write(std::string& out, bool v) { write_bool(out, v); }
  static bool read(Reader& r, bool& out) {
    int c = r.peek_ws();
    if (c == 't') {
      out = true;
      return r.read_word("true");
    }
    if (c == 'f') {
      out = false;
      return r.read_word("false");
    }
    if (c < 0) return r.fail_peek(Syntax::EofWhileParsingValue);
    return r.fail_invalid_type("a boolean");
  }
  template <class N>
  static bool read_tree(TreeContext& ctx, const N& n, bool& out) {
    if (auto* b = n.as_bool()) {
      out = *b;
      return true;
    }
    return ctx.fail(invalid_type(detail::unexpected_of(n), "a boolean"));
  }
};

namespace detail {

template <class I>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<I, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<I, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<I, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<I, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<I, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
  else return "i64";
}

// Converts a read number into an integer field: out of range is an invalid value, a fraction
// or exponent an invalid type.
template <class I>
std::optional<Error> number_to_int(const Number& n, I& out) {
  constexpr auto name = int_name<I>();
  if (n.kind == Kind::U64) {
    if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
      out = static_cast<I>(n.u);
      return std::nullopt;
    }
    return invalid_value(Unexpected::unsigned_int(n.u), name);
  }
  if (n.kind == Kind::I64) {
    if constexpr (std::is_signed_v<I>) {
      if (n.i >= static_cast<std::int64_t>(std::numeric_limits<I>::min())) {
        out = static_cast<I>(n.i);
        return std::nullopt;
      }
    }
    return invalid_value(Unexpected::signed_int(n.i), name);
  }
  return invalid_type(Unexpected::floating(n.f), name);
}

template <class I>
struct IntCodec {
  static void write(std::string& out, I v) {
    if constexpr (std::is_signed_v<I>) {
      write_i64(out, v);
    } else {
      write_u64(out, v);
    }
  }
  static bool read(Reader& r, I& out) {
    int c = r.peek_ws();
    if (c == '-' || (c >= '0' && c <= '9')) {
      // Most integers are small and plain: read without the general number reader.
      std::uint64_t small;
      if (c != '-' && r.take_small_u64(small)) {
        if (small <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
          out = static_cast<I>(small);
          return true;
        }
        return r.fail(invalid_value(Unexpected::unsigned_int(small), int_name<I>()));
      }
      Number n;
      if (!r.read_number(n)) return false;
      if (auto e = number_to_int(n, out)) return r.fail(std::move(*e));
      return true;
    }
    if (c < 0) return r.fail_peek(Syntax::EofWhileParsingValue);
    return r.fail_invalid_type(int_name<I>());
  }
  template <class N>
  static bool read_tree(TreeContext& ctx, const N& n, I& out) {
    if (!is_number(n.kind())) return ctx.fail(invalid_type(unexpected_of(n), int_name<I>()));
    if (auto e = number_to_int(number_of(n), out)) return ctx.fail(std::move(*e));
    return true;
  }
};

}  // namespace detail

template <> struct Codec<std::uint8_t> : detail::IntCodec<std::uint8_t> {};
template <> struct Codec<std::uint16_t> : detail::IntCodec<std::uint16_t> {};
template <> struct Codec<std::uint32_t> : detail::IntCodec<std::uint32_t> {};
template <> struct Codec<std::uint64_t> : detail::IntCodec<std::uint64_t> {};
template <> struct Codec<std::int8_t> : detail::IntCodec<std::int8_t> {};
template <> struct Codec<std::int16_t> : detail::IntCodec<std::int16_t> {};
template <> struct Codec<std::int32_t> : detail::IntCodec<std::int32_t> {};
template <> struct Codec<std::int64_t> : detail::IntCodec<std::int64_t> {};

template <>
struct Codec<double> {
  static void write(std::string& out, double v) { write_f64(out, v); }
  static double to_double(const Number& n) {
    return n.kind == Kind::U64 ? static_cast<double>(n.u)
           : n.kind == Kind::I64 ? static_cast<double>(n.i) : n.f;
  }
  static bool read(Reader& r, double& out) {
    int c = r.peek_ws();
    if (c == '-' || (c >= '0' && c <= '9')) {
      Number n;
      if (!r.read_number(n)) return false;
      out = to_double(n);
      return true;
    }
    if (c < 0) return r.fail_peek(Syntax::EofWhileParsingValue);
    return r.fail_invalid_type("f64");
  }
  template <class N>
  static bool read_tree(TreeContext& ctx, const N& n, double& out) {
    if (!detail::is_number(n.kind())) {
      return ctx.fail(invalid_type(detail::unexpected_of(n), "f64"));
    }
    out = to_double(detail::number_of(n));
    return true;
  }
};

template <>
struct Codec<Value> {
  static void write(std::string& out, const Value& v) { write_value(out, v); }
  static bool read(Reader& r, Value& out) { return r.read_value(out); }
  static bool read_tree(TreeContext&, const Value& n, Value& out) {
    out = n;
    return true;
  }
  static bool read_tree(TreeContext&, const Content& n, Value& out) {
    out = n.to_value();
    return true;
  }
};

template <class X>
struct Codec<std::optional<X>> {
  static void write(std::string& out, const std::optional<X>& v) {
    if (v) {
      Codec<X>::write(out, *v);
    } else {
      out.append("null", 4);
    }
  }
  static bool read(Reader& r, std::optional<X>& out) {
    if (r.peek_ws() == 'n') {
      out.reset();
      return r.read_word("null");
    }
    return Codec<X>::read(r, out.emplace());
  }
  template <class N>
  static bool read_tree(TreeContext& ctx, const N& n, std::optional<X>& out) {
    if (n.is_null()) {
      out.reset();
      return true;
    }
    return Codec<X>::read_tree(ctx, n, out.emplace());
  }
};

template <class X>
struct Codec<std::vector<X>> {
  static void write(std::string& out, const std::vector<X>& v) {
    if constexpr (std::is_same_v<X, std::string>) {
      // Strings in place, each with its comma.
      Room room(out);
      room.put('[');
      for (std::size_t k = 0; k < v.size(); ++k) {
        const std::string_view comma(",", k ? 1 : 0);
        if (v[k].size() > kPutStringMax) [[unlikely]] {
          room.put_long_entry(comma, v[k]);
          continue;
        }
        room.ensure(1 + 6 * v[k].size() + 2 + kPutSlack);
        room.put_key(",", 1, 1 - comma.size());
        room.d = put_string(room.d, v[k]);
      }
      room.put(']');
      room.close();
    } else {
      out.push_back('[');
      for (std::size_t k = 0; k < v.size(); ++k) {
        if (k) out.push_back(',');
        Codec<X>::write(out, v[k]);
      }
      out.push_back(']');
    }
  }
  static bool read(Reader& r, std::vector<X>& out) {
    if (!detail::expect_open(r, r.peek_ws(), '[', "a sequence") || !r.enter()) return false;
    r.eat();
    out.clear();
    // Growing a vector of large records costs a move of each and fresh pages for every new
    // buffer: a quick count first (over the first 64 KiB, scaled up when the list goes on). The
    // reservation is kept within a fixed multiple of the text left, so that a short hostile
    // input cannot reserve much.
    if constexpr (sizeof(X) >= 256) {
      constexpr std::size_t kCountWindow = 64 * 1024;
      std::size_t n = std::min(r.count_elements(kCountWindow), r.remaining() * 64 / sizeof(X));
      if (n > out.capacity()) {
        out.reserve(n);
        detail::prefer_huge_pages(out.data(), n * sizeof(X));
      }
    }
    bool first = true;
    for (;;) {
      int e = r.next_element(first);
      if (e < 0) return false;
      if (e == 0) break;
      if (!Codec<X>::read(r, out.emplace_back())) return false;
    }
    r.leave();
    return r.end_seq();
  }
  template <class N>
  static bool read_tree(TreeContext& ctx, const N& n, std::vector<X>& out) {
    auto* items = n.as_array();
    if (!items) return ctx.fail(invalid_type(detail::unexpected_of(n), "a sequence"));
    out.clear();
    out.reserve(items->size());
    for (const N& item : *items) {
      if (!Codec<X>::read_tree(ctx, item, out.emplace_back())) return false;
    }
    return true;
  }
};

template <class X>
struct Codec<std::map<std::string, X>> {
  using Map = std::map<std::string, X>;
  static void write(std::string& out, const Map& v) {
    out.push_back('{');
    bool first = true;
    for (const auto& [k, x] : v) {
      if (!first) out.push_back(',');
      first = false;
      write_string(out, k);
      out.push_back(':');
      Codec<X>::write(out, x);
    }
    out.push_back('}');
  }
  static bool read(Reader& r, Map& out) {
    if (!detail::expect_open(r, r.peek_ws(), '{', "a map") || !r.enter()) return false;
    r.eat();
    out.clear();
    bool first = true;
    for (;;) {
      std::string_view key;
      int e = r.next_key(first, key);
      if (e < 0) return false;
      if (e == 0) break;
      X& slot = out[std::string(key)];
      slot = X{};
      if (!r.colon() || !Codec<X>::read(r, slot)) return false;
    }
    r.leave();
    return r.end_map();
  }
  template <class N>
  static bool read_tree(TreeContext& ctx, const N& n, Map& out) {
    auto* members = detail::members_of(n);
    if (!members) return ctx.fail(invalid_type(detail::unexpected_of(n), "a map"));
    out.clear();
    for (const auto& m : *members) {
      X& slot = out[m.key];
      slot = X{};
      if (!Codec<X>::read_tree(ctx, m.value, slot)) return false;
    }
    return true;
  }
};

// ---------------------------------------------------------------------------------------------
// Records

// Base of a record's codec. The derived Codec<T> declares
//   static constexpr std::string_view name = "TypeName";   // for error texts
//   static constexpr auto fields = Fields{field("key", &T::member, rules...), ...};
// and optionally `static constexpr bool deny_unknown_keys = true;`.
template <class T>
struct Record {
  // What other codecs and the entry points call. Defined out of the class (so not inline): with
  // `extern template struct Record<X>;` next to a record's codec, no file but the one that
  // instantiates it (`template struct base::json::Record<X>;`) generates the record's code.
  static void write(std::string& out, const T& v);
  static bool read(Reader& r, T& out);
  static bool read_tree(TreeContext& ctx, const Value& n, T& out);
  static bool read_tree(TreeContext& ctx, const Content& n, T& out);

  static constexpr std::size_t count() {
    return detail::RowCount<std::remove_cvref_t<decltype(Codec<T>::fields)>>::value;
  }

  template <std::size_t I>
  static constexpr const auto& field_at() {
    return detail::row_of<I>(Codec<T>::fields);
  }

  static constexpr bool deny() {
    if constexpr (requires { Codec<T>::deny_unknown_keys; }) {
      return Codec<T>::deny_unknown_keys;
    } else {
      return false;
    }
  }

  static const auto& keys() {
    static constexpr auto table = [] {
      detail::KeyTable<detail::slots_for(count() * 4)> t;
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
              constexpr auto& f = field_at<I>();
              static_assert(detail::plain_key(f.key), "a key that needs escaping");
              t.insert(f.key, static_cast<int>(I));
              for (unsigned a = 0; a < f.options.alias_count; ++a) {
                t.insert(f.options.aliases[a], static_cast<int>(I));
              }
            }(),
            ...);
      }(std::make_index_sequence<count()>{});
      return t;
    }();
    return table;
  }

  static constexpr auto key_names() {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<std::string_view, count()>{field_at<I>().key...};
    }(std::make_index_sequence<count()>{});
  }

  static constexpr auto flags() {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<unsigned, count()>{field_at<I>().options.flags...};
    }(std::make_index_sequence<count()>{});
  }

  // A missing key fails unless the field is optional or defaulted.
  template <std::size_t I>
  static constexpr bool required() {
    using M = typename std::remove_cvref_t<decltype(field_at<I>())>::Member;
    return !detail::IsOptional<M>::value && !field_at<I>().options.has(kDefaulted);
  }
  // The required fields as the bits of a SeenKeys.
  static constexpr auto required_words() {
    detail::SeenKeys<count()> req;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((required<I>() ? req.set(I) : void()), ...);
    }(std::make_index_sequence<count()>{});
    return req.words;
  }

  static std::string expecting() { return fmt_struct(); }
  static std::string fmt_struct() { return std::string("struct ") + std::string(Codec<T>::name); }
  static std::string length_expectation() {
    return fmt_struct() + " with " + std::to_string(count()) +
           (count() == 1 ? " element" : " elements");
  }

  // --- writing ---

  // Each key as the writer puts it: `,"key":` and `,"key":null` (an absent optional), with a
  // spare byte (see make_entry).
  template <std::size_t I>
  static constexpr auto key_entry =
      detail::make_entry<field_at<I>().key.size() + 4>(field_at<I>().key, "\":");
  template <std::size_t I>
  static constexpr auto null_entry =
      detail::make_entry<field_at<I>().key.size() + 8>(field_at<I>().key, "\":null");

  // The entry of a field, in place: a string, a boolean, an integer, a unit enumeration and an
  // absent optional (`"key":null`) whole, any other value through the string after its key.
  // When the room is short it is made larger first, as appending would make the string.
  template <std::size_t I>
  static void put_field(Room& room, const T& v, bool& first) {
    constexpr auto& f = field_at<I>();
    const auto& m = v.*(f.member);
    using M = typename std::remove_cvref_t<decltype(f)>::Member;
    using X = typename detail::Unwrapped<M>::type;
    constexpr bool is_string = std::is_same_v<X, std::string>;
    constexpr bool scalar = detail::PlainScalar<M>::value;
    constexpr bool unit = detail::HasTexts<X>;
    const std::size_t skip = first ? 1 : 0;
    if constexpr (f.options.has(kOmitWhenAbsent)) {
      if (!m) return;
    } else if constexpr (detail::IsOptional<M>::value) {
      if (!m) {
        constexpr std::size_t n = null_entry<I>.size() - 1;
        room.ensure(n + 1);
        room.put_key(null_entry<I>.data(), n, skip);
        first = false;
        return;
      }
    }
    if constexpr (f.options.has(kOmitWhenEmpty)) {
      if (m.empty()) return;
    }
    if constexpr (f.options.has(kOmitWhenFalse)) {
      if (!m) return;
    }
    first = false;
    constexpr auto& key = key_entry<I>;
    constexpr std::size_t n = key.size() - 1;
    if constexpr (!is_string && !scalar && !unit) {
      room.ensure(n + 1);
      room.put_key(key.data(), n, skip);
      room.close();
      Codec<M>::write(room.out, m);
      room.open();
    } else {
      const X& x = [&]() -> const X& {
        if constexpr (detail::IsOptional<M>::value) {
          return *m;
        } else {
          return m;
        }
      }();
      if constexpr (is_string || unit) {
        // A string, or the text of a unit enumeration's variant.
        std::string_view text;
        if constexpr (unit) {
          const std::string_view* t = Codec<X>::text_of(x);
          if (!t) {  // not reachable for a declared enumeration
            room.ensure(n + 4 + 1);
            room.put_key(key.data(), n, skip);
            std::memcpy(room.d, "null", 4);
            room.d += 4;
            return;
          }
          text = *t;
        } else {
          text = x;
        }
        if (text.size() > kPutStringMax) [[unlikely]] {
          room.put_long_entry(std::string_view(key.data() + skip, n - skip), text);
          return;
        }
        room.ensure(n + 6 * text.size() + 2 + kPutSlack);
        room.put_key(key.data(), n, skip);
        room.d = put_string(room.d, text);
      } else {
        room.ensure(n + 20 + kPutSlack);
        room.put_key(key.data(), n, skip);
        if constexpr (std::is_same_v<X, bool>) {
          // "true" or "false", stored as a whole word.
          std::memcpy(room.d, x ? "true\0\0\0" : "false\0\0", 8);
          room.d += x ? 4 : 5;
        } else if constexpr (std::is_signed_v<X>) {
          room.d = put_i64(room.d, x);
        } else {
          room.d = put_u64(room.d, x);
        }
      }
    }
  }

  // The entries without the braces, so that a tagged enumeration can put its tag first.
  static void write_body(std::string& out, const T& v, bool& first) {
    Room room(out);
    write_fields(room, v, first, std::make_index_sequence<count()>{});
    room.close();
  }
  // (A member template: generated with whichever of write_body and write_json is.)
  template <std::size_t... I>
  static void write_fields(Room& room, const T& v, bool& first, std::index_sequence<I...>) {
    (put_field<I>(room, v, first), ...);
  }

  static void write_json(std::string& out, const T& v) {
    Room room(out);
    room.put('{');
    bool first = true;
    write_fields(room, v, first, std::make_index_sequence<count()>{});
    room.put('}');
    room.close();
  }

  // --- reading JSON text ---

  template <std::size_t I>
  static bool read_field(Reader& r, T& out) {
    constexpr auto& f = field_at<I>();
    using M = typename std::remove_cvref_t<decltype(f)>::Member;
    if constexpr (f.options.has(kLenient)) {
      M tmp{};
      if (r.tree_rules()) {
        // As a buffered read would take it: repeated keys kept, buffered texts.
        Content c;
        if (!Content::read(r, c)) return false;
        TreeContext ctx;
        ctx.buffered = true;
        if (Codec<M>::read_tree(ctx, c, tmp)) out.*(f.member) = std::move(tmp);
        return true;
      }
      Value v;
      if (!r.read_value(v)) return false;
      TreeContext ctx;
      if (Codec<M>::read_tree(ctx, v, tmp)) out.*(f.member) = std::move(tmp);
      return true;
    } else {
      return Codec<M>::read(r, out.*(f.member));
    }
  }

  using TextReader = bool (*)(Reader&, T&);
  static constexpr auto text_readers() {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<TextReader, count()>{&read_field<I>...};
    }(std::make_index_sequence<count()>{});
  }

  static bool read_json(Reader& r, T& out) {
    int c = r.peek_ws();
    if (c == '{') {
      if (!r.enter()) return false;
      r.eat();
      std::optional<Error> pending;
      bool ok = read_object(r, out, pending);
      r.leave();
      if (!ok) {
        if (!pending) return false;
        r.settle_map();
        return r.fail(std::move(*pending));
      }
      return r.end_map();
    }
    if (c == '[') {
      if (!r.enter()) return false;
      r.eat();
      std::optional<Error> pending;
      bool ok = read_array(r, out, pending);
      r.leave();
      if (!ok) {
        if (!pending) return false;
        r.settle_seq();
        return r.fail(std::move(*pending));
      }
      return r.end_seq();
    }
    if (c < 0) return r.fail_peek(Syntax::EofWhileParsingValue);
    return r.fail_invalid_type(expecting());
  }

  // Reads the members of an object whose opening brace was eaten. A tagged enumeration that has
  // read its tag passes `first` false and the tag key, which must not come again.
  // Every key as the writer puts it, `,"key":`, one after the other, made at compile time; the
  // piece of field k starts at piece_at[k] and ends where the next one starts.
  static constexpr std::size_t pieces_size() {
    std::size_t n = 0;
    for (std::string_view k : key_names()) n += k.size() + 4;
    return n;
  }
  static constexpr auto key_pieces() {
    std::array<char, pieces_size()> a{};
    std::size_t at = 0;
    for (std::string_view k : key_names()) {
      a[at++] = ',';
      a[at++] = '"';
      for (char c : k) a[at++] = c;
      a[at++] = '"';
      a[at++] = ':';
    }
    return a;
  }
  static constexpr auto piece_starts() {
    std::array<std::uint32_t, count() + 1> a{};
    for (std::size_t k = 0; k < count(); ++k) {
      a[k + 1] = static_cast<std::uint32_t>(a[k] + key_names()[k].size() + 4);
    }
    return a;
  }

  static bool read_object(Reader& r, T& out, std::optional<Error>& pending, bool first = true,
                          std::string_view tag = {}) {
    static constexpr auto readers = text_readers();
    static constexpr auto names = key_names();
    const auto& table = keys();
    detail::SeenKeys<count()> seen;
    std::size_t expect = 0;
    // Compact text with the keys in table order (as the writer puts them): each field's key is
    // tried once, in table order, as one piece with its comma, quotes and colon, and its value
    // read at once; a field left out costs one comparison. What the pieces do not take is read
    // key by key below.
    static constexpr auto pieces = key_pieces();
    static constexpr auto starts = piece_starts();
    for (std::size_t k = 0; k < count(); ++k) {
      std::size_t skip = first ? 1 : 0;
      if (!r.take_piece(pieces.data() + starts[k] + skip, starts[k + 1] - starts[k] - skip)) {
        continue;
      }
      first = false;
      if (!tag.empty() && names[k] == tag) return false;
      seen.set(k);
      expect = k + 1;
      if (!readers[k](r, out)) return false;
    }
    // Keys usually come in table order, as the writer puts them: the one after the last key
    // read is tried first, by its bytes.
    for (;;) {
      if (r.peek_ws() == '}') break;
      std::string_view key;
      int e = r.next_key(first, key, expect < count() ? names[expect] : std::string_view{});
      if (e < 0) return false;
      if (e == 0) break;
      if (!tag.empty() && key == tag) return false;
      int idx = e == 2 ? static_cast<int>(expect) : table.find(key);
      if (idx < 0) {
        if constexpr (deny()) {
          pending = unknown_field(key, one_of(names.data(), names.size()));
          return false;
        }
        if (!r.colon() || !r.skip_unknown()) return false;
        continue;
      }
      if (seen.test(static_cast<std::size_t>(idx))) {
        pending = duplicate_field(names[static_cast<std::size_t>(idx)]);
        return false;
      }
      seen.set(static_cast<std::size_t>(idx));
      expect = static_cast<std::size_t>(idx) + 1;
      if (!r.colon() || !readers[static_cast<std::size_t>(idx)](r, out)) return false;
    }
    return check_missing(seen, pending);
  }

  // The first required field in table order that was not read fails.
  template <class Seen>
  static bool check_missing(const Seen& seen, std::optional<Error>& pending) {
    static constexpr auto req = required_words();
    for (std::size_t w = 0; w < req.size(); ++w) {
      if (std::uint64_t missing = req[w] & ~seen.words[w]) {
        auto k = w * 64 + static_cast<std::size_t>(__builtin_ctzll(missing));
        pending = missing_field(key_names()[k]);
        return false;
      }
    }
    return true;
  }

  static bool read_array(Reader& r, T& out, std::optional<Error>& pending) {
    static constexpr auto readers = text_readers();
    static constexpr auto fl = flags();
    bool first = true;
    bool ended = false;
    for (std::size_t k = 0; k < count(); ++k) {
      if (!ended) {
        int e = r.next_element(first);
        if (e < 0) return false;
        ended = e == 0;
      }
      if (ended) {
        if (fl[k] & kDefaulted) continue;
        pending = invalid_length(k, length_expectation());
        return false;
      }
      if (!readers[k](r, out)) return false;
    }
    return true;
  }

  // --- reading a tree ---

  template <std::size_t I, class N>
  static bool read_field_tree(TreeContext& ctx, const N& n, T& out) {
    constexpr auto& f = field_at<I>();
    using M = typename std::remove_cvref_t<decltype(f)>::Member;
    if constexpr (f.options.has(kLenient)) {
      TreeContext scratch;
      scratch.buffered = ctx.buffered;
      M tmp{};
      if (Codec<M>::read_tree(scratch, n, tmp)) out.*(f.member) = std::move(tmp);
      return true;
    } else {
      return Codec<M>::read_tree(ctx, n, out.*(f.member));
    }
  }

  template <class N>
  using TreeReader = bool (*)(TreeContext&, const N&, T&);
  template <class N>
  static constexpr auto tree_readers() {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<TreeReader<N>, count()>{&read_field_tree<I, N>...};
    }(std::make_index_sequence<count()>{});
  }

  // Reads the record from an object's members; `skip_key` (a tagged enumeration's tag) is not
  // one of them.
  template <class N, class Members>
  static bool read_members(TreeContext& ctx, const Members& members, T& out,
                           std::string_view skip_key = {}, bool skipping = false) {
    static constexpr auto readers = tree_readers<N>();
    const auto& table = keys();
    detail::SeenKeys<count()> seen;
    for (const auto& m : members) {
      if (skipping && m.key == skip_key) continue;
      int idx = table.find(m.key);
      if (idx < 0) {
        if constexpr (deny()) {
          static constexpr auto names = key_names();
          return ctx.fail(unknown_field(m.key, one_of(names.data(), names.size())));
        }
        continue;
      }
      auto k = static_cast<std::size_t>(idx);
      if (seen.test(k)) return ctx.fail(duplicate_field(key_names()[k]));
      seen.set(k);
      if (!readers[k](ctx, m.value, out)) return false;
    }
    std::optional<Error> pending;
    if (!check_missing(seen, pending)) return ctx.fail(std::move(*pending));
    return true;
  }

  template <class N>
  static bool read_items(TreeContext& ctx, std::span<const N> items, T& out) {
    static constexpr auto readers = tree_readers<N>();
    static constexpr auto fl = flags();
    std::size_t used = 0;
    for (std::size_t k = 0; k < count(); ++k) {
      if (used >= items.size()) {
        if (fl[k] & kDefaulted) continue;
        return ctx.fail(invalid_length(k, length_expectation()));
      }
      if (!readers[k](ctx, items[used++], out)) return false;
    }
    if (items.size() > used) {
      if (ctx.buffered || std::is_same_v<N, Content>) {
        return ctx.fail(invalid_length(
            items.size(), std::to_string(used) + (used == 1 ? " element" : " elements") +
                              " in sequence"));
      }
      return ctx.fail(invalid_length(items.size(), "fewer elements in array"));
    }
    return true;
  }

  template <class N>
  static bool read_tree(TreeContext& ctx, const N& n, T& out) {
    if (auto* members = detail::members_of(n)) return read_members<N>(ctx, *members, out);
    if (auto* items = n.as_array()) return read_items<N>(ctx, std::span<const N>(*items), out);
    return ctx.fail(invalid_type(detail::unexpected_of(n), expecting()));
  }
};

template <class T>
void Record<T>::write(std::string& out, const T& v) {
  write_json(out, v);
}
template <class T>
bool Record<T>::read(Reader& r, T& out) {
  return read_json(r, out);
}
template <class T>
bool Record<T>::read_tree(TreeContext& ctx, const Value& n, T& out) {
  return read_tree<Value>(ctx, n, out);
}
template <class T>
bool Record<T>::read_tree(TreeContext& ctx, const Content& n, T& out) {
  return read_tree<Content>(ctx, n, out);
}

}  // namespace base::json

#include "base/json/enums.hpp"
