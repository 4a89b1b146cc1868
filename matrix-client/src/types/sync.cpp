#include "mxc/types/sync.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/text/text.hpp"
#include "mxc/types/ids.hpp"

namespace mxc {

std::optional<std::string> why_unusable(const Event& e) {
  if (const auto& reason = e.unreadable_reason()) return "event could not be read: " + *reason;
  // A member event names its user in the state key, which becomes a store key and a path.
  if (e.type() == "m.room.member" && e.state_key()) {
    if (auto u = UserId::parse(*e.state_key()); !u) {
      return fmt::format("member event for {:?}: {}", *e.state_key(), text(u.error()));
    }
  }
  return std::nullopt;
}

std::optional<std::string> why_too_large(const Event& e) {
  // The text as sent fits: so does the event.
  if (e.text_bytes() <= kMaxEventBytes) return std::nullopt;
  // What the server adds of its own under `unsigned` (an earlier state, bundled relations) is
  // not part of the event the limit is for.
  base::json::Value sent = e.json();
  if (sent.is_object()) sent.erase("unsigned");
  const std::size_t bytes = sent.to_string().size();
  if (bytes <= kMaxEventBytes) return std::nullopt;
  return fmt::format("event of {} bytes is larger than the {} bytes a room event may have", bytes,
                     kMaxEventBytes);
}

namespace {

namespace bj = base::json;
using bj::Reader;
using SyncCodec = bj::Codec<SyncResponse>;

// How much of a room id and of a reason a note keeps.
constexpr std::size_t kNoteIdBytes = 80;
constexpr std::size_t kNoteReasonBytes = 200;

// A reason that may quote the server's text, shortened ("…" marks a cut) and with its control
// characters written as escapes, so that it stays one line of the log.
std::string shortened(std::string_view s, std::size_t max) {
  std::string_view kept = base::text::utf8_prefix(s, max);
  std::string out;
  out.reserve(kept.size() + 3);
  for (char c : kept) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
    } else {
      out.push_back(c);
    }
  }
  if (kept.size() < s.size()) out += "…";
  return out;
}

// A reading error for a note: its reason shortened, its position kept.
std::string describe(const bj::Error& e) {
  std::string reason = shortened(e.reason(), kNoteReasonBytes);
  if (!e.has_position()) return reason;
  return fmt::format("{} at line {} column {}", reason, e.line, e.column);
}

// The place of a field in the response's key table.
constexpr std::size_t field_index(std::string_view key) {
  constexpr auto names = SyncCodec::key_names();
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (names[k] == key) return k;
  }
  return names.size();
}
constexpr std::size_t kNextBatch = field_index("next_batch");
constexpr std::size_t kRooms = field_index("rooms");
static_assert(kNextBatch < SyncCodec::count() && kRooms < SyncCodec::count());

// For each field of the response: puts it back to its initial value.
template <std::size_t... I>
constexpr auto clearers(std::index_sequence<I...>) {
  return std::array<void (*)(SyncResponse&), sizeof...(I)>{+[](SyncResponse& r) {
    auto& m = r.*(SyncCodec::field_at<I>().member);
    m = std::remove_cvref_t<decltype(m)>{};
  }...};
}

// Keeps the count and the note of each part of a response that is left out.
class Dropping {
 public:
  explicit Dropping(SyncDropped& dropped) : dropped_(dropped) {}

  void event(std::string reason) { note(dropped_.events, std::move(reason), false); }
  // Events counted elsewhere (by the thread that read their room), with the first one's reason.
  void events(std::size_t count, const std::optional<std::string>& first) {
    dropped_.events += count;
    if (!dropped_.first_reason && first) dropped_.first_reason = first;
  }
  void room(std::string_view section, std::string_view id, std::string_view why) {
    // Quoted with escapes: the id may be anything but a room id.
    std::string_view kept = base::text::utf8_prefix(id, kNoteIdBytes);
    note(dropped_.rooms, fmt::format("room {:?}{} in {}: {}", kept,
                                     kept.size() < id.size() ? "…" : "", section, why));
  }
  void unnamed_room(std::string_view section, std::string_view why) {
    note(dropped_.rooms, fmt::format("a room in {} whose id could not be read: {}", section, why));
  }
  void field(std::string_view name, std::string_view why) {
    note(dropped_.fields, fmt::format("field {}: {}", name, why));
  }
  void unnamed_field(std::string_view where, std::string_view why) {
    note(dropped_.fields,
         fmt::format("a field of {} whose name could not be read: {}", where, why));
  }

