// Reading a whole JSON value from text into a tree (a parsed Value or a buffered Content) without
// recursion: open arrays and objects are frames on a heap stack, and their elements wait in one
// scratch list per kind until the container closes, when they are moved into a container of
// exactly the right size. The reader calls are the same, in the same order, as those of a
// recursive descent, so every error text and position is the same as well.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <memory>
#include <variant>
#include <vector>

#include "base/json/content.hpp"
#include "base/json/reader.hpp"
#include "base/json/value.hpp"

namespace base::json {

// The one door to the private storage of Value and Content for the tree readers.
class ValueBuilder {
 public:
  static auto& data(Content& n) { return n.data_; }

  // A value made at its place in storage that holds nothing yet.
  static void string_in_arena(String* at, const char* s, std::size_t n) {
    String::in_arena(at, s, n);
  }
  // Makes at `at` (storage that holds nothing) a string of up to 15 bytes, in place.
  static void near_string(String* at, const char* s, std::size_t n) {
    std::memset(at->near_, 0, sizeof at->near_);
    detail::copy_bytes(at->near_, s, n);
    at->near_[String::kNear] = static_cast<char>(String::kNear - n);
  }
  // Where a string is made in a value (then `made_string`).
  static String* string_storage(Value& v) { return &v.s_; }
  static void made_string(Value& v) { v.kind_ = Kind::String; }
  template <class T>
  static detail::Seq<T>& list(Value& v, void* items, std::uint32_t size, std::uint32_t cap) {
    detail::Seq<T>* s;
    if constexpr (std::is_same_v<T, Value>) {
      s = std::construct_at(&v.a_);
      v.kind_ = Kind::Array;
    } else {
      s = std::construct_at(&v.o_);
      v.kind_ = Kind::Object;
    }
    s->data_ = static_cast<T*>(items);
    s->size_ = size;
    s->cap_ = cap;
    return *s;
  }
  template <class T>
  static T* items(detail::Seq<T>& s) {
    return s.data_;
  }
  template <class T>
  static void set_size(detail::Seq<T>& s, std::uint32_t n) {
    s.size_ = n;
  }
  // Makes a tree's root the owner of the arena its array or object is in.
  static void own_arena(Value& v) { v.root_ = true; }
  // Moves `from`'s bytes to `to` (storage that holds nothing) and leaves `from` null.
  static void relocate(Value& to, Value& from) {
    std::memcpy(static_cast<void*>(&to), static_cast<const void*>(&from), sizeof to);
    from.kind_ = Kind::Null;
    from.root_ = false;
  }
};

namespace tree_read {

// The list types of a tree node.
template <class Node>
struct Lists;
template <>
struct Lists<Value> {
  using Items = Array;
};
template <>
struct Lists<Content> {
  using Items = Content::Items;
};
template <class Node>
using ItemsOf = typename Lists<Node>::Items;

inline void set_scalar(Value& out, Value v) { out = std::move(v); }
inline void set_string(Value& out, std::string_view s) { out = Value(s); }
inline void set_built(Value& out, Object&& members) { out = Value(std::move(members)); }
inline void set_built(Value& out, Array&& items) { out = Value(std::move(items)); }

inline void set_scalar(Content& out, const Value& v) {
  auto& d = ValueBuilder::data(out);
  switch (v.kind()) {
    case Kind::Bool: d.template emplace<bool>(*v.as_bool()); break;
    case Kind::U64: d.template emplace<std::uint64_t>(*v.as_u64()); break;
    case Kind::I64: d.template emplace<std::int64_t>(*v.as_i64()); break;
    case Kind::F64: d.template emplace<double>(*v.as_f64()); break;
    default: d.template emplace<0>(); break;
  }
}
inline void set_string(Content& out, std::string_view s) {
  ValueBuilder::data(out).template emplace<std::string>(s.data(), s.size());
}
inline void set_built(Content& out, Content::Members&& members) {
  ValueBuilder::data(out) = std::move(members);
}
inline void set_built(Content& out, Content::Items&& items) {
  ValueBuilder::data(out) = std::move(items);
}

// A scalar at the reader's position (`c` is its first byte, already peeked).
template <class Node>
bool read_scalar(Reader& r, int c, Node& out) {
  switch (c) {
    case -1: return r.fail_peek(Syntax::EofWhileParsingValue);
    case 'n': r.eat(); set_scalar(out, Value()); return r.read_ident("ull");
    case 't': r.eat(); set_scalar(out, Value(true)); return r.read_ident("rue");
    case 'f': r.eat(); set_scalar(out, Value(false)); return r.read_ident("alse");
    case '"': {
      r.eat();
      std::string_view s;
      if (!r.read_str(s)) return false;
      set_string(out, s);
      return true;
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!r.read_number(n)) return false;
        switch (n.kind) {
          case Kind::U64: set_scalar(out, Value(n.u)); break;
          case Kind::I64: set_scalar(out, Value(n.i)); break;
          default: set_scalar(out, Value(n.f)); break;
        }
        return true;
      }
      return r.fail_peek(Syntax::ExpectedSomeValue);
  }
}

// The first eight bytes of a key as a number that orders as the bytes do (shorter keys padded
// with zeros, so that equal prefixes still need the whole keys compared).
inline std::uint64_t key_prefix(std::string_view k) {
  std::uint64_t v = 0;
  if (k.size() >= 8) {
    std::memcpy(&v, k.data(), 8);
    return __builtin_bswap64(v);
  }
  std::size_t n = k.size();
  if (n >= 4) {
    // Two overlapping 4-byte loads: bytes 0-3 and n-4 to n-1, each in its place.
    std::uint32_t a, b;
    std::memcpy(&a, k.data(), 4);
    std::memcpy(&b, k.data() + n - 4, 4);
    return (std::uint64_t{__builtin_bswap32(a)} << 32) |
           (std::uint64_t{__builtin_bswap32(b)} << (8 * (8 - n)));
  }
  for (std::size_t i = 0; i < n; ++i) {
    v |= std::uint64_t{static_cast<unsigned char>(k[i])} << (8 * (7 - i));
  }
  return v;
}

// The members of a parsed value's objects while they are read. A key stays a view of the text
// (or of `spill_`, when it held escapes) until its object closes; then the members are sorted by
// key, the later of repeated keys kept, and moved into an object of the right size.
class SortedMembers {
 public:
  std::size_t size() const { return list_.size(); }
  Value& back() { return list_.back().value; }

