#pragma once
// TypeScript types of the values the JSON codec writes, driven by the codecs' own key tables, so
// that the front end's contract module says what the back end sends. A record becomes a named
// interface (written once, the records it names before it), a unit enumeration a union of its
// texts, an internally tagged enumeration a union discriminated by its tag, an untagged one the
// union of its alternatives, and a raw `base::json::Value` the named type `JsonValue`.
//
// How a record's key is written follows how the codec writes it: a plain optional member is
// always written (null when absent), so its key is present with `| null`; a key left out when
// absent, empty or false is an optional key (`key?:`).
//
// A type with a hand-written codec names its TypeScript type by specialising TsName.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/json/codec.hpp"
#include "base/json/enums.hpp"
#include "base/json/value.hpp"

namespace app::ipc {

// Specialise with `static constexpr std::string_view type = "...";` for a type whose codec is
// hand-written.
template <class T>
struct TsName;

// Specialise with `using type = U;` for a type whose codec writes it as a value of U (a wrapper).
template <class T>
struct TsAs;

// Specialise with `static std::string name();` for the instances of a record template that share
// one codec name, so that each has a TypeScript name of its own.
template <class T>
struct TsRecordName;

namespace ts_detail {

template <class T>
struct Optional : std::false_type {};
template <class X>
struct Optional<std::optional<X>> : std::true_type {
  using Inner = X;
};
template <class T>
struct List : std::false_type {};
template <class X>
struct List<std::vector<X>> : std::true_type {
  using Inner = X;
};
template <class T>
struct Map : std::false_type {};
template <class X>
struct Map<std::map<std::string, X>> : std::true_type {
  using Inner = X;
};
template <class T>
struct Variant : std::false_type {};
template <class... A>
struct Variant<std::variant<A...>> : std::true_type {};

template <class T>
concept RecordCodec = requires {
  base::json::Codec<T>::name;
  base::json::Codec<T>::fields;
};
template <class T>
concept UnitCodec = requires { base::json::Codec<T>::texts; } && std::is_enum_v<T>;
template <class T>
concept TaggedCodec = Variant<T>::value && requires { base::json::Codec<T>::tag; };
template <class T>
concept UntaggedCodec = Variant<T>::value && !TaggedCodec<T>;
template <class T>
concept Named = requires { TsName<T>::type; };
template <class T>
concept Wrapper = requires { typename TsAs<T>::type; };

template <class R>
inline constexpr std::size_t kRows =
    base::json::detail::RowCount<std::remove_cvref_t<decltype(base::json::Codec<R>::fields)>>::value;

template <class R, std::size_t I>
constexpr const auto& row() {
  return base::json::detail::row_of<I>(base::json::Codec<R>::fields);
}

// Whether the codec may leave the key of row `F` out of what it writes.
template <class F>
constexpr bool may_omit(const F& row) {
  return row.options.has(base::json::kOmitWhenAbsent) ||
         row.options.has(base::json::kOmitWhenEmpty) || row.options.has(base::json::kOmitWhenFalse);
}

}  // namespace ts_detail

// Collects the named types that the types it is asked for refer to, each written once.
class TsTypes {
 public:
  // The TypeScript spelling of T, adding every named type it needs to the declarations.
  template <class T>
  std::string type_of() {
    using namespace ts_detail;
    if constexpr (Named<T>) {
      return std::string(TsName<T>::type);
    } else if constexpr (Wrapper<T>) {
      return type_of<typename TsAs<T>::type>();
    } else if constexpr (std::is_same_v<T, std::string>) {
      return "string";
    } else if constexpr (std::is_same_v<T, bool>) {
      return "boolean";
    } else if constexpr (std::is_arithmetic_v<T>) {
      return "number";
    } else if constexpr (std::is_same_v<T, base::json::Value>) {
      return json_value();
    } else if constexpr (Optional<T>::value) {
      return type_of<typename Optional<T>::Inner>() + " | null";
    } else if constexpr (List<T>::value) {
      return "readonly " + element(type_of<typename List<T>::Inner>()) + "[]";
    } else if constexpr (Map<T>::value) {
      return "Readonly<Record<string, " + type_of<typename Map<T>::Inner>() + ">>";
    } else if constexpr (RecordCodec<T>) {
      return record<T>();
    } else if constexpr (UnitCodec<T>) {
      return unit_enum<T>();
    } else if constexpr (TaggedCodec<T>) {
      return tagged<T>();
    } else if constexpr (UntaggedCodec<T>) {
      return untagged<T>(std::make_index_sequence<std::variant_size_v<T>>());
    } else {
      static_assert(sizeof(T) == 0, "no TypeScript type for this type: specialise app::ipc::TsName");
    }
  }

  // The keys of record R as an object type written in place: `{ key: T; ... }`, each key as
  // the front end may send it (every key may be left out or null: the reader takes that as
  // absent or refuses it with its own text).
  //
  // A record that an argument holds is written as the reader takes it, under its name followed by
  // "Input": a key that may be left out (an optional or `defaulted` member) is an optional key,
  // and an optional member's may be null.
  template <class R>
  std::string argument_object() {
    const bool was_input = input_;
    input_ = true;
    std::string body;
    each_row<R>(body, std::make_index_sequence<ts_detail::kRows<R>>(), /*in_place=*/true);
    input_ = was_input;
    return body.empty() ? "{ [key: string]: never }" : "{" + body + " }";
  }

  // Every declaration asked for so far, those named by a type before it.
  const std::string& declarations() const { return out_; }

 private:
  template <class T>
  struct InputOf {};

