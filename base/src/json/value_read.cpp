// Reading a parsed Value from text in two passes. The first writes what it finds into a flat
// list of 16-byte entries: a scalar, a key, or the head of an array or object with its element
// count. It reads clean text straight from the bytes, and at anything it does not take (an error,
// the depth limit) the value is read again from its start with the reader calls, in the same
// order, that a recursive descent makes, so every error text and position is the reader's own.
// Each key is compared with the one before it as it comes; an object whose keys did not come in
// order and unique has them sorted when it closes, and the winning keys' positions are kept aside.
// The second pass builds the tree from the list, each container reserved once at its final size
// and each node constructed in its place rather than moved there.
//
// The lists are kept per thread between reads (up to a bound), so that the many small values of
// a record's fields cost no allocation beyond the tree itself.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "arena.hpp"
#include "base/json/reader.hpp"
#include "base/json/value.hpp"
#include "tree_read.hpp"

namespace base::json {
namespace {

enum class Tag : std::uint8_t { Null, False, True, U64, I64, F64, String, Key, Array, Object, Built };

struct Entry {
  Tag tag;
  bool spilled;     // String, Key: the bytes are in the spill buffer, not in the text
  bool in_order;    // Object: the keys came sorted and unique, members follow one another
  std::uint32_t n;  // String, Key: the byte count; Array, Object: the element / member count
  union {
    std::uint64_t u;  // U64; Built: its place among the values built already
    std::int64_t i;
    double f;
    const char* text;    // String, Key, not spilled
    std::size_t offset;  // String, Key, spilled
    struct {
      std::uint32_t end;     // Object: the entry after its last member
      std::uint32_t orders;  // Object, not in order: where its members' key entries are listed
    } object;
  };
};
static_assert(sizeof(Entry) == 16);

// The first eight bytes of a key as tree_read::key_prefix gives them, from one load of eight
// bytes at `k` (which must all be readable).
inline std::uint64_t loaded_prefix(const char* k, std::size_t n) {
  std::uint64_t v;
  std::memcpy(&v, k, 8);
  v = __builtin_bswap64(v);
  if (n >= 8) return v;
  return n == 0 ? 0 : v & (~std::uint64_t{0} << (8 * (8 - n)));
}

// A key of an object still open.
struct OpenKey {
  std::uint64_t prefix;  // tree_read::key_prefix of the key
  std::uint32_t entry;   // its Key entry
};
static_assert(sizeof(OpenKey) == 16);

struct Frame {
  std::uint32_t head;  // the Array or Object entry
  std::uint32_t keys;  // Object: where its keys start in the open-key list
  std::uint32_t count;   // Array: its elements so far
  std::uint32_t orders;  // the sizes of the lists when it opened
  std::uint32_t built;
  std::size_t spill;
  bool object;
  bool first;  // nothing read in it yet (the reader calls' flag)
  bool sorted = true;         // Object: its keys so far came in order and unique
};

// A growable list of plain records for the reader's own lists: a slot is added with one
// comparison and without initialising it first, and the list is shrunk without a loop.
template <class T>
class List {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  List() = default;
  List(List&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
    o.data_ = nullptr;
    o.size_ = o.capacity_ = 0;
  }
  List& operator=(List&& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(capacity_, o.capacity_);
    return *this;
  }
  ~List() { std::allocator<T>().deallocate(data_, capacity_); }
  using value_type = T;

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  T& operator[](std::size_t k) { return data_[k]; }
  const T& operator[](std::size_t k) const { return data_[k]; }
  T& back() { return data_[size_ - 1]; }
  // A new last slot, its fields left for the caller to set.
  T& emplace_back() {
    if (size_ == capacity_) [[unlikely]] grow();
    return data_[size_++];
  }
  void push_back(const T& v) { emplace_back() = v; }
  void pop_back() { --size_; }
  // Drops the entries from `n` (at most the size) on.
  void resize(std::size_t n) { size_ = n; }
  void clear() { size_ = 0; }
  void swap(List& o) noexcept { std::swap(*this, o); }

