// Single events with their relations, back-pagination through the event cache, receipts, typing
// notices, read markers and alias creation.

#include <fmt/format.h>

#include <algorithm>

#include "client/event_cache_feed.hpp"
#include "mxc/client/client.hpp"
#include "runtime/blocking_job.hpp"

namespace mxc {
namespace {

using api::segment;
using base::json::Value;
using events_detail::get_messages;
using events_detail::keep_in_cache;

constexpr std::string_view kV3 = "/_matrix/client/v3";
// Gap requests one back-pagination may make before it answers with the gap still open, so that
// a server that keeps answering empty pages cannot hold it forever.
constexpr int kMaxGapRequests = 8;
// Servers cut longer typing notices; a client asks for no more.
constexpr std::int64_t kMaxTypingTimeoutMs = 120'000;

std::string room_path(const RoomId& room) {
  return "/rooms/" + segment(room.str());
}

Error invalid_input(std::string message) {
  return Error::make(ErrorKind::InvalidInput, std::move(message));
}

}  // namespace

base::Task<std::expected<LoadedEvent, Error>> Client::load_event(
    RoomId room_id, EventId event_id, std::vector<std::string> rel_types) {
  auto cache = event_cache_;
  auto job = [cache, room = room_id.str(), id = event_id.str(),
              rel_types]() -> std::expected<std::optional<LoadedEvent>, Error> {
    auto found = cache->find_event(room, id);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return std::optional<LoadedEvent>{};
    auto related = cache->relations(room, id, rel_types);
    if (!related) return std::unexpected(std::move(related.error()));
    return std::optional<LoadedEvent>{
        LoadedEvent{std::move((*found)->event), std::move(*related), true}};
  };
  auto job_task = blocking_job(std::move(job));
  auto cached = co_await std::move(job_task);
  if (!cached) co_return std::unexpected(std::move(cached.error()));
  if (*cached) co_return std::move(**cached);

  auto request = api_->call<Event>(
      "GET", std::string(kV3) + room_path(room_id) + "/event/" + segment(event_id.str()));
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  // The answer must be the event asked for, not some other event the server chose.
  if (!r->json().is_object() || r->event_id() != std::optional<std::string_view>(event_id.str())) {
    co_return std::unexpected(Error::make(ErrorKind::Deserialization,
                                          "the server's event answer is not the event asked for"));
  }
  LoadedEvent out{std::move(*r), {}, false};
  auto kept = keep_in_cache(event_cache_, state(), room_id.str(), {out.event});
  co_await std::move(kept);
  // Replies are no relation type the server knows; they come only from the cache.
  std::vector<std::optional<std::string>> types;
  if (rel_types.empty()) types.emplace_back();
  for (const auto& t : rel_types) {
    if (t != store::kRelReply) types.emplace_back(t);
  }
  for (const auto& t : types) {
    RelationsOptions o;
    o.rel_type = t;
    auto request_relations = relations(room_id, event_id, std::move(o));
    auto rel = co_await std::move(request_relations);
    if (!rel) co_return std::unexpected(std::move(rel.error()));
    for (auto& e : rel->chunk) out.related.push_back(std::move(e));
  }
  std::stable_sort(out.related.begin(), out.related.end(), [](const Event& a, const Event& b) {
    return a.origin_server_ts().value_or(0) < b.origin_server_ts().value_or(0);
  });
  co_return out;
}

base::Task<std::expected<api::MessagesResponse, Error>> Client::gap_events(RoomId room_id,
                                                                           store::TimelineGap gap,
                                                                           std::uint32_t limit) {
  std::optional<EventId> anchor;
  if (gap.prev_batch.empty() && gap.before_event) {
    if (auto id = EventId::parse(*gap.before_event)) anchor = std::move(*id);
  }
  if (anchor) {
    // What the server has before the oldest event cached after the gap: /context around it,
    // whose limit counts the events on both sides.
    auto request = context(room_id, *anchor, std::min<std::uint32_t>(limit * 2, 200));
    auto around = co_await std::move(request);
    if (around) {
      api::MessagesResponse out;
      out.chunk = std::move(around->events_before);
      out.end = std::move(around->start);
      co_return out;
    }
    // A server that no longer shows that event cannot place what the gap held: the newest
    // events close the gap where they meet the cache, so that paging back goes on.
    if (around.error().kind != ErrorKind::Http || around.error().status != 404) {
      co_return std::unexpected(std::move(around.error()));
    }
  }
  // With its token; without one, the newest events.
  MessagesOptions m;
  if (!gap.prev_batch.empty()) m.from = gap.prev_batch;
  m.limit = limit;
  auto request = get_messages(*api_, std::string(kV3) + room_path(room_id), std::move(m));
  co_return co_await std::move(request);
}

base::Task<std::expected<store::CachedPage, Error>> Client::paginate_backwards(
    RoomId room_id, std::optional<store::EventPosition> before, std::size_t limit) {
  auto cache = event_cache_;
  std::string room = room_id.str();
  store::CachedPage out;
  out.next = before;
  std::optional<store::EventPosition> pos = before;
  // What was read already is the caller's: a failure after it comes with it, not in its place.
  auto stopped = [&out](Error e) -> std::expected<store::CachedPage, Error> {
    if (out.events.empty()) return std::unexpected(std::move(e));
    out.failure = std::move(e);
    return std::move(out);
  };
  for (int requests = 0;;) {
    std::size_t want = limit - out.events.size();
    auto read = [cache, room, pos, want] { return cache->paginate_backwards(room, pos, want); };
    auto read_task = blocking_job(std::move(read));
    auto page = co_await std::move(read_task);
    if (!page) {
      // The gap of the last read is filled; the next read starts at `next`.
      out.gap.reset();
      co_return stopped(std::move(page.error()));
    }
    // Older events go in front.
    out.events.insert(out.events.begin(), std::make_move_iterator(page->events.begin()),
                      std::make_move_iterator(page->events.end()));
    if (page->next) pos = page->next;
    out.next = pos;
    out.gap = page->gap;
    out.reached_start = page->reached_start;
    // With no position yet (nothing read), the next read starts from the newest end again: a
    // gap there, where the cache dropped its newest events, is filled like any other.
    if (out.events.size() >= limit || !page->gap || requests == kMaxGapRequests) break;
    ++requests;
    const auto per_request = static_cast<std::uint32_t>(std::clamp<std::size_t>(want, 10, 100));
    auto answer = co_await gap_events(room_id, *page->gap, per_request);
    if (!answer) co_return stopped(std::move(answer.error()));
    auto fill = [cache, room, gap = *page->gap, answer = std::move(*answer),
                 version = room_version_of(state().get(), room)] {
      return cache->fill_gap(room, gap, answer.chunk, answer.end, version);
    };
    auto fill_task = blocking_job(std::move(fill));
    auto filled = co_await std::move(fill_task);
    // Another pagination filled the gap first: read on from the cache.
    if (!filled && filled.error().kind != ErrorKind::InvalidInput) {
      co_return stopped(std::move(filled.error()));
    }
  }
  co_return out;
}

base::Task<std::expected<void, Error>> Client::send_receipt(RoomId room_id, ReceiptType type,
                                                            EventId event_id,
                                                            std::optional<std::string> thread_id) {
  std::string_view name = type == ReceiptType::Read          ? "m.read"
                          : type == ReceiptType::ReadPrivate ? "m.read.private"
                                                             : "m.fully_read";
  Value body = Value::empty_object();
  if (thread_id) {
    if (type == ReceiptType::FullyRead) {
      co_return std::unexpected(invalid_input("the fully read marker has no thread"));
    }
    if (*thread_id != "main") {
      if (auto root = EventId::parse(*thread_id); !root) {
        co_return std::unexpected(
            invalid_input(fmt::format("invalid thread root event id: {}", text(root.error()))));
      }
    }
    body.set("thread_id", *thread_id);
  }
  auto request = api_->json("POST",
                            std::string(kV3) + room_path(room_id) + "/receipt/" +
                                std::string(name) + "/" + segment(event_id.str()),
                            std::move(body));
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  // A room read is no longer marked unread.
  auto clearing = set_unread_flag(std::move(room_id), false);
  co_return co_await std::move(clearing);
}

base::Task<std::expected<void, Error>> Client::set_read_markers(RoomId room_id,
                                                                ReadMarkers markers) {
  Value body = Value::empty_object();
  if (markers.fully_read) body.set("m.fully_read", markers.fully_read->str());
  if (markers.read) body.set("m.read", markers.read->str());
  if (markers.read_private) body.set("m.read.private", markers.read_private->str());
  if (body.as_object()->empty()) co_return std::unexpected(invalid_input("no read marker to set"));
  auto request =
      api_->json("POST", std::string(kV3) + room_path(room_id) + "/read_markers", std::move(body));
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::expected<void, Error>{};
}

base::Task<std::expected<void, Error>> Client::send_typing(RoomId room_id, bool typing,
                                                           std::chrono::milliseconds timeout) {
  auto me = user_id();
  if (!me) co_return std::unexpected(invalid_input("not signed in"));
  Value body = Value::object({{"typing", typing}});
  if (typing) {
    auto ms = std::clamp<std::int64_t>(timeout.count(), 0, kMaxTypingTimeoutMs);
    body.set("timeout", static_cast<std::uint64_t>(ms));
  }
  auto request = api_->json(
      "PUT", std::string(kV3) + room_path(room_id) + "/typing/" + segment(*me), std::move(body));
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::expected<void, Error>{};
}

base::Task<std::expected<void, Error>> Client::create_alias(RoomAliasId alias, RoomId room_id) {
  auto request = api_->json("PUT", std::string(kV3) + "/directory/room/" + segment(alias.str()),
                            Value::object({{"room_id", room_id.str()}}));
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::expected<void, Error>{};
}

}  // namespace mxc
