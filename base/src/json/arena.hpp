// The arena of a tree read from text: chunks of memory from which the tree's container storage and
// long strings are cut, one after another, and freed all at once with the tree's root.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/json/value.hpp"

namespace base::json::detail {

struct Arena {
  // The word in front of every piece of container storage cut from the arena names the arena;
  // the storage of an empty list of the tree points just past this one.
  Arena* self;
  bool changed = false;
  char* at = nullptr;
  char* end = nullptr;
  std::size_t next_size = 0;
  struct Chunk* chunks = nullptr;
};

// An arena whose first chunk holds about `first` bytes.
Arena* arena_new(std::size_t first);
// `n` bytes (rounded up to 8) from a new chunk, when the current one has no room.
char* arena_bytes_slow(Arena* a, std::size_t n);
// Makes a new chunk with room for at least `n` bytes the current one.
void arena_grow(Arena* a, std::size_t n);

inline char* arena_bytes(Arena* a, std::size_t n) {
  n = (n + 7) & ~std::size_t{7};
  if (static_cast<std::size_t>(a->end - a->at) < n) [[unlikely]] return arena_bytes_slow(a, n);
  char* p = a->at;
  a->at += n;
  return p;
}

// Container storage of `bytes`, with the arena's word in front.
inline void* arena_items(Arena* a, std::size_t bytes) {
  char* p = arena_bytes(a, bytes + sizeof(Arena*));
  *reinterpret_cast<Arena**>(p) = a;
  return p + sizeof(Arena*);
}

// The storage of an empty list of the arena's tree.
inline void* arena_empty(Arena* a) { return &a->self + 1; }

}  // namespace base::json::detail
