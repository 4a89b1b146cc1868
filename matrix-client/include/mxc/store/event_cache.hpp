// The event cache: the events of each room in one SQLite file, values encrypted and lookup keys
// hashed under the store cipher as in the state store, so that a room's timeline opens without
// the network and old events are read back from disk.
//
// A room's timeline is a list of linked chunks, oldest first. An events chunk holds events in
// timeline order; a gap chunk holds the `prev_batch` token of events the server has and the cache
// does not. Sync timelines are appended at the newest end (a limited one behind a new gap);
// /messages answers fill a gap, leaving a smaller gap behind them unless they reached the start
// of the room or events already cached. Events from /context, /relations or a single-event fetch
// are kept too, outside the linked chunks, so that look-ups by id and relations find them.
//
// Every event is kept once per room (deduplicated by event id: the first copy stays where it is;
// a copy cached outside the chunks is moved into them when a timeline brings it). Relations
// (`m.relates_to`: m.replace, m.annotation, m.thread, m.reference, and replies through
// `m.in_reply_to`) are indexed by the event they point at. Redactions are applied to the events
// they name, by the room version's rules, and remove the redacted event's relation.
//
// A cached event whose row can no longer be read (its value does not decrypt or is no event)
// costs that event only: a read that meets it drops it, leaving a gap in its place that the
// server fills again (see TimelineGap), and reads on without it.
//
// Every method blocks: call it on the blocking pool (`base::blocking`). One connection,
// serialised by a mutex; `pause()` closes it and the next call opens it again.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mxc/store/state_store.hpp"
#include "mxc/types/error.hpp"
#include "mxc/types/event.hpp"
#include "mxc/types/sync.hpp"

namespace base::sqlite {
class Database;
}

namespace mxc {
class StoreCipherSession;
}

namespace mxc::store {

// Where an event sits in a room's linked chunks: its chunk and its place in the chunk. Positions
// of one chunk order like the events; chunks are ordered by their links, not by id.
struct EventPosition {
  std::int64_t chunk = 0;
  std::int64_t index = 0;
  friend auto operator<=>(const EventPosition&, const EventPosition&) = default;
};

// A hole in a room's cached timeline: what lies there is fetched with
// /messages?dir=b&from=<prev_batch>, and the answer given to `fill_gap` with this gap.
//
// Where the cache dropped events it could no longer read, it knows no token: `prev_batch` is
// empty, and what lies there is what the server has before `before_event` (the oldest cached
// event after the gap; /context gives those events and the token before them), or the newest
// events of the room (/messages?dir=b without a token) when nothing is cached after the gap.
struct TimelineGap {
  std::int64_t chunk = 0;
  std::string prev_batch;
  std::optional<std::string> before_event;
  friend bool operator==(const TimelineGap&, const TimelineGap&) = default;
};

// How a read through the linked chunks meets a gap without a token (where the cache dropped
// events it could no longer read), and whether it meets one with a token.
enum class DroppedGaps {
  // It stops there and gives the gap, so that the server's events fill it before what is older
  // is read: the timeline then has no hole.
  kStop,
  // It reads on into the cached events behind it, as if the dropped events had never been
  // there: what a timeline or a room's preview shows while the server cannot fill the gap. Only
  // a gap with a token (events the cache never had) stops it; the gaps passed stay for a later
  // read to fill.
  kReadPast,
  // It reads on past every gap, with a token or without: the events the cache holds, whatever
  // is missing between them (what a room's preview looks through). The gaps stay as they are.
  kReadThrough,
};

struct CachedEvent {
  Event event;
  // None for an event kept outside the linked chunks (from /context, /relations, /event).
  std::optional<EventPosition> position;
};

// Events read backwards through the linked chunks.
struct CachedPage {
  // Oldest first.
  std::vector<CachedEvent> events;
  // Where the next page starts (it holds what is older than this position): the oldest event
  // returned, or the position the walk was asked to start from when it returned none.
  std::optional<EventPosition> next;
  // The walk stopped at this gap: what is older comes from the server (then `fill_gap`).
  std::optional<TimelineGap> gap;
  // Nothing older exists: the cache holds the room's timeline from its start.
  bool reached_start = false;
  // A read that fills the gaps it meets from the server (the client's back-pagination) stopped
  // short for this failure, at `gap` when it is a gap the server failed to fill: the events are
  // the ones read before it. The cache's own reads never set it.
  std::optional<Error> failure;
};

// What inserting a sync timeline did.
struct TimelineUpdate {
  // The timeline was limited: a gap now separates the new events from what was cached before.
  bool gapped = false;
  // The events added to the linked chunks, oldest first (copies already there left out).
  std::vector<CachedEvent> added;
  // Ids of cached events that a redaction of this batch redacted.
  std::vector<std::string> redacted;
};

// One room's timeline of a sync response, as insert_sync_timelines takes it.
struct SyncTimeline {
  std::string_view room_id;
  const Timeline* timeline = nullptr;
  std::string room_version;
};

// Relation types as they appear in `rel_type`, and the pseudo-type of replies.
inline constexpr std::string_view kRelReplace = "m.replace";
inline constexpr std::string_view kRelAnnotation = "m.annotation";
inline constexpr std::string_view kRelThread = "m.thread";
inline constexpr std::string_view kRelReference = "m.reference";
inline constexpr std::string_view kRelReply = "m.in_reply_to";

// The relation an event holds: the type and the event it points at. A thread reply that also
// answers an event (not a thread fallback) holds two; an event with none gives an empty list.
struct Relation {
  std::string rel_type;
  std::string event_id;
  friend bool operator==(const Relation&, const Relation&) = default;
};
std::vector<Relation> relations_of(const Event& event);

// Where a page of sealed events ended: the next page holds what comes after it in the order
// of sealed_events.
struct SealedCursor {
  // The holding event's place in the linked chunks; none for one kept outside them.
  std::optional<EventPosition> position;
  // The holding event's row (orders the events kept outside the chunks), and the part of it.
  std::int64_t row = 0;
  std::int64_t part = 0;
  friend bool operator==(const SealedCursor&, const SealedCursor&) = default;
};

// Events the cache holds still encrypted with one Megolm session, newest first.
struct SealedPage {
  // Each event once, as it was stored (encrypted).
  std::vector<Event> events;
  // Where the next page starts; none when this page was the last.
  std::optional<SealedCursor> next;
};

class EventCache {
 public:
  // Opens (creating) the cache file; the secret follows the state store's rules.
  static std::expected<std::unique_ptr<EventCache>, Error> open(const std::filesystem::path& file,
                                                                StoreSecret secret);
  static std::expected<std::unique_ptr<EventCache>, Error> open_in_memory();
  ~EventCache();