  // The slot of the value of a new key in the object whose members start at `start`.
  Value& add(const Reader& r, std::size_t start, std::string_view key) {
    if (list_.size() > start && key_of(list_.back()) == key) {
      // A run of one key: the later value takes the place of the earlier one.
      duplicate_key_ = true;
      list_.back().value = Value();
      return list_.back().value;
    }
    Pending& m = list_.emplace_back();
    m.prefix = key_prefix(key);
    m.size = key.size();
    if (r.in_text(key)) {
      m.text = key.data();
    } else {
      m.at = spill_.size();
      spill_.append(key);
    }
    return m.value;
  }

  // The object of the members from `start` on, which leave the list.
  Object close(std::size_t start) {
    Pending* b = list_.data() + start;
    std::size_t n = list_.size() - start;
    order_.resize(n);
    bool sorted = true;
    for (std::size_t k = 0; k < n; ++k) {
      order_[k] = static_cast<std::uint32_t>(k);
      if (sorted && k > 0) sorted = less(b[k - 1], b[k]);
    }
    if (!sorted) {
      // Positions are sorted, not members: equal keys stay in input order, so the last of a run
      // is the one that wins.
      auto by_key = [b, this](std::uint32_t x, std::uint32_t y) { return less(b[x], b[y]); };
      if (n <= 24) {
        for (std::size_t k = 1; k < n; ++k) {
          std::uint32_t v = order_[k];
          std::size_t j = k;
          for (; j > 0 && by_key(v, order_[j - 1]); --j) order_[j] = order_[j - 1];
          order_[j] = v;
        }
      } else {
        std::stable_sort(order_.begin(), order_.end(), by_key);
      }
    }
    auto repeated = [&](std::size_t k) {
      return k + 1 < n && !sorted && !less(b[order_[k]], b[order_[k + 1]]);
    };
    std::size_t unique = 0;
    for (std::size_t k = 0; k < n; ++k) unique += !repeated(k);
    if (unique != n) duplicate_key_ = true;
    Object o;
    o.reserve(unique);
    std::size_t spill_from = spill_.size();
    for (std::size_t k = 0; k < n; ++k) {
      Pending& m = b[order_[k]];
      if (!m.text) spill_from = std::min(spill_from, m.at);
      if (repeated(k)) continue;
      o.emplace_back(String(key_of(m)), std::move(m.value));
    }
    list_.resize(start);
    spill_.resize(spill_from);
    return o;
  }
  // Whether an object read so far held a key more than once.
  bool duplicate_key() const { return duplicate_key_; }

