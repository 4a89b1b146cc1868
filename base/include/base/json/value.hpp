// A parsed JSON value: what IPC command arguments and account-data contents arrive as, and what a
// JSON-value field of a record holds. Numbers stay unsigned 64-bit, negative 64-bit or double as
// they were read; each object holds its keys once, in ascending order of their UTF-8 bytes (a key
// given twice keeps its later value).
//
// A tree read from text keeps its containers and long strings in one arena that its root owns,
// so that reading it costs a few allocations rather than one per node, and freeing it (while it
// was not changed) costs no walk over its nodes. Everything else about a value is as with one
// built by hand: a value moved or copied out of a read tree is a tree of its own, and a read tree
// can be changed like any other.
#pragma once

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json/error.hpp"

namespace base::json {

class Value;
struct Member;
class ValueBuilder;

namespace detail {

static_assert(std::endian::native == std::endian::little);

// The memory of one tree read from text (value_read.cpp): chunks from which its containers and
// long strings are cut, freed at once with the tree's root.
struct Arena;

// The arena's word in front of each container's storage: null for storage of its own.
Arena* arena_of(const void* items);
// Storage for `bytes` (a multiple of 8) in the arena, with its word in front.
void* arena_storage(Arena* a, std::size_t bytes);
// Notes that a tree of the arena may have been changed, so its root walks it when it goes.
void arena_changed(Arena* a);
void arena_free(Arena* a);
bool arena_unchanged(const Arena* a);

}  // namespace detail

// A string of a value or a member's key: up to 15 bytes in place, longer ones in storage of their
// own or in the arena of the tree they were read into. Always followed by a zero byte.
class String {
 public:
  String() noexcept { clear_bytes(); }
  String(std::string_view s) { init(s.data(), s.size()); }
  String(const std::string& s) { init(s.data(), s.size()); }
  String(const char* s) { init(s, std::strlen(s)); }
  String(const char* s, std::size_t n) { init(s, n); }
  String(const String& o) { init(o.data(), o.size()); }
  // A string in an arena is copied, so that the new one stands on its own.
  String(String&& o) noexcept {
    if (o.tag() == kArena) {
      init(o.data(), o.size());
    } else {
      std::memcpy(static_cast<void*>(this), &o, sizeof *this);
      o.clear_bytes();
    }
  }
  String& operator=(const String& o) {
    if (this != &o) {
      String copy(o);
      swap(copy);
    }
    return *this;
  }
  String& operator=(String&& o) noexcept {
    if (this != &o) {
      String moved(std::move(o));
      swap(moved);
    }
    return *this;
  }
  ~String() {
    if (tag() == kHeap) ::operator delete(const_cast<char*>(far_.data));
  }

  const char* data() const { return is_near() ? near_ : far_.data; }
  const char* c_str() const { return data(); }
  std::size_t size() const {
    return is_near() ? kNear - static_cast<unsigned char>(near_[kNear]) : far_.size & kSizeMask;
  }
  std::size_t length() const { return size(); }
  bool empty() const { return size() == 0; }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size(); }
  char operator[](std::size_t k) const { return data()[k]; }
  char front() const { return data()[0]; }
  char back() const { return data()[size() - 1]; }

  std::string_view view() const { return std::string_view(data(), size()); }
  std::string str() const { return std::string(data(), size()); }
  operator std::string_view() const { return view(); }
  operator std::string() const { return str(); }

  static constexpr std::size_t npos = std::string_view::npos;
  std::size_t find(std::string_view s, std::size_t from = 0) const { return view().find(s, from); }
  std::size_t find(char c, std::size_t from = 0) const { return view().find(c, from); }
  std::size_t rfind(std::string_view s, std::size_t from = npos) const {
    return view().rfind(s, from);
  }
  std::size_t rfind(char c, std::size_t from = npos) const { return view().rfind(c, from); }
  std::size_t find_first_of(std::string_view s, std::size_t from = 0) const {
    return view().find_first_of(s, from);
  }
  std::size_t find_first_not_of(std::string_view s, std::size_t from = 0) const {
    return view().find_first_not_of(s, from);
  }
  std::string substr(std::size_t from, std::size_t n = npos) const {
    return std::string(view().substr(from, n));
  }
  bool starts_with(std::string_view s) const { return view().starts_with(s); }
  bool starts_with(char c) const { return view().starts_with(c); }
  bool ends_with(std::string_view s) const { return view().ends_with(s); }
  bool ends_with(char c) const { return view().ends_with(c); }
  bool contains(std::string_view s) const { return view().find(s) != npos; }
  bool contains(char c) const { return view().find(c) != npos; }
  int compare(std::string_view s) const { return view().compare(s); }

