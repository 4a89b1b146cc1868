// Room events: /messages, /context, /relations, /threads, single events, receipts, read
// markers and alias creation, with the event cache fed by every answer.

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "base/log/log.hpp"
#include "base/log/targets.hpp"
#include "client/event_cache_feed.hpp"
#include "mxc/client/client.hpp"
#include "mxc/store/damaged_store.hpp"
#include "mxc/types/sync.hpp"
#include "runtime/blocking_job.hpp"

namespace mxc {
namespace {

using api::query;
using api::segment;
using base::json::Value;
using Query = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view kLog = base::log::targets::kMatrixClient;
constexpr std::string_view kV3 = "/_matrix/client/v3";
constexpr std::string_view kV1 = "/_matrix/client/v1";
// Servers cap page sizes themselves; this keeps a caller's number within reason.
constexpr std::uint32_t kMaxLimit = 1000;
// /messages pages read at most by the /threads fallback for one call.
constexpr int kMaxThreadScanPages = 10;

std::string dir_text(api::Direction d) {
  return d == api::Direction::Backward ? "b" : "f";
}

std::string room_path(const RoomId& room) {
  return "/rooms/" + segment(room.str());
}

Error invalid_input(std::string message) {
  return Error::make(ErrorKind::InvalidInput, std::move(message));
}

// Never asks for an empty page: 0 becomes "1", and 5000 becomes "1000".
std::string clamp_limit(std::uint32_t limit) {
  return std::to_string(std::clamp<std::uint32_t>(limit, 1, kMaxLimit));
}

// The thread summary the server bundles with a thread root, or null.
const Value* thread_summary(const Event& e) {
  // Each step passes a null on, so an event without unsigned data or without relations simply
  // counts as no thread root.
  const Value* u = e.unsigned_data();
  const Value* rel = u != nullptr ? u->find("m.relations") : nullptr;
  return rel != nullptr ? rel->find("m.thread") : nullptr;
}

// When a thread root's thread was last active: the time of the latest event its summary names,
// else the root's own.
std::uint64_t thread_activity(const Event& root) {
  const Value* summary = thread_summary(root);
  const Value* latest = summary != nullptr ? summary->find("latest_event") : nullptr;
  const Value* ts = latest != nullptr ? latest->find("origin_server_ts") : nullptr;
  // A root sent at 1000 whose latest event is from 5000 counts as 5000. A summary without a
  // readable time falls through to the root's own, and a root without one counts as 0 and sorts
  // last.
  if (ts != nullptr && ts->as_u64()) return *ts->as_u64();
  return root.origin_server_ts().value_or(0);
}

}  // namespace

// ---- opening and feeding the cache ----

std::expected<std::shared_ptr<store::EventCache>, Error> open_event_cache(
    const std::optional<std::filesystem::path>& folder, const store::StoreSecret& secret) {
  // Without a folder nothing outlives the process.
  if (!folder) return in_memory_event_cache();
  const auto file = *folder / "matrix-sdk-event-cache.sqlite3";
  auto opened = store::EventCache::open(file, secret);
  // With an error code, exists() reports trouble instead of throwing; trouble counts as "no file",
  // and the opening error below is returned.
  std::error_code ec;
  // Only a file that is there can be set aside. If there is none, a retry would meet the same
  // obstacle, so the first error goes to the caller.
  if (!opened && std::filesystem::exists(file, ec)) {
    // A cache that cannot be opened (damaged, of a shape this program cannot read or bring up to
    // date, under another key) is kept aside and a new one filled again from the server: what it
    // held is the server's, and the session does not hang on it.
    auto aside = store::set_aside_store_file(file);
    if (!aside) return std::unexpected(std::move(aside.error()));
    base::log::warn(kLog, "the event cache could not be opened; it was set aside and starts empty",
                    {{"error", opened.error().full_message()}, {"kept_as", aside->string()}});
    // One retry on a fresh file; if that fails too, the check below returns the new error.
    opened = store::EventCache::open(file, secret);
  }
  if (!opened) return std::unexpected(std::move(opened.error()));
  return std::shared_ptr<store::EventCache>(std::move(*opened));
}

std::shared_ptr<store::EventCache> in_memory_event_cache() {
  auto opened = store::EventCache::open_in_memory();
  // An in-memory database only fails to open when memory runs out.
  if (!opened) std::abort();
  return std::shared_ptr<store::EventCache>(std::move(*opened));
}

// Looks in three places in order: a create event among the given events, the room's stored info,
// then "1". The base may be null, which skips the second.
std::string room_version_of(const BaseClient* base, const std::string& room_id,
                            const std::vector<Event>& events) {
  for (const Event& e : events) {
    // The room's create event has an empty state key, which differs from having none: an event of
    // this type without a state key, or with another one, is passed over.
    if (e.type() != "m.room.create" || e.state_key() != std::optional<std::string_view>("")) {
      continue;
    }
    // A create event that names no version means version 1 by the Matrix specification, so the
    // search ends here either way.
    return std::string(e.content_str("room_version").value_or("1"));
  }
  if (!base) return "1";
  if (auto info = base->room(room_id); info && info->room_version) return *info->room_version;
  return "1";
}

// Collects the joined and left rooms that have timeline events and stores them in one call. The
// entries point into the response, which must therefore stay alive and unchanged until the insert
// returns.
std::expected<void, Error> cache_sync_timelines(store::EventCache& cache, const BaseClient& base,
                                                const SyncResponse& response) {
  std::vector<store::SyncTimeline> rooms;
  auto add = [&](const std::string& room_id, const EventList& state, const Timeline& timeline) {
    if (timeline.events.empty()) return;
    // The create event of a new room may come in its timeline rather than its state.
    std::string version = room_version_of(&base, room_id, state.events);
    // "1" can be a real version or merely the fallback; a room the base does not know tells the
    // two apart. For a new room whose create event says "10" and sits in the timeline, the first
    // look gives "1" and this second one "10".
    if (version == "1" && !base.room(room_id)) {
      version = room_version_of(&base, room_id, timeline.events);
    }
    rooms.push_back({room_id, &timeline, std::move(version)});
  };
  for (const auto& [id, room] : response.rooms.join) add(id, room.state, room.timeline);
  for (const auto& [id, room] : response.rooms.leave) add(id, room.state, room.timeline);
  // One transaction for the whole response: a commit per room costs more than the rooms' rows.
  if (rooms.empty()) return {};
  auto r = cache.insert_sync_timelines(rooms);
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

// Groups the events by room so that the cache is called once for each room. A room that fails is
// logged and the others still go through, as the caller is not told.
void cache_late_decryptions(store::EventCache& cache, const std::vector<LateDecryption>& late) {
  // The keys are views of the room ids in `late`, which outlives the map.
  std::map<std::string_view, std::vector<Event>> by_room;
  for (const auto& l : late) by_room[l.room_id].push_back(l.event.event);
  for (const auto& [room, events] : by_room) {
    if (auto r = cache.open_sealed(room, events); !r) {
      base::log::warn(kLog, "the event cache kept the encrypted copies of events opened later",
                      {{"error", r.error().full_message()}, {"room_id", room}});
    }
  }
}

// ---- requests ----

namespace events_detail {

// Only fetches: leaving out events and feeding the cache is up to the callers. The path is the
// room's, with the API prefix already on it. The api is taken by reference and must outlive the
// task.
base::Task<std::expected<api::MessagesResponse, Error>> get_messages(api::Api& api,
                                                                     std::string path,
                                                                     MessagesOptions options) {
  Query q;
  q.emplace_back("dir", dir_text(options.dir));
  // A token that is not set is left out of the query rather than sent empty, which leaves the
  // starting point to the server.
  if (options.from) q.emplace_back("from", *options.from);
  if (options.to) q.emplace_back("to", *options.to);
  q.emplace_back("limit", clamp_limit(options.limit));
  if (options.filter) q.emplace_back("filter", options.filter->to_string());
  auto request = api.call<api::MessagesResponse>("GET", path + "/messages" + query(q));
  co_return co_await std::move(request);
}

// Caching here is a help and not a condition: a failure is logged and the task returns nothing, so
// a request that was answered still succeeds. The shared pointers are copied into the job to keep
// the cache and the base alive while it runs.
base::Task<void> keep_in_cache(std::shared_ptr<store::EventCache> cache,
                               std::shared_ptr<BaseClient> base, std::string room,
                               std::vector<Event> events) {
  if (events.empty()) co_return;
  auto job = [cache, base, room, events = std::move(events)]() -> std::expected<void, Error> {
    // No events are passed, so the version comes from the base, or is "1" if the base is null or
    // does not know it.
    std::string version = room_version_of(base.get(), room);
    return cache->insert_events(room, events, version);
  };
  auto job_task = blocking_job(std::move(job));
  auto r = co_await std::move(job_task);
  if (!r) base::log::warn(kLog, "keeping fetched events in the event cache failed");
}

// Leaves out the events past the size limit of room events, as a sync does.
void drop_too_large(std::vector<Event>& events) {
  std::erase_if(events, [](const Event& e) {
    auto why = why_too_large(e);
    if (why) base::log::warn(kLog, "a fetched room event was left out", {{"reason", *why}});
    return why.has_value();
  });
}

}  // namespace events_detail

using events_detail::drop_too_large;
using events_detail::get_messages;
using events_detail::keep_in_cache;

base::Task<std::expected<api::MessagesResponse, Error>> Client::messages(RoomId room_id,
                                                                         MessagesOptions options) {
  auto request = get_messages(*api_, std::string(kV3) + room_path(room_id), std::move(options));
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  // Done before caching, so the cache and the caller get the same events.
  drop_too_large(r->chunk);
  // The chunk is copied, since the response itself still goes to the caller.
  auto kept = keep_in_cache(event_cache_, state(), room_id.str(), r->chunk);
  co_await std::move(kept);
  co_return std::move(*r);
}

base::Task<std::expected<api::ContextResponse, Error>> Client::context(
    RoomId room_id, EventId event_id, std::uint32_t limit, std::optional<Value> filter) {
  Query q;
  // Unlike clamp_limit this lets 0 through, which asks for the event without its surroundings;
  // 5000 still becomes 1000.
  q.emplace_back("limit", std::to_string(std::min(limit, kMaxLimit)));
  if (filter) q.emplace_back("filter", filter->to_string());
  auto request =
      api_->call<api::ContextResponse>("GET", std::string(kV3) + room_path(room_id) + "/context/" +
                                                  segment(event_id.str()) + query(q));
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  drop_too_large(r->events_before);
  drop_too_large(r->events_after);
  // Joins copies of the three parts into one list, so that the cache is written once and the
  // answer keeps its parts whole.
  std::vector<Event> events = r->events_before;
  if (r->event) events.push_back(*r->event);
  events.insert(events.end(), r->events_after.begin(), r->events_after.end());
  auto kept = keep_in_cache(event_cache_, state(), room_id.str(), std::move(events));
  co_await std::move(kept);
  co_return std::move(*r);
}

base::Task<std::expected<api::RelationsResponse, Error>> Client::relations(
    RoomId room_id, EventId event_id, RelationsOptions options) {
  std::string path =
      std::string(kV1) + room_path(room_id) + "/relations/" + segment(event_id.str());
  if (options.rel_type) {
    // An empty type would leave an empty path segment and so address something else than a
    // relation type.
    if (options.rel_type->empty()) co_return std::unexpected(invalid_input("empty relation type"));
    path += "/" + segment(*options.rel_type);
    if (options.event_type) path += "/" + segment(*options.event_type);
  } else if (options.event_type) {
    // The event type is the path segment after the relation type, so it cannot stand alone.
    co_return std::unexpected(invalid_input("an event type filter needs a relation type"));
  }
  Query q;
  q.emplace_back("dir", dir_text(options.dir));
  if (options.from) q.emplace_back("from", *options.from);
  if (options.to) q.emplace_back("to", *options.to);
  // Left out when not set, so the server's own page size applies.
  if (options.limit) q.emplace_back("limit", clamp_limit(*options.limit));
  if (options.recurse) q.emplace_back("recurse", "true");
  auto request = api_->call<api::RelationsResponse>("GET", path + query(q));
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  auto kept = keep_in_cache(event_cache_, state(), room_id.str(), r->chunk);
  co_await std::move(kept);
  co_return std::move(*r);
}

// Asks the server for its thread list where it offers one, and otherwise scans /messages for
// thread roots. Both ways fill the same response, so the caching at the end serves both.
base::Task<std::expected<api::ThreadsResponse, Error>> Client::threads(RoomId room_id,
                                                                       ThreadsOptions options) {
  auto versions = co_await api_->versions();
  if (!versions) co_return std::unexpected(std::move(versions.error()));
  api::ThreadsResponse out;
  if (versions->supports(4)) {
    Query q;
    q.emplace_back("include", options.include == ThreadListInclude::All ? "all" : "participated");
    if (options.from) q.emplace_back("from", *options.from);
    if (options.limit) q.emplace_back("limit", clamp_limit(*options.limit));
    auto request = api_->call<api::ThreadsResponse>(
        "GET", std::string(kV1) + room_path(room_id) + "/threads" + query(q));
    auto r = co_await std::move(request);
    if (!r) co_return std::unexpected(std::move(r.error()));
    out = std::move(*r);
  } else {
    // The roots are the events the server bundles a thread summary with.
    std::uint32_t want = std::clamp<std::uint32_t>(options.limit.value_or(20), 1, kMaxLimit);
    std::optional<std::string> from = options.from;
    auto me = user_id();
    // The count is checked between pages, so an answer can exceed `want`: with 20 wanted, pages of
    // 15 and 12 roots give 27. Cutting the surplus would lose those roots, because the next token
    // points past the whole page.
    for (int page = 0; page < kMaxThreadScanPages && out.chunk.size() < want; ++page) {
      MessagesOptions m;
      m.from = from;
      // Roots are sparse among messages, so even a wish for 5 reads pages of 50; a wish for 200
      // reads 200.
      m.limit = std::max<std::uint32_t>(want, 50);
      auto request = get_messages(*api_, std::string(kV3) + room_path(room_id), std::move(m));
      auto r = co_await std::move(request);
      if (!r) co_return std::unexpected(std::move(r.error()));
      for (Event& e : r->chunk) {
        const Value* summary = thread_summary(e);
        if (summary == nullptr) continue;
        if (options.include == ThreadListInclude::Participated) {
          const Value* mine = summary->find("current_user_participated");
          // The user takes part if the summary says so or if they sent the root. With no user id,
          // the summary alone decides.
          bool participated = (mine != nullptr && mine->as_bool() && *mine->as_bool()) ||
                              (me && e.sender() == std::optional<std::string_view>(*me));
          if (!participated) continue;
        }
        out.chunk.push_back(std::move(e));
      }
      // No end token means the history is used up; next_batch is then empty as well.
      from = r->end;
      if (!from) break;
    }
    // The scan finds the roots in the order they were sent; a thread list is newest activity
    // first, like the server's.
    std::stable_sort(out.chunk.begin(), out.chunk.end(), [](const Event& a, const Event& b) {
      return thread_activity(a) > thread_activity(b);
    });
    // The token continues the scan after the last page read. When the page cap stops the scan the
    // chunk may be empty while this is set, so only a missing token means the end.
    out.next_batch = from;
  }
  auto kept = keep_in_cache(event_cache_, state(), room_id.str(), out.chunk);
  co_await std::move(kept);
  co_return out;
}


}  // namespace mxc
