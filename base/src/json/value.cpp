#include "base/json/value.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <ostream>
#include <new>
#include <stdexcept>

#include "arena.hpp"
#include "base/json/write.hpp"

namespace base::json {
namespace detail {

struct Chunk {
  Chunk* next;
  std::size_t size;
};

namespace {

// Chunks after the first grow to this size; a larger piece gets a chunk of its own size.
constexpr std::size_t kMaxChunk = std::size_t{1} << 20;
constexpr std::size_t kChunkHead = (sizeof(Chunk) + 7) & ~std::size_t{7};

// Chunks of the largest size, freed and kept for the next large tree: freed to the allocator,
// they would merge at the top of the heap and go back to the system, and every tree as large
// would take its pages afresh (a fault per 4 KiB).
constexpr std::size_t kKeptChunks = 48;
std::mutex kept_mutex;
Chunk* kept = nullptr;
std::size_t kept_count = 0;

Chunk* new_chunk(std::size_t size) {
  if (size == kMaxChunk) {
    std::lock_guard lock(kept_mutex);
    if (kept) {
      Chunk* c = kept;
      kept = c->next;
      --kept_count;
      c->next = nullptr;
      return c;
    }
  }
  void* p = std::malloc(size);
  if (!p) throw std::bad_alloc();
  auto* c = static_cast<Chunk*>(p);
  c->next = nullptr;
  c->size = size;
  return c;
}

}  // namespace

Arena* arena_new(std::size_t first) {
  constexpr std::size_t kHead = kChunkHead + ((sizeof(Arena) + 7) & ~std::size_t{7});
  std::size_t size = std::max<std::size_t>(first, 256) + kHead;
  Chunk* c = new_chunk(size);
  char* base = reinterpret_cast<char*>(c);
  auto* a = new (base + kChunkHead) Arena{};
  a->self = a;
  a->chunks = c;
  a->at = base + kHead;
  a->end = base + size;
  a->next_size = std::min(kMaxChunk, 2 * size);
  return a;
}

namespace {

// A new chunk with room for at least `n` bytes, first in the arena's list.
Chunk* add_chunk(Arena* a, std::size_t n) {
  Chunk* c = new_chunk(std::max(a->next_size, n + kChunkHead));
  c->next = a->chunks;
  a->chunks = c;
  a->next_size = std::min(kMaxChunk, 2 * a->next_size);
  return c;
}

}  // namespace

char* arena_bytes_slow(Arena* a, std::size_t n) {
  Chunk* c = add_chunk(a, n);
  char* p = reinterpret_cast<char*>(c) + kChunkHead;
  // A piece that takes a chunk of its own leaves the current chunk's room for what follows.
  if (c->size - kChunkHead - n < static_cast<std::size_t>(a->end - a->at)) return p;
  a->at = p + n;
  a->end = reinterpret_cast<char*>(c) + c->size;
  return p;
}

void arena_grow(Arena* a, std::size_t n) {
  Chunk* c = add_chunk(a, n);
  a->at = reinterpret_cast<char*>(c) + kChunkHead;
  a->end = reinterpret_cast<char*>(c) + c->size;
}

Arena* arena_of(const void* items) {
  Arena* a;
  std::memcpy(&a, static_cast<const char*>(items) - sizeof(Arena*), sizeof a);
  return a;
}

void* arena_storage(Arena* a, std::size_t bytes) { return arena_items(a, bytes); }

void arena_changed(Arena* a) { a->changed = true; }

bool arena_unchanged(const Arena* a) { return !a->changed; }

void arena_free(Arena* a) {
  // The arena itself lives in its first chunk, the last of the list.
  Chunk* c = a->chunks;
  while (c) {
    Chunk* next = c->next;
    if (c->size == kMaxChunk) {
      std::unique_lock lock(kept_mutex);
      if (kept_count < kKeptChunks) {
        c->next = kept;
        kept = c;
        ++kept_count;
        c = next;
        continue;
      }
    }
    std::free(c);
    c = next;
  }
}

namespace {

constexpr std::size_t kWord = sizeof(Arena*);

// Storage of its own for `n` items of `size` bytes, with a null word in front.
void* heap_items(std::size_t n, std::size_t size) {
  if (n > UINT32_MAX) throw std::length_error("base::json list too long");
  auto* p = static_cast<char*>(::operator new(kWord + n * size));
  std::memset(p, 0, kWord);
  return p + kWord;
}

void free_items(void* items) { ::operator delete(static_cast<char*>(items) - kWord); }

}  // namespace

template <class T>
Seq<T>::Seq(std::initializer_list<T> items) {
  reserve(items.size());
  for (const T& v : items) std::construct_at(data_ + size_++, v);
}

template <class T>
Seq<T>::Seq(std::size_t n) {
  reserve(n);
  for (std::size_t k = 0; k < n; ++k) std::construct_at(data_ + size_++);
}

template <class T>
Seq<T>::Seq(const Seq& o) {
  reserve(o.size_);
  for (std::size_t k = 0; k < o.size_; ++k) std::construct_at(data_ + size_++, o.data_[k]);
}

template <class T>
Seq<T>::Seq(Seq&& o) noexcept {
  if (o.arena()) {
    reserve(o.size_);
    for (std::size_t k = 0; k < o.size_; ++k) std::construct_at(data_ + size_++, o.data_[k]);
  } else {
    swap_storage(o);
  }
}

template <class T>
void Seq<T>::take_items(Seq& from) noexcept {
  clear();
  reserve(from.size_);
  if (from.size_) {
    std::memcpy(static_cast<void*>(data_), static_cast<const void*>(from.data_),
                from.size_ * sizeof(T));
  }
  size_ = from.size_;
  from.size_ = 0;
}

template <class T>
Seq<T>& Seq<T>::operator=(const Seq& o) {
  // The copy is made first (`o` may be part of this list) and has storage of its own, so the
  // move below takes it over as it is.
  if (this != &o) *this = Seq(o);
  return *this;
}

template <class T>
Seq<T>& Seq<T>::operator=(Seq&& o) noexcept {
  if (this != &o) {
    Seq moved(std::move(o));
    if (arena()) {
      take_items(moved);
    } else {
      swap_storage(moved);
    }
  }
  return *this;
}

template <class T>
void Seq<T>::swap(Seq& o) noexcept {
  if (!arena() && !o.arena()) {
    swap_storage(o);
    return;
  }
  Seq held(std::move(o));
  o = std::move(*this);
  *this = std::move(held);
}

template <class T>
T& Seq<T>::at(std::size_t k) {
  if (k >= size_) throw std::out_of_range("base::json list index");
  return data_[k];
}

template <class T>
const T& Seq<T>::at(std::size_t k) const {
  if (k >= size_) throw std::out_of_range("base::json list index");
  return data_[k];
}

template <class T>
void Seq<T>::destroy() {
  for (std::size_t k = 0; k < size_; ++k) data_[k].~T();
  if (!arena()) free_items(data_);
}

// Items are moved to new storage as their bytes: nothing in a value points into the value.
template <class T>
void Seq<T>::grow_to(std::size_t n) {
  if (n > UINT32_MAX) throw std::length_error("base::json list too long");
  Arena* a = arena();
  T* items = static_cast<T*>(a ? arena_storage(a, n * sizeof(T)) : heap_items(n, sizeof(T)));
  if (size_) std::memcpy(static_cast<void*>(items), static_cast<const void*>(data_), size_ * sizeof(T));
  if (data_ && !a) free_items(data_);
  data_ = items;
  cap_ = static_cast<std::uint32_t>(n);
}

template <class T>
void Seq<T>::pop_back() {
  data_[--size_].~T();
}

template <class T>
typename Seq<T>::iterator Seq<T>::insert(const_iterator at, T v) {
  std::size_t k = static_cast<std::size_t>(at - data_);
  if (size_ == cap_) grow_to(next_capacity());
  T* p = data_ + k;
  std::memmove(static_cast<void*>(p + 1), static_cast<const void*>(p), (size_ - k) * sizeof(T));
  std::construct_at(p, std::move(v));
  ++size_;
  return p;
}

template <class T>
typename Seq<T>::iterator Seq<T>::erase(const_iterator first, const_iterator last) {
  T* f = data_ + (first - data_);
  T* l = data_ + (last - data_);
  if (f == l) return f;
  for (T* p = f; p != l; ++p) p->~T();
  std::memmove(static_cast<void*>(f), static_cast<const void*>(l),
               static_cast<std::size_t>(end() - l) * sizeof(T));
  size_ -= static_cast<std::uint32_t>(l - f);
  return f;
}

template <class T>
void Seq<T>::clear() {
  for (std::size_t k = 0; k < size_; ++k) data_[k].~T();
  size_ = 0;
}

template <class T>
void Seq<T>::resize(std::size_t n) {
  while (size_ > n) pop_back();
  reserve(n);
  while (size_ < n) std::construct_at(data_ + size_++);
}

template class Seq<Value>;
template class Seq<Member>;

}  // namespace detail

void String::init(const char* s, std::size_t n) {
  if (n <= kNear) {
    clear_bytes();
    if (n) std::memcpy(near_, s, n);
    near_[kNear] = static_cast<char>(kNear - n);
    return;
  }
  if (n > kSizeMask) throw std::length_error("base::json string too long");
  auto* p = static_cast<char*>(::operator new(n + 1));
  std::memcpy(p, s, n);
  p[n] = '\0';
  far_.data = p;
  far_.size = n | (std::uint64_t{kHeap} << 56);
}

std::ostream& operator<<(std::ostream& out, const String& s) { return out << s.view(); }

namespace {

// The most members an object is searched one by one for a key.
constexpr std::size_t kScanMembers = 8;

void sort_members(Object& members) {
  // Stable, so that of repeated keys the later one ends up last and wins.
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.key < b.key.view(); });
  auto out = members.begin();
  for (auto it = members.begin(); it != members.end(); ++it) {
    auto next = it + 1;
    if (next != members.end() && next->key == it->key.view()) continue;
    if (out != it) *out = std::move(*it);
    ++out;
  }
  members.erase(out, members.end());
}