  void swap(String& o) noexcept {
    alignas(String) unsigned char t[sizeof(String)];
    std::memcpy(t, static_cast<void*>(this), sizeof t);
    std::memcpy(static_cast<void*>(this), &o, sizeof t);
    std::memcpy(static_cast<void*>(&o), t, sizeof t);
  }

  // Compares with another string or any text; one function per case, so that no comparison
  // has two equally good ways (a text made a String, or a String made a view).
  friend bool operator==(const String& a, const String& b) { return equal(a, b.view()); }
  template <class T>
    requires(std::is_convertible_v<const T&, std::string_view> && !std::is_same_v<T, String>)
  friend bool operator==(const String& a, const T& b) {
    return equal(a, std::string_view(b));
  }
  friend std::strong_ordering operator<=>(const String& a, const String& b) {
    return order(a, b.view());
  }
  template <class T>
    requires(std::is_convertible_v<const T&, std::string_view> && !std::is_same_v<T, String>)
  friend std::strong_ordering operator<=>(const String& a, const T& b) {
    return order(a, std::string_view(b));
  }
  friend std::string operator+(const String& a, std::string_view b) {
    std::string out(a.view());
    out.append(b);
    return out;
  }
  friend std::string operator+(std::string_view a, const String& b) {
    std::string out(a);
    out.append(b.view());
    return out;
  }
  friend std::string operator+(const String& a, const std::string& b) { return a + std::string_view(b); }
  friend std::string operator+(const std::string& a, const String& b) { return std::string_view(a) + b; }
  friend std::string operator+(const String& a, const char* b) { return a + std::string_view(b); }
  friend std::string operator+(const char* a, const String& b) { return std::string_view(a) + b; }
  friend std::ostream& operator<<(std::ostream& out, const String& s);
  friend std::string operator+(const String& a, char b) {
    std::string out(a.view());
    out.push_back(b);
    return out;
  }

 private:
  friend class ValueBuilder;
  friend class Value;
  static constexpr std::size_t kNear = 15;
  static constexpr unsigned char kHeap = 0x80, kArena = 0x81;
  static constexpr std::uint64_t kSizeMask = (std::uint64_t{1} << 56) - 1;

  static bool equal(const String& a, std::string_view b) {
    return a.size() == b.size() && (b.empty() || std::memcmp(a.data(), b.data(), b.size()) == 0);
  }
  static std::strong_ordering order(const String& a, std::string_view b) {
    int c = a.view().compare(b);
    return c < 0 ? std::strong_ordering::less
                 : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
  }
  // The last byte: 15 minus the size of a string in place (so a full one ends with its zero),
  // or where a longer one is kept.
  unsigned char tag() const { return static_cast<unsigned char>(near_[kNear]); }
  bool is_near() const { return tag() < 0x80; }
  void clear_bytes() {
    std::memset(near_, 0, sizeof near_);
    near_[kNear] = static_cast<char>(kNear);
  }
  void init(const char* s, std::size_t n);
  // Makes at `at` (storage that holds nothing) a string whose bytes (zero-terminated) are
  // already in an arena.
  static void in_arena(String* at, const char* s, std::size_t n) {
    at->far_.data = s;
    at->far_.size = n | (std::uint64_t{kArena} << 56);
  }
  bool in_arena() const { return tag() == kArena; }

  union {
    char near_[16];
    struct {
      const char* data;
      std::uint64_t size;  // the top byte is the tag
    } far_;
  };
};
static_assert(sizeof(String) == 16);

namespace detail {

// The list of an array (of values) or an object (of members): a vector-like list whose storage is
// its own or, in a tree read from text, in the tree's arena (grown there as well).
template <class T>
class Seq {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  Seq() noexcept = default;
  Seq(std::initializer_list<T> items);
  explicit Seq(std::size_t n);
  template <class It>
    requires(!std::is_integral_v<It>)
  Seq(It first, It last) {
    if constexpr (std::forward_iterator<It>) reserve(static_cast<std::size_t>(std::distance(first, last)));
    for (; first != last; ++first) emplace_back(*first);
  }
  Seq(const std::vector<T>& items) : Seq(items.begin(), items.end()) {}
  Seq(std::vector<T>&& items)
      : Seq(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end())) {}
  Seq(const Seq& o);
  // A list in an arena is copied, so that the new one stands on its own.
  Seq(Seq&& o) noexcept;
  // A list in an arena takes the new items into its arena: the storage of a tree's lists never
  // leaves the tree's arena, which its root finds through them.
  Seq& operator=(const Seq& o);
  Seq& operator=(Seq&& o) noexcept;
  ~Seq() {
    if (data_) destroy();
  }