 private:
  struct Pending {
    std::uint64_t prefix = 0;
    const char* text = nullptr;  // the key in the input, or null when it is in `spill_`
    std::size_t at = 0;          // its offset there
    std::size_t size = 0;
    Value value;
  };
  std::string_view key_of(const Pending& m) const {
    return std::string_view(m.text ? m.text : spill_.data() + m.at, m.size);
  }
  bool less(const Pending& x, const Pending& y) const {
    if (x.prefix != y.prefix) return x.prefix < y.prefix;
    return key_of(x) < key_of(y);
  }

  std::vector<Pending> list_;
  std::string spill_;
  std::vector<std::uint32_t> order_;
  bool duplicate_key_ = false;
};

// The members of a buffered value's objects while they are read: in input order, every repeat
// kept.
class InputOrderMembers {
 public:
  std::size_t size() const { return list_.size(); }
  Content& back() { return list_.back().value; }
  Content& add(const Reader&, std::size_t, std::string_view key) {
    return list_.emplace_back(ContentMember{std::string(key), Content()}).value;
  }
  Content::Members close(std::size_t start) {
    auto b = list_.begin() + static_cast<std::ptrdiff_t>(start);
    Content::Members o(std::make_move_iterator(b), std::make_move_iterator(list_.end()));
    list_.resize(start);
    return o;
  }
  // Repeats are kept, not dropped.
  bool duplicate_key() const { return false; }

 private:
  Content::Members list_;
};

// Reads one value of any kind into `out`, depth limited by the reader; `Members` holds the
// members of open objects (SortedMembers for a parsed value, InputOrderMembers for a buffered
// one).
template <class Node, class Members>
bool read_tree(Reader& r, Node& out) {
  int c = r.peek_ws();
  if (c != '[' && c != '{') return read_scalar(r, c, out);

  struct Frame {
    std::size_t start;  // of its entries in `items` or `members`
    bool object;
    bool first;
  };
  std::vector<Frame> frames;
  std::vector<Node> items;
  Members members;
  Node* slot = &out;
  for (;;) {
    // At the first byte `c` of a value that goes into `slot` (or, for a container, into the last
    // entry of the enclosing frame).
    if (c == '[' || c == '{') {
      if (!r.enter()) return false;
      r.eat();
      bool object = c == '{';
      frames.push_back(Frame{object ? members.size() : items.size(), object, true});
    } else if (!read_scalar(r, c, *slot)) {
      return false;
    }
    // Moves on to the next value, closing the containers that end here.
    for (;;) {
      if (frames.empty()) {
        if (members.duplicate_key()) r.note_duplicate_key();
        return true;
      }
      Frame& f = frames.back();
      Node built;
      if (f.object) {
        std::string_view key;
        int e = r.next_key(f.first, key);
        if (e < 0) return false;
        if (e > 0) {
          slot = &members.add(r, f.start, key);
          if (!r.colon()) return false;
          break;
        }
        r.leave();
        if (!r.end_map()) return false;
        set_built(built, members.close(f.start));
      } else {
        int e = r.next_element(f.first);
        if (e < 0) return false;
        if (e > 0) {
          slot = &items.emplace_back();
          break;
        }
        r.leave();
        if (!r.end_seq()) return false;
        auto b = items.begin() + static_cast<std::ptrdiff_t>(f.start);
        set_built(built, ItemsOf<Node>(std::make_move_iterator(b),
                                       std::make_move_iterator(items.end())));
        items.resize(f.start);
      }
      frames.pop_back();
      if (frames.empty()) {
        out = std::move(built);
      } else if (frames.back().object) {
        members.back() = std::move(built);
      } else {
        items.back() = std::move(built);
      }
    }
    c = r.peek_ws();
  }
}

}  // namespace tree_read

// Reads one value into a parsed value (value_read.cpp): the same calls and errors as
// read_tree<Value, SortedMembers>, built in two passes.
bool read_value_tape(Reader& r, Value& out);

}  // namespace base::json