bool sorted_unique(const Object& members) {
  for (std::size_t k = 1; k < members.size(); ++k) {
    if (!(members[k - 1].key < members[k].key.view())) return false;
  }
  return true;
}

const Member* lower_member(const Object& o, std::string_view key) {
  return std::lower_bound(o.begin(), o.end(), key,
                          [](const Member& m, std::string_view k) { return m.key < k; });
}

}  // namespace

Value::Value(Object v) : kind_(Kind::Object) {
  if (!sorted_unique(v)) sort_members(v);
  std::construct_at(&o_, std::move(v));
}

void Value::copy_from(const Value& o) {
  root_ = false;
  switch (o.kind_) {
    case Kind::String: std::construct_at(&s_, o.s_); break;
    case Kind::Array: std::construct_at(&a_, o.a_); break;
    case Kind::Object: std::construct_at(&o_, o.o_); break;
    default: std::memcpy(static_cast<void*>(this), &o, sizeof *this); break;
  }
  kind_ = o.kind_;
}

void Value::destroy() noexcept {
  detail::Arena* a = nullptr;
  if (root_) a = kind_ == Kind::Array ? a_.arena() : o_.arena();
  if (a) {
    // A tree nobody changed holds nothing outside its arena.
    if (detail::arena_unchanged(a)) {
      detail::arena_free(a);
      return;
    }
    if (kind_ == Kind::Array) {
      a_.~Seq();
    } else {
      o_.~Seq();
    }
    detail::arena_free(a);
    return;
  }
  switch (kind_) {
    case Kind::String: s_.~String(); break;
    case Kind::Array: a_.~Seq(); break;
    case Kind::Object: o_.~Seq(); break;
    default: break;
  }
}