  iterator begin() { return data_; }
  iterator end() { return data_ + size_; }
  const_iterator begin() const { return data_; }
  const_iterator end() const { return data_ + size_; }
  const_iterator cbegin() const { return data_; }
  const_iterator cend() const { return data_ + size_; }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return cap_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](std::size_t k) { return data_[k]; }
  const T& operator[](std::size_t k) const { return data_[k]; }
  T& at(std::size_t k);
  const T& at(std::size_t k) const;
  T& front() { return data_[0]; }
  const T& front() const { return data_[0]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

  void reserve(std::size_t n) {
    if (n > cap_) grow_to(n);
  }
  void push_back(const T& v) { emplace_back(v); }
  void push_back(T&& v) { emplace_back(std::move(v)); }
  template <class... A>
  T& emplace_back(A&&... a) {
    if (size_ == cap_) {
      // Made before growing: `a` may be an element of this list.
      T v(std::forward<A>(a)...);
      grow_to(next_capacity());
      return *std::construct_at(data_ + size_++, std::move(v));
    }
    return *std::construct_at(data_ + size_++, std::forward<A>(a)...);
  }
  void pop_back();
  iterator insert(const_iterator at, T v);
  template <class It>
  iterator insert(const_iterator at, It first, It last) {
    std::size_t k = static_cast<std::size_t>(at - data_);
    Seq<T> items(first, last);
    for (std::size_t j = 0; j < items.size(); ++j) {
      insert(data_ + k + j, std::move(items[j]));
    }
    return data_ + k;
  }
  iterator erase(const_iterator at) { return erase(at, at + 1); }
  iterator erase(const_iterator first, const_iterator last);
  void clear();
  void resize(std::size_t n);
  // Lists in an arena keep their storage there (see operator=).
  void swap(Seq& o) noexcept;

  friend bool operator==(const Seq& a, const Seq& b) {
    if (a.size_ != b.size_) return false;
    for (std::size_t k = 0; k < a.size_; ++k) {
      if (!(a.data_[k] == b.data_[k])) return false;
    }
    return true;
  }

  // Notes a change to be made to a list in an arena (see detail::arena_changed).
  void note_change() {
    if (Arena* a = arena()) arena_changed(a);
  }

 private:
  friend class base::json::Value;
  friend class base::json::ValueBuilder;

  Arena* arena() const { return data_ ? arena_of(data_) : nullptr; }
  std::size_t next_capacity() const { return cap_ ? 2 * static_cast<std::size_t>(cap_) : 4; }
  void grow_to(std::size_t n);
  void destroy();
  void swap_storage(Seq& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(cap_, o.cap_);
  }
  // Makes this list (in an arena) hold the items of `from` (a list of its own storage).
  void take_items(Seq& from) noexcept;

  T* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t cap_ = 0;
};

}  // namespace detail

using Array = detail::Seq<Value>;
using Object = detail::Seq<Member>;  // sorted by key bytes, keys unique

enum class Kind : std::uint8_t { Null, Bool, U64, I64, F64, String, Array, Object };