 private:
  // Rooms and fields are noted one by one; events, of which there are many more, only counted.
  void note(std::size_t& count, std::string text, bool listed = true) {
    ++count;
    if (listed && dropped_.notes.size() < SyncDropped::kMaxNotes) dropped_.notes.push_back(text);
    if (!dropped_.first_reason) dropped_.first_reason = std::move(text);
  }

  SyncDropped& dropped_;
};

// Where the object or array that opens at `p` ends (the byte after its closing bracket), found by
// counting brackets outside strings and checking nothing else; null when the text ends first. A
// guess that the reader confirms: see Decoder::joined_in_parts. The text is taken 64 bytes at a
// time, as bit masks of its quotes, backslashes and brackets.
struct Block {
  std::uint64_t quote = 0, backslash = 0, open = 0, close = 0;
};

Block block_masks(const char* p) {
  Block b;
#if defined(__SSE2__)
  for (int k = 0; k < 4; ++k) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    auto bits = [&x](char c) {
      return static_cast<std::uint64_t>(
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(c)))));
    };
    // '[' and '{' differ in one bit, as do ']' and '}'.
    __m128i folded = _mm_or_si128(x, _mm_set1_epi8(0x20));
    auto folded_bits = [&folded](char c) {
      return static_cast<std::uint64_t>(
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(folded, _mm_set1_epi8(c)))));
    };
    b.quote |= bits('"') << (16 * k);
    b.backslash |= bits('\\') << (16 * k);
    b.open |= folded_bits('{') << (16 * k);
    b.close |= folded_bits('}') << (16 * k);
  }
#else
  for (int k = 0; k < 64; ++k) {
    std::uint64_t bit = std::uint64_t{1} << k;
    char c = p[k];
    if (c == '"') b.quote |= bit;
    if (c == '\\') b.backslash |= bit;
    if (c == '{' || c == '[') b.open |= bit;
    if (c == '}' || c == ']') b.close |= bit;
  }
#endif
  return b;
}

// The number of bits set, inline: without the instruction for it the builtin is a library call,
// twice for each 64 bytes.
inline int count_bits(std::uint64_t x) {
#if defined(__POPCNT__)
  return __builtin_popcountll(x);
#else
  x -= (x >> 1) & 0x5555555555555555ULL;
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
  return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
#endif
}

const char* container_end(const char* p, const char* const end) {
  bool escape_next = false;            // the block's first byte is escaped
  std::uint64_t in_string_before = 0;  // all ones when a string is open at the block's start
  std::size_t depth = 0;
  char tail[64];
  while (p < end) {
    const std::size_t n = std::min<std::size_t>(64, static_cast<std::size_t>(end - p));
    const char* bytes = p;
    if (n < 64) {
      std::memset(tail, ' ', sizeof tail);
      std::memcpy(tail, p, n);
      bytes = tail;
    }
    Block b = block_masks(bytes);
    // A backslash escapes the next byte unless it is escaped itself.
    std::uint64_t escaped = escape_next ? 1 : 0;
    escape_next = false;
    for (std::uint64_t rest = b.backslash; rest; rest &= rest - 1) {
      int at = __builtin_ctzll(rest);
      std::uint64_t bit = std::uint64_t{1} << at;
      if (escaped & bit) continue;
      if (at == 63) {
        escape_next = true;
      } else {
        escaped |= bit << 1;
      }
    }
    // Each byte's place inside or outside a string, from the quotes before it.
    std::uint64_t in_string = b.quote & ~escaped;
    for (int shift = 1; shift < 64; shift *= 2) in_string ^= in_string << shift;
    in_string ^= in_string_before;
    in_string_before = static_cast<std::uint64_t>(-static_cast<std::int64_t>(in_string >> 63));
    const std::uint64_t open = b.open & ~in_string, close = b.close & ~in_string;
    const auto closes = static_cast<std::size_t>(count_bits(close));
    if (closes < depth) {
      depth = depth + static_cast<std::size_t>(count_bits(open)) - closes;
    } else {
      for (std::uint64_t rest = open | close; rest; rest &= rest - 1) {
        int at = __builtin_ctzll(rest);
        if (open >> at & 1) {
          ++depth;
        } else {
          if (depth == 0) return nullptr;
          if (--depth == 0) return p + at + 1;
        }
      }
    }
    p += n;
  }
  return nullptr;
}

