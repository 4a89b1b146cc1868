// Enumeration codecs: unit enumerations (a C++ enum written as one of its texts), internally
// tagged enumerations (a std::variant of records written as one object with a tag key first) and
// untagged enumerations (a std::variant whose alternatives are tried in order). Included by
// codec.hpp; see docs/json.md.
#pragma once

#include <string>
#include <variant>

#include "base/json/codec.hpp"

namespace base::json {

template <class E>
struct EnumText {
  E value;
  std::string_view text;
};
template <class E>
constexpr EnumText<E> text(E value, std::string_view t) {
  return EnumText<E>{value, t};
}

// Base of a unit enumeration's codec. The derived Codec<E> declares
//   static constexpr std::string_view name = "Kind";
//   static constexpr std::array texts = {text(E::A, "a"), text(E::B, "b")};
// and optionally `static constexpr E catch_all = E::Unknown;` which every unknown text reads as.
template <class E>
struct UnitEnum {
  // Defined out of the class; see Record.
  static void write(std::string& out, E v);
  static bool read(Reader& r, E& out);
  static bool read_tree(TreeContext& ctx, const Value& n, E& out);
  static bool read_tree(TreeContext& ctx, const Content& n, E& out);

  static constexpr bool has_catch_all() { return requires { Codec<E>::catch_all; }; }

  static std::string expected_tail() {
    constexpr auto& t = Codec<E>::texts;
    std::array<std::string_view, std::tuple_size_v<std::remove_cvref_t<decltype(t)>>> names{};
    for (std::size_t k = 0; k < names.size(); ++k) names[k] = t[k].text;
    return one_of(names.data(), names.size());
  }

  // The variant for a text, the catch-all, or an error.
  static std::optional<Error> lookup(std::string_view s, E& out) {
    for (const auto& t : Codec<E>::texts) {
      if (t.text.size() == s.size() && detail::same_bytes(t.text.data(), s.data(), s.size())) {
        out = t.value;
        return std::nullopt;
      }
    }
    if constexpr (has_catch_all()) {
      out = Codec<E>::catch_all;
      return std::nullopt;
    } else {
      return unknown_variant(s, expected_tail());
    }
  }

  // The text of a variant; null for a value that is none of the declared ones.
  static const std::string_view* text_of(E v) {
    for (const auto& t : Codec<E>::texts) {
      if (t.value == v) return &t.text;
    }
    return nullptr;
  }

  static void write_json(std::string& out, E v) {
    if (const std::string_view* t = text_of(v)) {
      write_string(out, *t);
    } else {
      out += "null";  // not reachable for a declared enumeration
    }
  }

  static bool read_json(Reader& r, E& out) {
    int c = r.peek_ws();
    if (c == '"') {
      r.eat();
      std::string_view s;
      if (!r.read_str(s)) return false;
      if (auto e = lookup(s, out)) return r.fail(std::move(*e));
      return true;
    }
    if (c == '{') {
      // The one-key object form {"text": null}.
      if (!r.enter()) return false;
      r.eat();
      int k = r.peek_ws();
      if (k != '"') {
        return k < 0 ? r.fail_peek(Syntax::EofWhileParsingValue)
                     : r.fail_invalid_type("variant identifier");
      }
      r.eat();
      std::string_view s;
      if (!r.read_str(s)) return false;
      if (auto e = lookup(s, out)) return r.fail(std::move(*e));
      if (!r.colon()) return false;
      int v = r.peek_ws();
      if (v == 'n') {
        r.eat();
        if (!r.read_ident("ull")) return false;
      } else if (v < 0) {
        return r.fail_peek(Syntax::EofWhileParsingValue);
      } else {
        return r.fail_invalid_type("unit variant");
      }
      r.leave();
      int end = r.peek_ws();
      if (end == '}') {
        r.eat();
        return true;
      }
      r.eat();
      return r.fail(end < 0 ? Syntax::EofWhileParsingObject : Syntax::ExpectedSomeValue);
    }
    return r.fail_peek(c < 0 ? Syntax::EofWhileParsingValue : Syntax::ExpectedSomeValue);
  }