 private:
  void grow() {
    std::size_t capacity = capacity_ ? 2 * capacity_ : 64;
    T* data = std::allocator<T>().allocate(capacity);
    if (size_) std::memcpy(static_cast<void*>(data), data_, size_ * sizeof(T));
    std::allocator<T>().deallocate(data_, capacity_);
    data_ = data;
    capacity_ = capacity;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// A container that closes with at least this many entries (one of a list's events, say) is built
// at once, while its entries are still in the cache, and stands as one entry from then on: the
// list stays small, and a large text costs one move of a value per such container.
constexpr std::uint32_t kBuildAtOnce = 16;

// The largest text read in one pass: entry positions and byte counts are 32 bits wide.
constexpr std::size_t kMaxText = std::size_t{1} << 31;

// The longest string kept in place, in the string itself, rather than in the arena.
constexpr std::size_t kNearText = 15;

class Tape {
 public:
  bool read(Reader& r, Value& out);
  // The same value read straight from the bytes, for text without errors; false at anything it
  // does not take, when the caller puts the reader back and reads the value with `read`.
  bool read_fast(Reader& r, Value& out);
  // Whether an object of the last value read held a key more than once.
  bool duplicate_key() const { return duplicate_key_; }

 private:
  void clear() {
    duplicate_key_ = false;
    entries_.clear();
    keys_.clear();
    orders_.clear();
    frames_.clear();
    built_.clear();
    spill_.clear();
    drop_arena();
  }
  // Frees the arena of a tree that was not finished (what `built_` holds goes with it).
  void drop_arena() {
    built_.clear();
    if (arena_) detail::arena_free(arena_);
    arena_ = nullptr;
  }
  detail::Arena* arena() {
    if (!arena_) [[unlikely]] arena_ = detail::arena_new(0);
    return arena_;
  }
  // The value built at `out` becomes the tree's root: it owns the arena.
  void finish(Value& out);
  void closed(Frame& f);
  bool read_scalar(Reader& r, int c);
  void add_string(const Reader& r, Tag tag, std::string_view s) {
    Entry& e = push(tag);
    e.n = static_cast<std::uint32_t>(s.size());
    if (r.in_text(s)) {
      e.text = s.data();
    } else {
      e.spilled = true;
      e.offset = spill_.size();
      spill_.append(s);
    }
  }
  Entry& push(Tag tag) {
    Entry& e = entries_.emplace_back();
    e.tag = tag;
    e.spilled = false;
    e.in_order = false;
    e.n = 0;
    e.u = 0;
    return e;
  }
  std::string_view bytes(const Entry& e) const {
    return std::string_view(e.spilled ? spill_.data() + e.offset : e.text, e.n);
  }
  void add_key(const Reader& r, Frame& f, std::string_view key, const char* end);
  bool after_last(Frame& f, std::string_view key, std::uint64_t prefix);
  void drop_after(std::uint32_t from);
  void close_object(Frame& f);
  bool less(const OpenKey& a, const OpenKey& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return bytes(entries_[a.entry]) < bytes(entries_[b.entry]);
  }
  // Builds the value of the entry at `at` into `out`, a null Value, and returns the place after
  // it; a container recurses once per level, which the reader's depth cap bounds.
  std::uint32_t build(std::uint32_t at, Value& out);
  std::uint32_t build_container(std::uint32_t at, Value& out);
  void text(std::string_view s, String* at);
  // Makes room in the arena for what the entries from `from` to `to` take once built.
  void reserve(std::uint32_t from, std::uint32_t to);
  void build_closed(const Frame& f);
  void release();

  List<Entry> entries_;
  List<OpenKey> keys_;
  List<std::uint32_t> orders_;
  List<Frame> frames_;
  // Values built already, as their bytes: they are moved into their place in the tree as such.
  struct Built {
    alignas(Value) unsigned char bytes[sizeof(Value)];
  };
  List<Built> built_;
  std::string spill_;
  detail::Arena* arena_ = nullptr;
  bool duplicate_key_ = false;
};

bool Tape::read_scalar(Reader& r, int c) {
  switch (c) {
    case -1: return r.fail_peek(Syntax::EofWhileParsingValue);
    case 'n': r.eat(); push(Tag::Null); return r.read_ident("ull");
    case 't': r.eat(); push(Tag::True); return r.read_ident("rue");
    case 'f': r.eat(); push(Tag::False); return r.read_ident("alse");
    case '"': {
      r.eat();
      std::string_view s;
      if (!r.read_str(s)) return false;
      add_string(r, Tag::String, s);
      return true;
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (!r.read_number(n)) return false;
        switch (n.kind) {
          case Kind::U64: push(Tag::U64).u = n.u; break;
          case Kind::I64: push(Tag::I64).i = n.i; break;
          default: push(Tag::F64).f = n.f; break;
        }
        return true;
      }
      return r.fail_peek(Syntax::ExpectedSomeValue);
  }
}

void Tape::add_key(const Reader& r, Frame& f, std::string_view key, const char* end) {
  // The prefix from one load where the text (which ends at `end`) goes on for eight bytes.
  std::uint64_t prefix;
  if (r.in_text(key) && end - key.data() >= 8) {
    prefix = loaded_prefix(key.data(), key.size());
  } else {
    prefix = tree_read::key_prefix(key);
  }
  if (keys_.size() > f.keys && prefix <= keys_.back().prefix && !after_last(f, key, prefix)) {
    return;
  }
  std::uint32_t at = static_cast<std::uint32_t>(entries_.size());
  add_string(r, Tag::Key, key);
  keys_.push_back(OpenKey{prefix, at});
}

// A key whose prefix is not above the last key's: notes when the keys are out of order, and
// drops the last key's value when it is the same key again (then false: the key is not added).
bool Tape::after_last(Frame& f, std::string_view key, std::uint64_t prefix) {
  const OpenKey& last = keys_.back();
  if (prefix == last.prefix) {
    std::string_view k = bytes(entries_[last.entry]);
    if (k == key) {
      // A run of one key: the later value takes the place of the earlier one.
      duplicate_key_ = true;
      drop_after(last.entry + 1);
      return false;
    }
    if (k < key) return true;
  }
  f.sorted = false;
  return true;
}

// Drops the entries from `from` on, and all they put in the other lists (each list grows in the
// order of the entries, so the least place they hold in each is where the list stood before).
void Tape::drop_after(std::uint32_t from) {
  std::size_t orders = orders_.size(), built = built_.size(), spill = spill_.size();
  for (std::size_t k = from; k < entries_.size(); ++k) {
    const Entry& e = entries_[k];
    switch (e.tag) {
      case Tag::String:
      case Tag::Key:
        if (e.spilled) spill = std::min(spill, e.offset);
        break;
      case Tag::Object:
        if (!e.in_order) orders = std::min<std::size_t>(orders, e.object.orders);
        break;
      case Tag::Built: built = std::min<std::size_t>(built, e.u); break;
      default: break;
    }
  }
  entries_.resize(from);
  orders_.resize(orders);
  built_.resize(built);
  spill_.resize(spill);
}

void Tape::close_object(Frame& f) {
  Entry& head = entries_[f.head];
  head.object.end = static_cast<std::uint32_t>(entries_.size());
  OpenKey* b = keys_.data() + f.keys;
  std::size_t n = keys_.size() - f.keys;
  if (f.sorted) {
    head.in_order = true;
    head.n = static_cast<std::uint32_t>(n);
  } else {
    // Stable: of repeated keys the later one ends up last, and wins.
    auto by_key = [this](const OpenKey& x, const OpenKey& y) { return less(x, y); };
    if (n <= 24) {
      for (std::size_t k = 1; k < n; ++k) {
        OpenKey v = b[k];
        std::size_t j = k;
        for (; j > 0 && by_key(v, b[j - 1]); --j) b[j] = b[j - 1];
        b[j] = v;
      }
    } else {
      std::stable_sort(b, b + n, by_key);
    }
    head.object.orders = static_cast<std::uint32_t>(orders_.size());
    std::uint32_t unique = 0;
    for (std::size_t k = 0; k < n; ++k) {
      if (k + 1 < n && !less(b[k], b[k + 1])) {
        duplicate_key_ = true;
        continue;
      }
      orders_.push_back(b[k].entry);
      ++unique;
    }
    head.n = unique;
  }
  keys_.resize(f.keys);
}

bool Tape::read(Reader& r, Value& out) {
  clear();
  struct Release {
    Tape* t;
    ~Release() { t->release(); }
  } release{this};

  int c = r.peek_ws();
  for (;;) {
    // At the first byte `c` of a value.
    if (c == '[' || c == '{') {
      if (!r.enter()) return false;
      r.eat();
      bool object = c == '{';
      auto head = static_cast<std::uint32_t>(entries_.size());
      push(object ? Tag::Object : Tag::Array);
      frames_.push_back(Frame{head, static_cast<std::uint32_t>(keys_.size()), 0,
                              static_cast<std::uint32_t>(orders_.size()),
                              static_cast<std::uint32_t>(built_.size()), spill_.size(), object,
                              true});
    } else if (!read_scalar(r, c)) {
      return false;
    }
    // Moves on to the next value, closing the containers that end here.
    for (;;) {
      if (frames_.empty()) {
        out = Value();
        reserve(0, static_cast<std::uint32_t>(entries_.size()));
        build(0, out);
        finish(out);
        return true;
      }
      Frame& f = frames_.back();
      if (f.object) {
        std::string_view key;
        int e = r.next_key(f.first, key);
        if (e < 0) return false;
        if (e > 0) {
          add_key(r, f, key, r.mark().at + r.remaining());
          if (!r.colon()) return false;
          break;
        }
        r.leave();
        if (!r.end_map()) return false;
        close_object(f);
      } else {
        int e = r.next_element(f.first);
        if (e < 0) return false;
        if (e > 0) {
          ++f.count;
          break;
        }
        r.leave();
        if (!r.end_seq()) return false;
        entries_[f.head].n = f.count;
      }
      closed(f);
    }
    c = r.peek_ws();
  }
}

// After the last frame's container closed: builds it at once or leaves it for later, and drops
// the frame.
inline void Tape::closed(Frame& f) {
  if (frames_.size() > 1 && entries_.size() - f.head >= kBuildAtOnce) build_closed(f);
  frames_.pop_back();
}

namespace {

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Eight ASCII digits at `p` (all readable) as their number; false when one of them is not a digit.
inline bool eight_digits(const char* p, std::uint64_t& out) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull;
  // Each byte from '0' to '9' keeps its high half 3 with and without 6 added.
  if (((w & kHigh) | (((w + 0x0606060606060606ull) & kHigh) >> 4)) != 0x3333333333333333ull) {
    return false;
  }
  w -= 0x3030303030303030ull;
  if constexpr (std::endian::native != std::endian::little) w = __builtin_bswap64(w);
  w = w * 10 + (w >> 8);  // pairs of digits
  constexpr std::uint64_t kPairs = 0x000000FF000000FFull;
  out = ((w & kPairs) * (100 + (1000000ull << 32)) + ((w >> 16) & kPairs) * (1 + (10000ull << 32))) >>
        32;
  return true;
}

// The closing quote of a string of plain ASCII bytes that starts at `p` (after its opening
// quote), or null when a backslash, a control character or a byte above 0x7F comes first, or
// when the text ends within 16 bytes of a 16-byte block still to look at.
inline const char* plain_string_end(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(' ');
  for (; end - p >= 16; p += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed: a byte above 0x7F counts as below the space.
    __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                _mm_cmplt_epi8(x, space));
    auto bits = static_cast<unsigned>(_mm_movemask_epi8(stop));
    if (bits) {
      const char* at = p + __builtin_ctz(bits);
      return *at == '"' ? at : nullptr;
    }
  }
#endif
  for (; p < end; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c == '"') return p;
    if (c == '\\' || c < 0x20 || c >= 0x80) return nullptr;
  }
  return nullptr;
}

}  // namespace

bool Tape::read_fast(Reader& r, Value& out) {
  const Reader::Mark start = r.mark();
  const char* p = start.at;
  const char* const end = p + r.remaining();
  // The reader is moved to `at` (for a token it reads itself, or at the end) through a mark,
  // with its depth as it was: the fast way keeps its own count of the depth.
  auto seek = [&](const char* at) { r.rewind(Reader::Mark{at, start.depth_left}); };
  auto skip_space = [&] {
    if (p < end && static_cast<unsigned char>(*p) > ' ') return;
    while (p < end && is_space(*p)) ++p;
  };
  // A string or key after its opening quote: a view of the text, or decoded by the reader.
  auto string = [&](std::string_view& s) {
    if (const char* q = plain_string_end(p, end)) {
      s = std::string_view(p, static_cast<std::size_t>(q - p));
      p = q + 1;
      return true;
    }
    seek(p);
    if (!r.read_str(s)) return false;
    p = r.mark().at;
    return true;
  };
  clear();
  struct Release {
    Tape* t;
    ~Release() { t->release(); }
  } release{this};
  auto open = [&](bool object) {
    auto head = static_cast<std::uint32_t>(entries_.size());
    push(object ? Tag::Object : Tag::Array);
    frames_.push_back(Frame{head, static_cast<std::uint32_t>(keys_.size()), 0,
                            static_cast<std::uint32_t>(orders_.size()),
                            static_cast<std::uint32_t>(built_.size()), spill_.size(), object,
                            false});
  };
  // The innermost open container closed at `p` (its bracket not eaten yet).
  auto close = [&] {
    ++p;
    Frame& f = frames_.back();
    if (f.object) {
      close_object(f);
    } else {
      entries_[f.head].n = f.count;
    }
    closed(f);
  };

  skip_space();
value:
  // At the first byte of a value.
  if (p >= end) return false;
  switch (*p) {
    case '{':
    case '[': {
      if (frames_.size() >= static_cast<std::size_t>(start.depth_left)) return false;
      bool object = *p++ == '{';
      open(object);
      skip_space();
      if (p < end && *p == (object ? '}' : ']')) {
        close();
        goto next;
      }
      if (object) goto key;
      frames_.back().count = 1;
      goto value;
    }
    case '"': {
      ++p;
      std::string_view s;
      if (!string(s)) return false;
      add_string(r, Tag::String, s);
      goto next;
    }
    case 'n':
      if (end - p < 4 || std::memcmp(p, "null", 4) != 0) return false;
      push(Tag::Null);
      p += 4;
      goto next;
    case 't':
      if (end - p < 4 || std::memcmp(p, "true", 4) != 0) return false;
      push(Tag::True);
      p += 4;
      goto next;
    case 'f':
      if (end - p < 5 || std::memcmp(p, "false", 5) != 0) return false;
      push(Tag::False);
      p += 5;
      goto next;
    default: {
      // A plain integer of up to 18 digits here; any other number goes through the reader.
      const char* q = p;
      bool negative = *q == '-';
      q += negative;
      if (q < end && *q >= '1' && *q <= '9') {
        std::uint64_t sig = static_cast<unsigned>(*q++ - '0');
        const char* limit = end - q > 17 ? q + 17 : end;
        for (std::uint64_t eight; limit - q >= 8 && eight_digits(q, eight); q += 8) {
          sig = sig * 100000000 + eight;
        }
        while (q < limit && is_digit(*q)) sig = sig * 10 + static_cast<unsigned>(*q++ - '0');
        if (q >= end || !(is_digit(*q) || *q == '.' || *q == 'e' || *q == 'E')) {
          if (negative) {
            push(Tag::I64).i = static_cast<std::int64_t>(0 - sig);
          } else {
            push(Tag::U64).u = sig;
          }
          p = q;
          goto next;
        }
      }
      if (!(*p == '-' || is_digit(*p))) return false;
      seek(p);
      Number n;
      if (!r.read_number(n)) return false;
      p = r.mark().at;
      switch (n.kind) {
        case Kind::U64: push(Tag::U64).u = n.u; break;
        case Kind::I64: push(Tag::I64).i = n.i; break;
        default: push(Tag::F64).f = n.f; break;
      }
      goto next;
    }
  }
next:
  // After a value: the next element or key, or the end of the containers that end here.
  if (frames_.empty()) {
    seek(p);
    out = Value();
    reserve(0, static_cast<std::uint32_t>(entries_.size()));
    build(0, out);
    finish(out);
    return true;
  }
  skip_space();
  if (p >= end) return false;
  if (frames_.back().object) {
    if (*p == ',') {
      ++p;
      skip_space();
      goto key;
    }
    if (*p != '}') return false;
    close();
    goto next;
  }
  if (*p == ',') {
    ++p;
    skip_space();
    ++frames_.back().count;
    goto value;
  }
  if (*p != ']') return false;
  close();
  goto next;
key:
  // At the opening quote of a key.
  {
    if (p >= end || *p != '"') return false;
    ++p;
    Frame& f = frames_.back();
    const char* q = plain_string_end(p, end);
    if (q && end - p >= 8) {
      // A plain key: the usual case inline.
      auto n = static_cast<std::uint32_t>(q - p);
      std::uint64_t prefix = loaded_prefix(p, n);
      bool add = true;
      if (keys_.size() > f.keys && prefix <= keys_.back().prefix) {
        if (prefix < keys_.back().prefix) {
          f.sorted = false;
        } else {
          add = after_last(f, std::string_view(p, n), prefix);
        }
      }
      if (add) {
        auto at = static_cast<std::uint32_t>(entries_.size());
        Entry& e = push(Tag::Key);
        e.n = n;
        e.text = p;
        keys_.push_back(OpenKey{prefix, at});
      }
      p = q + 1;
    } else {
      std::string_view k;
      if (!string(k)) return false;
      add_key(r, f, k, end);
    }
    if (p < end && *p == ':') {
      ++p;
      goto value_after_colon;
    }
    skip_space();
    if (p >= end || *p != ':') return false;
    ++p;
  value_after_colon:
    skip_space();
    goto value;
  }
}

// A container that closed with many entries, built at once: from then on it stands as one entry.
[[gnu::noinline]] void Tape::build_closed(const Frame& f) {
  Value v;
  build(f.head, v);
  entries_.resize(f.head);
  orders_.resize(f.orders);
  spill_.resize(f.spill);
  built_.resize(f.built);
  push(Tag::Built).u = built_.size();
  Value* slot = reinterpret_cast<Value*>(built_.emplace_back().bytes);
  ValueBuilder::relocate(*slot, v);
}

namespace {

}  // namespace

// The arena bytes the entries from `from` to `to` take once built.
void Tape::reserve(std::uint32_t from, std::uint32_t to) {
  constexpr std::size_t kWord = sizeof(detail::Arena*);
  std::size_t need = 0;
  for (std::uint32_t k = from; k < to; ++k) {
    const Entry& e = entries_[k];
    switch (e.tag) {
      case Tag::Array: need += e.n ? kWord + e.n * sizeof(Value) : 0; break;
      case Tag::Object: need += e.n ? kWord + e.n * sizeof(Member) : 0; break;
      case Tag::String:
      case Tag::Key:
        if (e.n > kNearText) need += (e.n + 8) & ~std::size_t{7};
        break;
      default: break;
    }
  }
  if (!arena_) {
    arena_ = detail::arena_new(need);
  } else if (static_cast<std::size_t>(arena_->end - arena_->at) < need) {
    detail::arena_grow(arena_, need);
  }
}

// A string or a key at `at` (storage that holds nothing): in place when short, else in the arena.
inline void Tape::text(std::string_view s, String* at) {
  if (s.size() <= kNearText) {
    ValueBuilder::near_string(at, s.data(), s.size());
    return;
  }
  char* p = detail::arena_bytes(arena(), s.size() + 1);
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  ValueBuilder::string_in_arena(at, p, s.size());
}

inline std::uint32_t Tape::build(std::uint32_t at, Value& out) {
  // `out` is a fresh null: its storage is taken over without resetting it first.
  const Entry& e = entries_[at];
  switch (e.tag) {
    case Tag::Null: return at + 1;
    case Tag::Built:
      ValueBuilder::relocate(out, *reinterpret_cast<Value*>(built_[e.u].bytes));
      return at + 1;
    case Tag::False: std::construct_at(&out, false); return at + 1;
    case Tag::True: std::construct_at(&out, true); return at + 1;
    case Tag::U64: std::construct_at(&out, e.u); return at + 1;
    case Tag::I64: std::construct_at(&out, e.i); return at + 1;
    case Tag::F64: std::construct_at(&out, e.f); return at + 1;
    case Tag::String:
    case Tag::Key: {
      text(bytes(e), ValueBuilder::string_storage(out));
      ValueBuilder::made_string(out);
      return at + 1;
    }
    case Tag::Array:
    case Tag::Object: return build_container(at, out);
  }
  return at + 1;
}

// Each item is counted in once it is made, so that a tree left unfinished can still be destroyed.
std::uint32_t Tape::build_container(std::uint32_t at, Value& out) {
  const Entry& e = entries_[at];
  detail::Arena* a = arena();
  if (e.tag == Tag::Array) {
    void* storage = e.n ? detail::arena_items(a, e.n * sizeof(Value)) : detail::arena_empty(a);
    Array& list = ValueBuilder::list<Value>(out, storage, 0, e.n);
    Value* items = static_cast<Value*>(storage);
    std::uint32_t p = at + 1;
    for (std::uint32_t k = 0; k < e.n; ++k) {
      p = build(p, *std::construct_at(items + k));
      ValueBuilder::set_size(list, k + 1);
    }
    return p;
  }
  void* storage = e.n ? detail::arena_items(a, e.n * sizeof(Member)) : detail::arena_empty(a);
  Object& list = ValueBuilder::list<Member>(out, storage, 0, e.n);
  Member* items = static_cast<Member*>(storage);
  auto member = [&](std::uint32_t k, std::uint32_t key) {
    Member* m = items + k;
    text(bytes(entries_[key]), &m->key);
    std::uint32_t next = build(key + 1, *std::construct_at(&m->value));
    ValueBuilder::set_size(list, k + 1);
    return next;
  };
  if (e.in_order) {
    std::uint32_t p = at + 1;
    for (std::uint32_t k = 0; k < e.n; ++k) p = member(k, p);
  } else {
    const std::uint32_t* keys = orders_.data() + e.object.orders;
    for (std::uint32_t k = 0; k < e.n; ++k) member(k, keys[k]);
  }
  return e.object.end;
}

void Tape::finish(Value& out) {
  if (out.is_array() || out.is_object()) {
    ValueBuilder::own_arena(out);
    arena_ = nullptr;
    return;
  }
  if (out.is_string()) {
    // A long string alone: moving it out of the arena copies it to storage of its own.
    Value alone(std::move(out));
    out = std::move(alone);
  }
  drop_arena();
}

// What a thread keeps between reads: enough for a few thousand values, not a whole large text.
void Tape::release() {
  drop_arena();
  constexpr std::size_t kKeep = std::size_t{1} << 20;  // bytes per list
  auto trim = [](auto& v) {
    using V = std::remove_reference_t<decltype(v)>;
    if (v.capacity() * sizeof(typename V::value_type) > kKeep) V().swap(v);
  };
  trim(entries_);
  trim(keys_);
  trim(orders_);
  trim(frames_);
  trim(built_);
  if (spill_.capacity() > kKeep) std::string().swap(spill_);
}

}  // namespace

bool read_value_tape(Reader& r, Value& out) {
  if (r.remaining() >= kMaxText) {
    return tree_read::read_tree<Value, tree_read::SortedMembers>(r, out);
  }
  thread_local Tape tape;
  const Reader::Mark start = r.mark();
  bool read = tape.read_fast(r, out);
  if (!read) {
    r.rewind(start);
    read = tape.read(r, out);
  }
  if (read && tape.duplicate_key()) r.note_duplicate_key();
  return read;
}

}  // namespace base::json
