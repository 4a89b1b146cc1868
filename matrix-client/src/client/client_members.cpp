// Room members (stored and from the server) and room aliases.
#include <fmt/format.h>

#include <algorithm>

#include "base/json/codec.hpp"
#include "base/log/log.hpp"
#include "base/log/targets.hpp"
#include "client/client_support.hpp"
#include "mxc/api/api.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "mxc/store/state_store.hpp"
#include "mxc/types/not_found.hpp"
#include "runtime/blocking_job.hpp"

namespace mxc {
namespace {

using api::query;
using api::segment;
using base::json::Value;
using client_support::invalid;
using client_support::kLog;
using client_support::kV3;

}  // namespace

// Fetches the room's member list from the server, drops unusable events, stores the rest and
// returns that same filtered list.
base::Task<std::expected<std::vector<Event>, Error>> Client::sync_members(RoomId room_id) {
  api::RequestOptions opts;
  opts.max_body_size = api::limits::kMembersBody;
  auto request = api_->call<api::MembersResponse>(
      "GET", std::string(kV3) + "/rooms/" + segment(room_id) + "/members", std::nullopt, opts);
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  std::vector<Event> events = std::move(r->chunk);
  // Counted before the filter so that the warning can give the difference: 500 events received and
  // 498 kept logs 2.
  std::size_t before = events.size();
  std::erase_if(events, [](const Event& e) { return why_unusable(e).has_value(); });
  if (events.size() != before) {
    base::log::warn(kLog, fmt::format("members: left out {} events that could not be used",
                                      before - events.size()));
  }
  // Without a base client there is nowhere to record the list, and it is returned unstored.
  if (auto b = state()) {
    // The job holds its own copy of events, because the list is also the return value. A failed
    // write makes the whole call fail, although the server had answered.
    auto job8 = [b, room_id, events] { return b->receive_members(room_id.str(), events); };
    auto job8_task = blocking_job(std::move(job8));
    auto saved = co_await std::move(job8_task);
    if (!saved) co_return std::unexpected(std::move(saved.error()));
  }
  co_return events;
}

// Also false for a room that is not known, and while there is no base client. member relies on
// this to decide whether an absence in the store is final.
bool Client::members_synced(const RoomId& room_id) const {
  auto info = room(room_id);
  return info && info->members_synced;
}

base::Task<std::expected<void, Error>> Client::mark_members_missing(RoomId room_id) {
  auto b = state();
  // With no base client there is no record to mark, which counts as success.
  if (!b) co_return std::expected<void, Error>{};
  auto job = [b, room_id = room_id.str()] { return b->mark_members_missing(room_id); };
  auto marking = blocking_job(std::move(job));
  co_return co_await std::move(marking);
}

// Looks in the store first and asks the server only when the store has no usable event and the
// room's member list is not known to be complete.
base::Task<std::expected<std::optional<Event>, Error>> Client::member(RoomId room_id,
                                                                      UserId user_id) {
  auto store = store_;
  auto job = [store, room_id = room_id.str(),
              user_id = user_id.str()]() -> std::expected<std::optional<Event>, Error> {
    auto raw = store->member(room_id, user_id);
    if (!raw) return std::unexpected(raw.error());
    if (!*raw) return std::optional<Event>{};
    auto v = base::json::parse(**raw);
    // Stored text that does not parse counts as absent, so the server may still be asked. A failed
    // store read, in contrast, ends the call with its error.
    if (!v) return std::optional<Event>{};
    return std::optional<Event>{Event(std::move(*v))};
  };
  auto job_task = blocking_job(std::move(job));
  auto stored = co_await std::move(job_task);
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  // With the member list complete, an empty result is an answer in itself: the user has no member
  // event in this room.
  if (*stored || members_synced(room_id)) co_return std::move(*stored);

  std::vector<std::pair<std::string, std::string>> q;
  // Asks for the whole event. Without this, the endpoint answers with its content.
  q.emplace_back("format", "event");
  auto request = api_->json("GET", std::string(kV3) + "/rooms/" + segment(room_id) +
                                       "/state/m.room.member/" + segment(user_id) + query(q));
  auto r = co_await std::move(request);
  if (!r) {
    // Not found means that the user has no member event here, which is an empty result and not an
    // error.
    if (is_not_found(r.error())) co_return std::optional<Event>{};
    co_return std::unexpected(std::move(r.error()));
  }
  // Servers that predate the event format answer with the content alone.
  const Value* type = r->find("type");
  // A bare content such as {"membership": "join"} has no "type" key, so whole is false and the
  // event is rebuilt below.
  bool whole = type != nullptr && type->as_string() && *type->as_string() == "m.room.member" &&
               r->find("content") != nullptr;
  if (!whole) {
    // The rebuilt event has just these four keys. Readers of the result must cope with a missing
    // sender, event id and timestamp. *r is moved from here, so the type pointer must not be used
    // afterwards.
    Value event = Value::object({{"type", "m.room.member"},
                                 {"state_key", user_id.str()},
                                 {"room_id", room_id.str()},
                                 {"content", std::move(*r)}});
    co_return std::optional<Event>{Event(std::move(event))};
  }
  co_return std::optional<Event>{Event(std::move(*r))};
}

// Answers from the store alone, without asking the server. The membership filter is left to the
// store.
base::Task<std::expected<std::vector<Event>, Error>> Client::members(
    RoomId room_id, std::vector<std::string> memberships) {
  auto store = store_;
  auto job9 = [store, room_id = room_id.str(),
               memberships]() -> std::expected<std::vector<Event>, Error> {
    auto raw = store->members(room_id, memberships);
    if (!raw) return std::unexpected(raw.error());
    std::vector<Event> out;
    for (const auto& t : *raw) {
      // A row that does not parse is left out without a log line, so the list can be shorter than
      // what the store returned.
      if (auto v = base::json::parse(t)) out.emplace_back(std::move(*v));
    }
    return out;
  };
  auto job9_task = blocking_job(std::move(job9));
  co_return co_await std::move(job9_task);
}

// The counterpart of members for rooms known through stripped state, as an invitation brings it.
// The membership filter is applied here, after parsing.
base::Task<std::expected<std::vector<Event>, Error>> Client::invitation_members(
    RoomId room_id, std::vector<std::string> memberships) {
  auto store = store_;
  auto read = [store, room_id = room_id.str(),
               memberships]() -> std::expected<std::vector<Event>, Error> {
    auto raw = store->stripped_state_events(room_id, "m.room.member");
    if (!raw) return std::unexpected(raw.error());
    std::vector<Event> out;
    for (const auto& t : *raw) {
      auto v = base::json::parse(t);
      if (!v) continue;
      Event event(std::move(*v));
      const auto membership = event.content_str("membership");
      // An empty filter lets every parsed event through. With {"join"}, an event whose membership
      // is "invite" is skipped, and so is one that has no membership.
      if (!memberships.empty() &&
          (!membership || std::ranges::find(memberships, *membership) == memberships.end())) {
        continue;
      }
      out.push_back(std::move(event));
    }
    return out;
  };
  auto reading = blocking_job(std::move(read));
  co_return co_await std::move(reading);
}

// Gives the newest stored public read receipt of the room's joined members, by user id. Users
// without a usable receipt are absent from the map.
base::Task<std::expected<std::map<std::string, ReceiptInfo>, Error>> Client::stored_read_receipts(
    RoomId room_id) {
  auto store = store_;
  auto read = [store, room = room_id.str()]()
      -> std::expected<std::map<std::string, ReceiptInfo>, Error> {
    auto raw = store->members(room, {"join"});
    if (!raw) return std::unexpected(raw.error());
    std::map<std::string, ReceiptInfo> out;
    for (const auto& text : *raw) {
      auto event = base::json::parse(text);
      if (!event) continue;
      const base::json::Value* key = event->find("state_key");
      // The state key of a member event is the user it is about, who may differ from its sender.
      // Rows without a valid user id there are skipped.
      if (!key || !key->as_string() || !UserId::parse(key->as_string()->view())) continue;
      std::string user = key->as_string()->str();
      std::optional<ReceiptInfo> newest;
      // A user can have one receipt without a thread and another for the main timeline, so both
      // are looked up.
      for (std::string thread : {"", "main"}) {
        auto stored = store->receipt({room, "m.read", thread, user});
        if (!stored) return std::unexpected(stored.error());
        if (!*stored) continue;
        auto receipt = base::json::read<ReceiptInfo>(**stored);
        // An unreadable receipt is passed over and the other one can still count, whereas a store
        // error above ends the whole read.
        if (!receipt || !EventId::parse(receipt->event_id)) continue;
        // The first usable receipt is taken as it is. After that, one with a timestamp replaces
        // one with an older timestamp or none: 100 without a thread and 250 in "main" gives 250.
        // On equal times, the receipt without a thread stays.
        if (!newest || (receipt->ts && (!newest->ts || *receipt->ts > *newest->ts))) {
          newest = std::move(*receipt);
        }
      }
      if (newest) out.emplace(std::move(user), std::move(*newest));
    }
    return out;
  };
  auto reading = blocking_job(std::move(read));
  co_return co_await std::move(reading);
}

// The alias is parsed before anything is sent, so a malformed one costs no request. The room id in
// the answer is checked too, so callers may rely on its form.
base::Task<std::expected<api::RoomAliasResponse, Error>> Client::resolve_alias_servers(
    std::string alias) {
  if (auto a = RoomAliasId::parse(alias); !a)
    co_return std::unexpected(invalid("invalid room alias", a.error()));
  auto request = api_->call<api::RoomAliasResponse>(
      "GET", std::string(kV3) + "/directory/room/" + segment(alias));
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (!RoomId::parse(r->room_id)) {
    co_return std::unexpected(
        Error::make(ErrorKind::Deserialization, "the server's alias answer has no valid room_id"));
  }
  co_return std::move(*r);
}

// Reduces the answer of resolve_alias_servers to its room id, with the same checks and errors.
base::Task<std::expected<std::string, Error>> Client::resolve_alias(std::string alias) {
  auto request = resolve_alias_servers(std::move(alias));
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::move(r->room_id);
}

// Removes the alias from the server's directory. The answer's body is ignored, as success says
// enough.
base::Task<std::expected<void, Error>> Client::delete_alias(std::string alias) {
  if (auto a = RoomAliasId::parse(alias); !a)
    co_return std::unexpected(invalid("invalid room alias", a.error()));
  auto request = api_->json("DELETE", std::string(kV3) + "/directory/room/" + segment(alias));
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::expected<void, Error>{};
}

}  // namespace mxc