  template <class N>
  static bool read_tree(TreeContext& ctx, const N& n, E& out) {
    if (auto* s = n.as_string()) {
      if (auto e = lookup(*s, out)) return ctx.fail(std::move(*e));
      return true;
    }
    if (auto* members = detail::members_of(n)) {
      if (members->size() != 1) {
        return ctx.fail(invalid_value(Unexpected::map(), "map with a single key"));
      }
      const auto& m = members->front();
      if (auto e = lookup(m.key, out)) return ctx.fail(std::move(*e));
      if (!m.value.is_null()) {
        return ctx.fail(invalid_type(detail::unexpected_of(m.value), "unit variant"));
      }
      return true;
    }
    return ctx.fail(invalid_type(detail::unexpected_of(n), "string or map"));
  }
};

template <class E>
void UnitEnum<E>::write(std::string& out, E v) {
  write_json(out, v);
}
template <class E>
bool UnitEnum<E>::read(Reader& r, E& out) {
  return read_json(r, out);
}
template <class E>
bool UnitEnum<E>::read_tree(TreeContext& ctx, const Value& n, E& out) {
  return read_tree<Value>(ctx, n, out);
}
template <class E>
bool UnitEnum<E>::read_tree(TreeContext& ctx, const Content& n, E& out) {
  return read_tree<Content>(ctx, n, out);
}

namespace detail {

template <class V>
struct VariantSize;
template <class... A>
struct VariantSize<std::variant<A...>> : std::integral_constant<std::size_t, sizeof...(A)> {};

template <class T>
concept HasTagText = requires(T t) {
  { t.tag } -> std::convertible_to<std::string>;
};

}  // namespace detail

// Base of an internally tagged enumeration's codec, for V = std::variant<A, B, ...> of records.
// The derived Codec<V> declares
//   static constexpr std::string_view name = "Content";   // for error texts
//   static constexpr std::string_view tag = "kind";
//   static constexpr std::array<std::string_view, 2> texts = {"a", "b"};   // per alternative
// and optionally `static constexpr bool catch_all = true;`: then the last alternative (which has
// no text of its own in `texts`) takes every unknown tag; when it has a `std::string tag` member
// the unknown text is kept there and written back.
template <class V>
struct TaggedEnum {
  // Defined out of the class; see Record.
  static void write(std::string& out, const V& v);
  static bool read(Reader& r, V& out);
  static bool read_tree(TreeContext& ctx, const Value& n, V& out);
  static bool read_tree(TreeContext& ctx, const Content& n, V& out);

  static constexpr std::size_t kAlternatives = detail::VariantSize<V>::value;
  static constexpr bool has_catch_all() {
    if constexpr (requires { Codec<V>::catch_all; }) {
      return Codec<V>::catch_all;
    } else {
      return false;
    }
  }
  static std::string expecting() {
    return std::string("internally tagged enum ") + std::string(Codec<V>::name);
  }

  static void write_json(std::string& out, const V& v) {
    std::visit(
        [&](const auto& alt) {
          using A = std::remove_cvref_t<decltype(alt)>;
          constexpr std::size_t k = index_of<A>();
          out.push_back('{');
          out.push_back('"');
          out.append(Codec<V>::tag);
          out.append("\":", 2);
          if constexpr (has_catch_all() && k == kAlternatives - 1) {
            if constexpr (detail::HasTagText<A>) {
              write_string(out, alt.tag);
            } else {
              out += "null";
            }
          } else {
            write_string(out, Codec<V>::texts[k]);
          }
          bool first = false;
          Codec<A>::write_body(out, alt, first);
          out.push_back('}');
        },
        v);
  }

  template <class A, std::size_t K = 0>
  static constexpr std::size_t index_of() {
    if constexpr (std::is_same_v<std::variant_alternative_t<K, V>, A>) {
      return K;
    } else {
      return index_of<A, K + 1>();
    }
  }

  enum class Direct { Read, NotTagFirst, Failed };