// Leaves out the events of a list that cannot be used, passing each one's reason to `dropped`;
// a list of room events (a room's state or timeline) also loses the events past the size limit.
template <class Dropped>
void clean_events(std::vector<Event>& list, Dropped&& dropped, bool room_events = false) {
  std::erase_if(list, [&](const Event& e) {
    auto reason = why_unusable(e);
    if (!reason && room_events) reason = why_too_large(e);
    if (reason) {
      dropped(std::move(*reason));
      return true;
    }
    return false;
  });
}

void clean_users(std::vector<std::string>& list) {
  std::erase_if(list, [](const std::string& u) { return !UserId::parse(u); });
}

template <class Dropped>
void clean_joined(JoinedRoom& room, Dropped&& dropped) {
  if (room.summary.heroes) clean_users(*room.summary.heroes);
  clean_events(room.state.events, dropped, true);
  clean_events(room.timeline.events, dropped, true);
  clean_events(room.ephemeral.events, dropped);
  clean_events(room.account_data.events, dropped);
}

// The events that cleaning one joined room left out: how many, and why the first was.
struct RoomDrops {
  std::size_t events = 0;
  std::optional<std::string> first_reason;
};

// Of the joined rooms read on threads, those that had events left out, by room id: in the order
// the rooms are cleaned one after another, so that the response's counts and first reason come
// out as cleaning them in place gives.
using JoinedDrops = std::map<std::string, RoomDrops, std::less<>>;

// A response this large has its joined rooms read on a few threads: one more thread for each
// kBytesPerHelper of rooms found, and never more threads than rooms.
constexpr std::size_t kPartsFromBytes = std::size_t{1} << 20;
constexpr std::size_t kMaxParts = 4;
constexpr std::size_t kBytesPerHelper = kPartsFromBytes / kMaxParts;

// The joined rooms found so far, handed out in their order to the threads that read them. The
// scan adds rooms as it finds their ends; a room is read (and its events cleaned) by the thread
// that takes it, into its slot.
class RoomQueue {
 public:
  struct Slot {
    std::string id;
    Reader::Mark value;
    const char* end = nullptr;
    JoinedRoom room;
    RoomDrops drops;
    bool read = false;
    std::exception_ptr thrown;
  };

  void add(std::string id, Reader::Mark value, const char* end) {
    {
      std::lock_guard lock(mutex_);
      Slot& s = slots_.emplace_back();
      s.id = std::move(id);
      s.value = value;
      s.end = end;
    }
    ready_.notify_one();
  }
  // No more rooms will be added.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }
  // No more rooms are handed out: one could not be read, or the scan gave up.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      closed_ = true;
    }
    ready_.notify_all();
  }
  bool stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }
  // The next room to read, waiting for the scan to find it; null when there is none.
  Slot* take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || next_ < slots_.size(); });
    if (stopped_ || next_ >= slots_.size()) return nullptr;
    return &slots_[next_++];
  }
  // Once every thread is done.
  std::deque<Slot>& slots() { return slots_; }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Slot> slots_;  // a deque: the slots being read stay where they are as rooms are added
  std::size_t next_ = 0;
  bool closed_ = false;
  bool stopped_ = false;
};