  // Closes the connection (releases the file); the next call reopens it. An in-memory cache
  // keeps its connection.
  void pause();

  // Up to `limit` events older than `before` (the newest end when none), walking back through
  // the linked chunks until the limit, a gap or the start (a gap without a token as `dropped`
  // says). `paginate_backwards(room, {}, n)` opens a room's timeline from the cache.
  std::expected<CachedPage, Error> paginate_backwards(std::string_view room_id,
                                                      std::optional<EventPosition> before,
                                                      std::size_t limit,
                                                      DroppedGaps dropped = DroppedGaps::kStop);
  // The newest chunk's events (and what lies before them), as a timeline opens.
  std::expected<CachedPage, Error> latest_chunk(std::string_view room_id);
  // At most the newest `limit` events, oldest first, back from the newest chunk through the
  // chunks linked to it up to a gap (given when the read stopped at one): what a room's preview
  // needs, read without the rest.
  std::expected<CachedPage, Error> latest_events(std::string_view room_id, std::size_t limit);

  // Appends a sync response's timeline of one room: after a new gap with the timeline's
  // prev_batch when it is limited. `room_version` chooses the redaction rules.
  std::expected<TimelineUpdate, Error> insert_sync_timeline(std::string_view room_id,
                                                            const Timeline& timeline,
                                                            std::string_view room_version);
  // Appends the timelines of one sync response, each as insert_sync_timeline does and in their
  // order, in one transaction: when one fails to be stored, nothing of them is written. Answers
  // one update per timeline.
  std::expected<std::vector<TimelineUpdate>, Error> insert_sync_timelines(
      std::span<const SyncTimeline> rooms);
  // Fills `gap` with a /messages?dir=b answer from the gap's token: `chunk` as the server sent
  // it (newest first) and its `end` token (none at the start of the room). A smaller gap with
  // `end` is left before the events unless the answer reached the room's start or an event
  // already cached in the chunks (the answer's events from there on are left out). Answers the
  // events inserted, oldest first, with the new gap or the start; `next` is the oldest inserted
  // event's position, none when nothing was inserted (read on from where the walk was). A gap
  // no longer in the cache (another pagination filled it) is refused with
  // ErrorKind::InvalidInput and nothing is written.
  std::expected<CachedPage, Error> fill_gap(std::string_view room_id, const TimelineGap& gap,
                                            const std::vector<Event>& chunk,
                                            const std::optional<std::string>& end,
                                            std::string_view room_version);
  // Keeps events fetched outside the timeline (/context, /relations, /event, /threads), in any
  // order. Events already cached are left as they are; redactions among them are applied.
  std::expected<void, Error> insert_events(std::string_view room_id,
                                           const std::vector<Event>& events,
                                           std::string_view room_version);
  // Applies one redaction event to the event it names, when cached. Answers whether it did.
  std::expected<bool, Error> apply_redaction(std::string_view room_id, const Event& redaction,
                                             std::string_view room_version);

  // Puts the cleartext of events whose key came late in place of their sealed copies: the
  // event itself where the cache holds it, and its copy bundled in a cached event it relates to
  // (a thread's latest reply in the root, the newest edit in the edited event). What the cache
  // holds in another form is left as it is. Answers whether anything changed.
  std::expected<bool, Error> open_sealed(std::string_view room_id, std::span<const Event> opened);
  // Up to `limit` of the room's events cached still encrypted with the Megolm session
  // `session_id`, as events of their own or as copies bundled in others, newest first, from
  // `before` (a page's `next`; none for the first page). Newest first is timeline order: the
  // linked chunks' events from the newest end back (a copy bundled in an event stands where that
  // event stands), then the events kept outside the chunks, the last stored first. Events opened
  // with open_sealed, redacted or removed are no longer among them.
  std::expected<SealedPage, Error> sealed_events(std::string_view room_id,
                                                 std::string_view session_id,
                                                 std::optional<SealedCursor> before,
                                                 std::size_t limit);

  std::expected<std::optional<CachedEvent>, Error> find_event(std::string_view room_id,
                                                              std::string_view event_id);
  // The cached events that relate to `event_id`, by any of `rel_types` (every type when empty;
  // kRelReply for replies), oldest first by origin_server_ts.
  std::expected<std::vector<Event>, Error> relations(
      std::string_view room_id, std::string_view event_id,
      const std::vector<std::string>& rel_types = {});
  // Every cached event of the room: the linked chunks' events in timeline order, then the
  // others.
  std::expected<std::vector<CachedEvent>, Error> events(std::string_view room_id);

  // Forgets one room, or everything.
  std::expected<void, Error> remove_room(std::string_view room_id);
  std::expected<void, Error> clear();

 private:
  struct Impl;
  explicit EventCache(std::unique_ptr<Impl> impl);
  std::mutex mu_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mxc::store