  // The usual object, with the tag first: read straight into the alternative under tree rules.
  static Direct read_direct(Reader& r, V& out) {
    if (!r.enter()) return Direct::Failed;
    r.eat();
    if (r.peek_ws() != '"') return Direct::NotTagFirst;
    r.eat();
    std::string_view key;
    if (!r.read_str(key)) return Direct::Failed;
    if (key != Codec<V>::tag) return Direct::NotTagFirst;
    std::string_view text;
    if (!r.colon() || r.peek_ws() != '"') return Direct::Failed;
    r.eat();
    if (!r.read_str(text)) return Direct::Failed;
    std::size_t k = 0;
    if (select(text, k)) return Direct::Failed;
    bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
      bool res = false;
      (void)((I == k ? (res = read_direct_alternative<I>(r, text, out), true) : false) || ...);
      return res;
    }(std::make_index_sequence<kAlternatives>{});
    r.leave();
    return ok && r.end_map() ? Direct::Read : Direct::Failed;
  }

  template <std::size_t K>
  static bool read_direct_alternative(Reader& r, std::string_view tag_text, V& out) {
    using A = std::variant_alternative_t<K, V>;
    A& alt = out.template emplace<K>();
    if constexpr (has_catch_all() && K == kAlternatives - 1 && detail::HasTagText<A>) {
      alt.tag = std::string(tag_text);
    }
    std::optional<Error> pending;
    return Codec<A>::read_object(r, alt, pending, false, Codec<V>::tag);
  }

  static bool read_json(Reader& r, V& out) {
    int c = r.peek_ws();
    if (c == '{') {
      // Whatever the direct read cannot take as the buffered read would, is read again buffered,
      // so errors and their positions stay those of the buffered read. Inside another direct
      // read, a failure goes up to the outermost one, which reads everything again.
      bool nested = r.tree_rules();
      Reader::Mark m = r.mark();
      r.begin_tree_rules();
      Direct d = read_direct(r, out);
      r.end_tree_rules();
      if (d == Direct::Read) return true;
      if (d == Direct::Failed && nested) return false;
      r.rewind(m);
    }
    if (c == '{' || c == '[') {
      Content content;
      if (!Content::read(r, content)) return false;
      TreeContext ctx;
      ctx.buffered = true;
      if (!read_tree(ctx, content, out)) return r.fail(std::move(*ctx.error));
      return true;
    }
    if (c < 0) return r.fail_peek(Syntax::EofWhileParsingValue);
    return r.fail_invalid_type(expecting());
  }

  // Selects the alternative for a tag text: its index, or an unknown-variant error.
  static std::optional<Error> select(std::string_view tag, std::size_t& k) {
    constexpr auto& texts = Codec<V>::texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (texts[i] == tag) {
        k = i;
        return std::nullopt;
      }
    }
    if constexpr (has_catch_all()) {
      k = kAlternatives - 1;
      return std::nullopt;
    } else {
      return unknown_variant(tag, one_of(texts.data(), texts.size()));
    }
  }

  template <std::size_t K, class N>
  static bool read_alternative(TreeContext& ctx, const N& n, std::string_view tag, V& out) {
    using A = std::variant_alternative_t<K, V>;
    A& alt = out.template emplace<K>();
    if constexpr (has_catch_all() && K == kAlternatives - 1 && detail::HasTagText<A>) {
      alt.tag = std::string(tag);
    }
    if (auto* members = detail::members_of(n)) {
      return Codec<A>::template read_members<N>(ctx, *members, alt, Codec<V>::tag, true);
    }
    auto& items = *n.as_array();
    return Codec<A>::template read_items<N>(ctx, std::span<const N>(items).subspan(1), alt);
  }

  template <class N>
  static bool read_tree(TreeContext& ctx, const N& n, V& out) {
    TreeContext inner;
    inner.buffered = true;
    std::string tag_text;
    bool has_tag = false;
    if (auto* members = detail::members_of(n)) {
      for (const auto& m : *members) {
        if (m.key != Codec<V>::tag) continue;
        if (has_tag) return ctx.fail(duplicate_field(Codec<V>::tag));
        auto* s = m.value.as_string();
        if (!s) return ctx.fail(invalid_type(detail::unexpected_of(m.value), "variant identifier"));
        std::size_t k;
        if (auto e = select(*s, k)) return ctx.fail(std::move(*e));
        tag_text = *s;
        has_tag = true;
      }
    } else if (auto* items = n.as_array()) {
      if (!items->empty()) {
        auto* s = items->front().as_string();
        if (!s) {
          return ctx.fail(
              invalid_type(detail::unexpected_of(items->front()), "variant identifier"));
        }
        tag_text = *s;
        has_tag = true;
      }
    } else {
      return ctx.fail(invalid_type(detail::unexpected_of(n), expecting()));
    }
    if (!has_tag) return ctx.fail(missing_field(Codec<V>::tag));
    std::size_t k = 0;
    if (auto e = select(tag_text, k)) return ctx.fail(std::move(*e));
    bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
      bool r = false;
      (void)((I == k ? (r = read_alternative<I>(inner, n, tag_text, out), true) : false) || ...);
      return r;
    }(std::make_index_sequence<kAlternatives>{});
    if (!ok) return ctx.fail(std::move(*inner.error));
    return true;
  }
};