// A thread's own heap grows a page at a time as it allocates, each step a system call that holds
// the process's memory map: grown once, in blocks, before a helper reads, it keeps that size when
// the blocks are given back (their pages are returned). Blocks below the size that the
// allocator maps on its own.
constexpr std::size_t kHeapBlock = std::size_t{120} << 10;
constexpr std::size_t kMaxHeapAhead = std::size_t{48} << 20;

void grow_heap_ahead(std::size_t bytes) {
  std::array<void*, kMaxHeapAhead / kHeapBlock> blocks{};
  const std::size_t n = std::min(blocks.size(), bytes / kHeapBlock);
  for (std::size_t k = 0; k < n; ++k) blocks[k] = std::malloc(kHeapBlock);
  // In order, so that they are merged and handed back once.
  for (std::size_t k = 0; k < n; ++k) std::free(blocks[k]);
}

// Reads rooms from the queue until there are none: each with a reader of its own over the whole
// text (so that the results are those of reading them one after another), checked to end where
// the scan found its end, and then cleaned.
void read_rooms(RoomQueue& queue, std::string_view body) {
  Reader reader(body);
  while (RoomQueue::Slot* s = queue.take()) {
    try {
      reader.rewind(s->value);
      s->read = bj::Codec<JoinedRoom>::read(reader, s->room) && reader.mark().at == s->end;
      if (s->read) {
        clean_joined(s->room, [s](std::string reason) {
          ++s->drops.events;
          if (!s->drops.first_reason) s->drops.first_reason = std::move(reason);
        });
      }
    } catch (...) {
      s->read = false;
      s->thrown = std::current_exception();
    }
    if (!s->read) {
      queue.stop();
      return;
    }
  }
}

// The threads helping to read the joined rooms: however reading them ends, an exception
// included, none is left running.
class Helpers {
 public:
  explicit Helpers(RoomQueue& queue) : queue_(queue) {}
  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;
  ~Helpers() {
    queue_.stop();
    join();
  }