class Value {
 public:
  Value() noexcept {}  // null
  Value(std::nullptr_t) noexcept {}
  Value(bool v) noexcept : kind_(Kind::Bool) { b_ = v; }
  Value(std::uint64_t v) noexcept : kind_(Kind::U64) { u_ = v; }
  // A non-negative signed integer is held as unsigned, as the reader would hold it.
  Value(std::int64_t v) noexcept {
    if (v >= 0) {
      kind_ = Kind::U64;
      u_ = static_cast<std::uint64_t>(v);
    } else {
      kind_ = Kind::I64;
      i_ = v;
    }
  }
  Value(int v) noexcept : Value(static_cast<std::int64_t>(v)) {}
  Value(unsigned v) noexcept : Value(std::uint64_t{v}) {}
  Value(long long v) noexcept : Value(static_cast<std::int64_t>(v)) {}
  Value(unsigned long long v) noexcept : Value(static_cast<std::uint64_t>(v)) {}
  Value(double v) noexcept : kind_(Kind::F64) { f_ = v; }
  Value(String v) noexcept : kind_(Kind::String) { std::construct_at(&s_, std::move(v)); }
  Value(const std::string& v) : kind_(Kind::String) { std::construct_at(&s_, v); }
  Value(std::string_view v) : kind_(Kind::String) { std::construct_at(&s_, v); }
  Value(const char* v) : kind_(Kind::String) { std::construct_at(&s_, v); }
  Value(Array v) noexcept : kind_(Kind::Array) { std::construct_at(&a_, std::move(v)); }
  Value(std::vector<Value> v) : Value(Array(std::move(v))) {}
  // Sorts the members and keeps the later of repeated keys.
  explicit Value(Object v);
  Value(const Value& o) {
    if (o.kind_ < Kind::String) {
      std::memcpy(static_cast<void*>(this), &o, sizeof *this);
      root_ = false;
    } else {
      copy_from(o);
    }
  }
  // A value in a read tree (but its root) is copied, so that the new one stands on its own.
  Value(Value&& o) noexcept {
    if (o.kind_ < Kind::String || o.root_ || !o.payload_in_arena()) {
      take(o);
    } else {
      copy_from(o);
    }
  }
  Value& operator=(const Value& o) {
    if (this != &o) {
      Value copy(o);
      reset();
      take(copy);
    }
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      Value moved(std::move(o));
      reset();
      take(moved);
    }
    return *this;
  }
  ~Value() {
    if (kind_ >= Kind::String) destroy();
  }

  static Value array(std::initializer_list<Value> items);
  static Value object(std::initializer_list<std::pair<std::string_view, Value>> members);
  static Value empty_object();

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_number() const { return kind_ >= Kind::U64 && kind_ <= Kind::F64; }
  bool is_u64() const { return kind_ == Kind::U64; }
  bool is_i64() const { return kind_ == Kind::I64; }
  bool is_f64() const { return kind_ == Kind::F64; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }

  const bool* as_bool() const { return kind_ == Kind::Bool ? &b_ : nullptr; }
  // The number as u64 when it is a non-negative integer.
  const std::uint64_t* as_u64() const { return kind_ == Kind::U64 ? &u_ : nullptr; }
  // The number as i64 when it is an integer that fits (negative ones are always held so).
  std::optional<std::int64_t> as_i64() const;
  // Any number as a double.
  std::optional<double> as_f64() const;
  const String* as_string() const { return kind_ == Kind::String ? &s_ : nullptr; }
  const Array* as_array() const { return kind_ == Kind::Array ? &a_ : nullptr; }
  Array* as_array() {
    if (kind_ != Kind::Array) return nullptr;
    a_.note_change();
    return &a_;
  }
  const Object* as_object() const { return kind_ == Kind::Object ? &o_ : nullptr; }

  // The member's value; nullptr when this is not an object or has no such key.
  const Value* find(std::string_view key) const;
  // Sets a member, keeping the order; turns a null into an empty object first. Returns the slot.
  Value& set(std::string_view key, Value v);
  // Removes a member; false when there was none.
  bool erase(std::string_view key);
  // Appends to an array; turns a null into an empty array first.
  void push_back(Value v);

  // The compact JSON text of the value (objects in key byte order).
  std::string to_string() const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  friend class ValueBuilder;

  bool payload_in_arena() const {
    switch (kind_) {
      case Kind::String: return s_.in_arena();
      case Kind::Array: return a_.arena() != nullptr;
      case Kind::Object: return o_.arena() != nullptr;
      default: return false;
    }
  }
  // Takes `o`'s payload as it is and leaves `o` null.
  void take(Value& o) noexcept {
    std::memcpy(static_cast<void*>(this), &o, sizeof *this);
    o.kind_ = Kind::Null;
    o.root_ = false;
  }
  void reset() noexcept {
    if (kind_ >= Kind::String) destroy();
    kind_ = Kind::Null;
    root_ = false;
  }
  void copy_from(const Value& o);
  void destroy() noexcept;

  union {
    bool b_;
    std::uint64_t u_;
    std::int64_t i_;
    double f_;
    String s_;
    Array a_;
    Object o_;
  };
  Kind kind_ = Kind::Null;
  // The payload (an array or an object) is in an arena this value owns.
  bool root_ = false;
};
static_assert(sizeof(Value) == 24);

struct Member {
  String key;
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

inline Value Value::array(std::initializer_list<Value> items) { return Value(Array(items)); }
inline Value Value::empty_object() { return Value(Object{}); }

extern template class detail::Seq<Value>;
extern template class detail::Seq<Member>;

// Settings of the readers of JSON text.
struct ReadOptions {
  // How many arrays and objects may stand on one path; one more fails with
  // "recursion limit exceeded".
  int max_depth = 128;
  // The most `max_depth` can be: a larger setting reads as this one, so that the readers of
  // nested records and enumerations, which recurse, and the values read (whose copies, writers and
  // destructors recurse too) stay well within a thread's stack.
  static constexpr int depth_cap = 1024;
};

// Parses one JSON text into a value; the error carries the position.
std::expected<Value, Error> parse(std::string_view text, ReadOptions options = {});

}  // namespace base::json