  // The name of a record or enumeration of records in the current mode, claimed for T.
  template <class T>
  bool claim_mode(std::string& name) {
    if (input_) name += "Input";
    return claim(name, input_ ? kind_id<InputOf<T>>() : kind_id<T>());
  }

  // A record's TypeScript name: its TsRecordName, else its codec's name, where the name of an
  // alternative of an enumeration ("variant Trigger::Once", as its error texts read) is written
  // as one identifier ("TriggerOnce").
  template <class R>
  static std::string record_name() {
    if constexpr (requires { TsRecordName<R>::name(); }) {
      return TsRecordName<R>::name();
    } else {
      return identifier(base::json::Codec<R>::name);
    }
  }
  static std::string identifier(std::string_view codec_name);

  template <class R>
  std::string record() {
    std::string name = record_name<R>();
    if (!claim_mode<R>(name)) return name;
    std::string body;
    each_row<R>(body, std::make_index_sequence<ts_detail::kRows<R>>(), /*in_place=*/false);
    // A record without keys: an empty interface would admit any value but null.
    declare(body.empty() ? "export type " + name + " = Record<never, never>;\n\n"
                         : "export interface " + name + " {\n" + body + "}\n\n");
    return name;
  }

  template <class R, std::size_t... I>
  void each_row(std::string& body, std::index_sequence<I...>, bool in_place) {
    (void)in_place;  // a record without keys has no rows
    (key_line<typename std::remove_cvref_t<decltype(ts_detail::row<R, I>())>::Member>(
         body, ts_detail::row<R, I>().key, ts_detail::row<R, I>().options, in_place),
     ...);
  }

  template <class M>
  void key_line(std::string& body, std::string_view key, base::json::FieldOptions options,
                bool in_place) {
    if (in_place) {
      body += body.empty() ? " " : "; ";
    } else {
      body += "  readonly ";
    }
    body += key;
    const bool omitted = options.has(base::json::kOmitWhenAbsent) ||
                         options.has(base::json::kOmitWhenEmpty) ||
                         options.has(base::json::kOmitWhenFalse);
    if (input_ && !in_place) {
      // As the reader takes it: an optional member reads a missing key or null as absent, a
      // `defaulted` one a missing key as its initializer.
      if constexpr (ts_detail::Optional<M>::value) {
        body += "?: " + type_of<typename ts_detail::Optional<M>::Inner>() + " | null";
      } else {
        body += options.has(base::json::kDefaulted) ? "?: " : ": ";
        body += type_of<M>();
      }
    } else if constexpr (ts_detail::Optional<M>::value) {
      // Left out when absent: the key is missing, never null.
      body += omitted ? "?: " : ": ";
      body += type_of<typename ts_detail::Optional<M>::Inner>();
      if (!omitted) body += " | null";
    } else {
      body += omitted ? "?: " : ": ";
      body += type_of<M>();
    }
    if (!in_place) body += ";\n";
  }

  template <class E>
  std::string unit_enum() {
    std::string name(base::json::Codec<E>::name);
    if (!claim(name, kind_id<E>())) return name;
    std::vector<std::string_view> texts;
    for (const auto& t : base::json::Codec<E>::texts) texts.push_back(t.text);
    declare("export type " + name + " = " + literal_union(texts) + ";\n\n");
    return name;
  }

  template <class V>
  std::string tagged() {
    using C = base::json::Codec<V>;
    std::string name(C::name);
    if (!claim_mode<V>(name)) return name;
    std::string tag(C::tag);
    std::string body;
    tagged_alternatives<V>(body, tag, std::make_index_sequence<std::variant_size_v<V>>());
    declare("export type " + name + " =" + body + ";\n\n");
    return name;
  }

  template <class V, std::size_t... K>
  void tagged_alternatives(std::string& body, const std::string& tag, std::index_sequence<K...>) {
    using C = base::json::Codec<V>;
    constexpr std::size_t texts = std::tuple_size_v<std::remove_cvref_t<decltype(C::texts)>>;
    auto one = [&](std::size_t k, std::string alternative) {
      std::string tag_type = k < texts ? quoted(C::texts[k]) : std::string("string");
      body += "\n  | ({ readonly " + tag + ": " + tag_type + " } & " + alternative + ")";
    };
    (one(K, type_of<std::variant_alternative_t<K, V>>()), ...);
  }

  template <class V, std::size_t... K>
  std::string untagged(std::index_sequence<K...>) {
    std::string name(base::json::Codec<V>::name);
    if (!claim_mode<V>(name)) return name;
    std::string body;
    ((body += "\n  | " + type_of<std::variant_alternative_t<K, V>>()), ...);
    declare("export type " + name + " =" + body + ";\n\n");
    return name;
  }

  template <class T>
  static const void* kind_id() {
    static const char id = 0;
    return &id;
  }

  // False when `name` is already declared (by this type); a second type of the same name stops
  // the writer, since the module could not tell them apart.
  bool claim(const std::string& name, const void* id);
  void declare(std::string text) { out_ += text; }
  std::string json_value();
  static std::string quoted(std::string_view text);
  // A list's element type, in parentheses when it is a union or an intersection.
  static std::string element(std::string type);
  static std::string literal_union(const std::vector<std::string_view>& texts);

  std::map<std::string, const void*> claimed_;
  // Writing the records an argument holds.
  bool input_ = false;
  std::string out_;
};

// How the TypeScript spelling of a type is written into a TsTypes.
using TsWriter = std::string (*)(TsTypes&);

template <class T>
std::string ts_type_writer(TsTypes& types) {
  return types.type_of<T>();
}
template <class R>
std::string ts_argument_writer(TsTypes& types) {
  return types.argument_object<R>();
}

}  // namespace app::ipc