  // False when no thread could be started (none, or no memory for one).
  bool start(std::string_view body, std::size_t heap_ahead) {
    try {
      threads_.emplace_back([this, body, heap_ahead] {
        grow_heap_ahead(heap_ahead);
        read_rooms(queue_, body);
      });
      return true;
    } catch (const std::system_error&) {
      return false;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  std::size_t size() const { return threads_.size(); }
  void join() {
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

 private:
  RoomQueue& queue_;
  std::vector<std::thread> threads_;
};

// Reads a /sync body top-down, so that a room or a field that cannot be read is skipped (its
// text is still checked to be JSON) and costs only itself.
class Decoder {
 public:
  Decoder(std::string_view body, Reader& r, Dropping& drop) : body_(body), r_(r), drop_(drop) {}

  bool response(SyncResponse& out) {
    static constexpr auto readers = SyncCodec::text_readers();
    static constexpr auto clear = clearers(std::make_index_sequence<SyncCodec::count()>{});
    const std::string expected = SyncCodec::expecting();
    if (!open_object(expected)) return false;
    std::array<bool, SyncCodec::count()> seen{};
    bj::Error why;
    auto member = [&](std::string_view key) {
      if (key == SyncCodec::key_names()[kNextBatch]) {
        // The token decides where the next request starts: one that is not plainly given
        // fails the response.
        if (seen[kNextBatch]) return r_.fail(bj::duplicate_field(key));
        seen[kNextBatch] = true;
        return readers[kNextBatch](r_, out);
      }
      std::size_t f = 0;
      if (!known<SyncCodec>(key, seen, "", f)) return !r_.failed();
      if (f == kRooms) return rooms(out.rooms);
      switch (value_or_skip([&] { return readers[f](r_, out); }, why)) {
        case Outcome::Broken:
          return false;
        case Outcome::Skipped:
          clear[f](out);
          drop_.field(SyncCodec::key_names()[f], describe(why));
          return true;
        case Outcome::Read:
          return true;
      }
      return true;
    };
    auto refused_key = [&](std::string_view reason) {
      drop_.unnamed_field("the response", reason);
    };
    if (object(expected, why, member, refused_key) != Outcome::Read) return false;
    if (!seen[kNextBatch]) return r_.fail(bj::missing_field(SyncCodec::key_names()[kNextBatch]));
    return true;
  }

  // The events left out of the joined rooms when these were read on threads; none when they
  // were read in place and are still to be cleaned.
  const std::optional<JoinedDrops>& joined_drops() const { return joined_drops_; }

 private:
  enum class Key : std::uint8_t { Read, Refused, End, Broken };
  enum class Outcome : std::uint8_t { Read, Skipped, Broken };

  // Inside an object: the next key, with its colon. A key that is a well-formed string the
  // strict reader refuses (invalid UTF-8, a lone surrogate) is Refused, with the reason, and the
  // reader stands at its value.
  Key next_key(bool& first, std::string_view& key, bj::Error& refused) {
    const bool was_first = first;
    const Reader::Mark start = r_.mark();
    int e = r_.next_key(first, key);
    if (e == 0) return Key::End;
    if (e > 0) return r_.colon() ? Key::Read : Key::Broken;
    refused = r_.take_error();
    r_.rewind(start);
    int c = r_.peek_ws();
    if (!was_first && c == ',') {
      r_.eat();
      c = r_.peek_ws();
    } else if (!was_first) {
      c = -1;
    }
    if (c != '"') {
      // Not a string where a key belongs: broken text, as the strict reader found.
      r_.rewind(start);
      r_.fail(std::move(refused));
      return Key::Broken;
    }
    if (!r_.skip_value() || !r_.colon()) return Key::Broken;
    first = false;
    return Key::Refused;
  }

  // Reads one value with `read`. When that fails on text that is still JSON (a value of the
  // wrong shape, text the strict reader refuses, nesting past the depth limit), the value is
  // skipped and `refused` says why; only text that is not JSON is Broken.
  template <class F>
  Outcome value_or_skip(F&& read, bj::Error& refused) {
    const Reader::Mark start = r_.mark();
    if (read()) return Outcome::Read;
    refused = r_.failed() ? r_.take_error() : bj::Error{};
    r_.rewind(start);
    if (!r_.skip_value()) return Outcome::Broken;
    return Outcome::Skipped;
  }

  // The opening brace of an object, or an "invalid type" error for what stands there instead.
  bool open_object(std::string_view expected) {
    return bj::detail::expect_open(r_, r_.peek_ws(), '{', expected);
  }

  // Reads an object member by member: `member(key)`, called at the member's value, reads or
  // skips it (false for broken text); a key the strict reader refuses is skipped with its value
  // and passed to `refused_key(why)`. A value that is no object is Skipped (`why` says what it
  // is).
  template <class Member, class RefusedKey>
  Outcome object(std::string_view expected, bj::Error& why, Member&& member,
                 RefusedKey&& refused_key) {
    if (Outcome o = value_or_skip([&] { return open_object(expected); }, why); o != Outcome::Read) {
      return o;
    }
    if (!r_.enter()) return Outcome::Broken;
    r_.eat();
    bool first = true;
    for (;;) {
      std::string_view key;
      bj::Error refused;
      Key k = next_key(first, key, refused);
      if (k == Key::End) break;
      if (k == Key::Broken) return Outcome::Broken;
      if (k == Key::Refused) {
        if (!r_.skip_value()) return Outcome::Broken;
        refused_key(describe(refused));
        continue;
      }
      if (!member(key)) return Outcome::Broken;
    }
    r_.leave();
    return r_.end_map() ? Outcome::Read : Outcome::Broken;
  }

  // The field of a record that `key` names, in `f`. False, with the value skipped (and the
  // reader failed if it is broken), for a key the record does not know and for a field given
  // again, which is left out (the first kept) and noted under `prefix` and its name.
  template <class Codec, std::size_t N>
  bool known(std::string_view key, std::array<bool, N>& seen, std::string_view prefix,
             std::size_t& f) {
    int idx = Codec::keys().find(key);
    if (idx < 0) {
      r_.skip_unknown();
      return false;
    }
    f = static_cast<std::size_t>(idx);
    if (!seen[f]) {
      seen[f] = true;
      return true;
    }
    if (r_.skip_value()) {
      drop_.field(std::string(prefix) + std::string(Codec::key_names()[f]),
                  "given more than once, the first kept");
    }
    return false;
  }

  bool rooms(SyncRooms& out) {
    using RoomsCodec = bj::Codec<SyncRooms>;
    static_assert(RoomsCodec::key_names() ==
                  std::array<std::string_view, 4>{"join", "invite", "leave", "knock"});
    std::array<bool, RoomsCodec::count()> seen{};
    auto member = [&](std::string_view key) {
      std::size_t f = 0;
      if (!known<RoomsCodec>(key, seen, "rooms.", f)) return !r_.failed();
      const std::string section = "rooms." + std::string(RoomsCodec::key_names()[f]);
      switch (f) {
        case 0:
          return joined_in_parts(out.join) || room_map(out.join, section);
        case 1:
          return room_map(out.invite, section);
        case 2:
          return room_map(out.leave, section);
        default:
          return room_map(out.knock, section);
      }
    };
    auto refused_key = [&](std::string_view why) { drop_.unnamed_field("rooms", why); };
    return section(RoomsCodec::expecting(), "rooms", member, refused_key);
  }

  template <class Room>
  bool room_map(std::map<std::string, Room>& out, std::string_view name) {
    bj::Error why;
    auto member = [&](std::string_view key) {
      // The id becomes a store key and a part of paths and URLs.
      if (auto id = RoomId::parse(key); !id) {
        std::string bad(key);
        if (!r_.skip_value()) return false;
        drop_.room(name, bad, text(id.error()));
        return true;
      }
      auto [it, fresh] = out.try_emplace(std::string(key));
      if (!fresh) it->second = Room{};
      switch (value_or_skip([&] { return bj::Codec<Room>::read(r_, it->second); }, why)) {
        case Outcome::Broken:
          return false;
        case Outcome::Skipped:
          drop_.room(name, it->first, describe(why));
          out.erase(it);
          return true;
        case Outcome::Read:
          return true;
      }
      return true;
    };
    auto refused_key = [&](std::string_view reason) { drop_.unnamed_room(name, reason); };
    return section("a map", name, member, refused_key);
  }

  // The joined rooms of a large response, read on a few threads: true when they were, with the
  // reader past them and each room's unusable events already left out (see joined_drops). This
  // thread finds the rooms' places and hands each out as soon as its end is found; helpers read
  // them meanwhile, and this thread joins them once the scan is done. The guessed places are
  // checked against where each room's reading ended. Anything out of the ordinary (a key or
  // room id that is refused, a room that cannot be read, broken text) gives false with the
  // reader put back and nothing changed, and the rooms are then read one after another, which
  // notes or fails them as it always does.
  bool joined_in_parts(std::map<std::string, JoinedRoom>& out) {
    const Reader::Mark start = r_.mark();
    if (r_.tree_rules() || !out.empty() || r_.remaining() < kPartsFromBytes) return false;
    const std::size_t threads =
        std::min<std::size_t>(kMaxParts, std::thread::hardware_concurrency());
    if (threads < 2 || r_.peek_ws() != '{') return false;
    auto give_up = [&] {
      r_.rewind(start);
      return false;
    };
    if (!r_.enter()) return give_up();
    r_.eat();

    RoomQueue queue;
    Helpers helpers(queue);
    // What a helper's share of the rooms takes in memory, about.
    const std::size_t heap_ahead = r_.remaining() / threads * 4;
    const char* const text_end = body_.data() + body_.size();
    const char* const rooms_start = r_.mark().at;
    std::size_t found = 0;
    bool can_start = true;
    bool scanned = false;
    bool first = true;
    while (!queue.stopped()) {
      std::string_view key;
      int e = r_.next_key(first, key);
      if (e == 0) {
        r_.leave();
        scanned = r_.end_map();
        break;
      }
      if (e < 0 || !r_.colon() || r_.peek_ws() != '{' || !RoomId::parse(key)) break;
      const Reader::Mark value = r_.mark();
      const char* end = container_end(value.at, text_end);
      if (!end) break;
      queue.add(std::string(key), value, end);
      ++found;
      r_.rewind(Reader::Mark{end, value.depth_left});
      const auto bytes = static_cast<std::size_t>(end - rooms_start);
      // This thread keeps a room of its own: a helper for each room found after the first.
      while (can_start && helpers.size() + 1 < threads && helpers.size() + 1 < found &&
             bytes >= (helpers.size() + 1) * kBytesPerHelper) {
        can_start = helpers.start(body_, heap_ahead);
      }
    }
    // Rooms too few or too small for a helper, or no thread to be had: read in place.
    if (!scanned || helpers.size() == 0) {
      queue.stop();
      return give_up();
    }
    const Reader::Mark after = r_.mark();
    queue.close();
    read_rooms(queue, body_);
    helpers.join();

    // What reading the rooms in order would meet first: an exception is thrown as it would have
    // been; a room that was not read (or was read wrongly) sends them all the slow way.
    std::deque<RoomQueue::Slot>& slots = queue.slots();
    for (const RoomQueue::Slot& s : slots) {
      if (s.thrown) std::rethrow_exception(s.thrown);
      if (!s.read) return give_up();
    }
    JoinedDrops drops;
    for (RoomQueue::Slot& s : slots) {
      // Of a room given twice the later is kept, as reading them in order keeps it.
      if (s.drops.events > 0) {
        drops.insert_or_assign(s.id, std::move(s.drops));
      } else if (auto it = drops.find(s.id); it != drops.end()) {
        drops.erase(it);
      }
      out.insert_or_assign(std::move(s.id), std::move(s.room));
    }
    joined_drops_ = std::move(drops);
    r_.rewind(after);
    return true;
  }

  // An object inside the response: one that is no object is left out as the field `name`.
  template <class Member, class RefusedKey>
  bool section(std::string_view expected, std::string_view name, Member&& member,
               RefusedKey&& refused_key) {
    bj::Error why;
    switch (object(expected, why, member, refused_key)) {
      case Outcome::Broken:
        return false;
      case Outcome::Skipped:
        drop_.field(name, describe(why));
        return true;
      case Outcome::Read:
        return true;
    }
    return true;
  }

  std::string_view body_;
  Reader& r_;
  Dropping& drop_;
  std::optional<JoinedDrops> joined_drops_;
};

// Leaves out what was read but cannot be used: events that could not be read or name no user,
// heroes and device list entries that are no user ids. Joined rooms read on threads were cleaned
// there: `joined` holds what was left out of them.
void sanitize(SyncResponse& r, Dropping& drop, const std::optional<JoinedDrops>& joined) {
  auto dropped = [&drop](std::string reason) { drop.event(std::move(reason)); };
  clean_events(r.account_data.events, dropped);
  clean_events(r.presence.events, dropped);
  clean_events(r.to_device.events, dropped);
  clean_users(r.device_lists.changed);
  clean_users(r.device_lists.left);
  if (joined) {
    for (const auto& [id, room] : *joined) drop.events(room.events, room.first_reason);
  } else {
    for (auto& [id, room] : r.rooms.join) clean_joined(room, dropped);
  }
  for (auto& [id, room] : r.rooms.invite) clean_events(room.invite_state.events, dropped);
  for (auto& [id, room] : r.rooms.knock) clean_events(room.knock_state.events, dropped);
  for (auto& [id, room] : r.rooms.leave) {
    clean_events(room.state.events, dropped, true);
    clean_events(room.timeline.events, dropped, true);
    clean_events(room.account_data.events, dropped);
  }
}

}  // namespace

std::expected<SyncResponse, base::json::Error> parse_sync_response(std::string_view body) {
  Reader r(body);
  SyncResponse out;
  Dropping drop(out.dropped);
  Decoder decoder(body, r, drop);
  if (!decoder.response(out) || !r.finish()) return std::unexpected(r.take_error());
  sanitize(out, drop, decoder.joined_drops());
  return out;
}

}  // namespace mxc