Value Value::object(std::initializer_list<std::pair<std::string_view, Value>> members) {
  Object o;
  o.reserve(members.size());
  for (const auto& [k, v] : members) o.push_back(Member{String(k), v});
  return Value(std::move(o));
}

std::optional<std::int64_t> Value::as_i64() const {
  if (kind_ == Kind::U64) {
    if (u_ <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u_);
    return std::nullopt;
  }
  if (kind_ == Kind::I64) return i_;
  return std::nullopt;
}

std::optional<double> Value::as_f64() const {
  switch (kind_) {
    case Kind::U64: return static_cast<double>(u_);
    case Kind::I64: return static_cast<double>(i_);
    case Kind::F64: return f_;
    default: return std::nullopt;
  }
}

const Value* Value::find(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  const Object& o = o_;
  if (o.size() <= kScanMembers) {
    // Few members: one look at each key's length rules out nearly all of them, where a binary
    // search would compare the bytes of several.
    for (const Member& m : o) {
      if (m.key.size() == key.size() &&
          (key.empty() || std::memcmp(m.key.data(), key.data(), key.size()) == 0)) {
        return &m.value;
      }
    }
    return nullptr;
  }
  const Member* it = lower_member(o, key);
  if (it == o.end() || it->key != key) return nullptr;
  return &it->value;
}

Value& Value::set(std::string_view key, Value v) {
  if (kind_ == Kind::Null) {
    std::construct_at(&o_);
    kind_ = Kind::Object;
  }
  Object& o = o_;
  o.note_change();
  auto it = const_cast<Member*>(lower_member(o, key));
  if (it != o.end() && it->key == key) {
    it->value = std::move(v);
  } else {
    it = o.insert(it, Member{String(key), std::move(v)});
  }
  return it->value;
}

bool Value::erase(std::string_view key) {
  if (kind_ != Kind::Object) return false;
  Object& o = o_;
  const Member* it = lower_member(o, key);
  if (it == o.end() || it->key != key) return false;
  o.note_change();
  o.erase(it);
  return true;
}

void Value::push_back(Value v) {
  if (kind_ == Kind::Null) {
    std::construct_at(&a_);
    kind_ = Kind::Array;
  }
  a_.note_change();
  a_.push_back(std::move(v));
}

std::string Value::to_string() const {
  std::string out;
  write_value(out, *this);
  return out;
}

bool operator==(const Value& a, const Value& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::Null: return true;
    case Kind::Bool: return a.b_ == b.b_;
    case Kind::U64: return a.u_ == b.u_;
    case Kind::I64: return a.i_ == b.i_;
    case Kind::F64: return a.f_ == b.f_;
    case Kind::String: return a.s_ == b.s_.view();
    case Kind::Array: return a.a_ == b.a_;
    case Kind::Object: return a.o_ == b.o_;
  }
  return false;
}

}  // namespace base::json