template <class V>
void TaggedEnum<V>::write(std::string& out, const V& v) {
  write_json(out, v);
}
template <class V>
bool TaggedEnum<V>::read(Reader& r, V& out) {
  return read_json(r, out);
}
template <class V>
bool TaggedEnum<V>::read_tree(TreeContext& ctx, const Value& n, V& out) {
  return read_tree<Value>(ctx, n, out);
}
template <class V>
bool TaggedEnum<V>::read_tree(TreeContext& ctx, const Content& n, V& out) {
  return read_tree<Content>(ctx, n, out);
}

// Base of an untagged enumeration's codec, for V = std::variant<A, B, ...>: the value is taken in
// and tried against each alternative in order. The derived Codec<V> declares
//   static constexpr std::string_view name = "Answer";
// and optionally `static constexpr std::array<bool, K> objects_only = {...}`: an alternative
// marked there (one defined by keys of its own) is tried against JSON objects only.
template <class V>
struct UntaggedEnum {
  // Defined out of the class; see Record.
  static void write(std::string& out, const V& v);
  static bool read(Reader& r, V& out);
  static bool read_tree(TreeContext& ctx, const Value& n, V& out);
  static bool read_tree(TreeContext& ctx, const Content& n, V& out);

  static constexpr std::size_t kAlternatives = detail::VariantSize<V>::value;

  static void write_json(std::string& out, const V& v) {
    std::visit([&](const auto& alt) { Codec<std::remove_cvref_t<decltype(alt)>>::write(out, alt); },
               v);
  }

  static bool read_json(Reader& r, V& out) {
    Content content;
    if (!Content::read(r, content)) return false;
    TreeContext ctx;
    if (!read_tree(ctx, content, out)) return r.fail(std::move(*ctx.error));
    return true;
  }

  template <std::size_t K, class N>
  static bool try_alternative(const N& n, V& out) {
    if constexpr (requires { Codec<V>::objects_only; }) {
      if (Codec<V>::objects_only[K] && !detail::members_of(n)) return false;
    }
    using A = std::variant_alternative_t<K, V>;
    TreeContext scratch;
    scratch.buffered = true;
    A alt{};
    if (!Codec<A>::read_tree(scratch, n, alt)) return false;
    out.template emplace<K>(std::move(alt));
    return true;
  }

  template <class N>
  static bool read_tree(TreeContext& ctx, const N& n, V& out) {
    bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (try_alternative<I>(n, out) || ...);
    }(std::make_index_sequence<kAlternatives>{});
    if (ok) return true;
    return ctx.fail(custom_error(std::string("data did not match any variant of untagged enum ") +
                                 std::string(Codec<V>::name)));
  }
};

template <class V>
void UntaggedEnum<V>::write(std::string& out, const V& v) {
  write_json(out, v);
}
template <class V>
bool UntaggedEnum<V>::read(Reader& r, V& out) {
  return read_json(r, out);
}
template <class V>
bool UntaggedEnum<V>::read_tree(TreeContext& ctx, const Value& n, V& out) {
  return read_tree<Value>(ctx, n, out);
}
template <class V>
bool UntaggedEnum<V>::read_tree(TreeContext& ctx, const Content& n, V& out) {
  return read_tree<Content>(ctx, n, out);
}

}  // namespace base::json
