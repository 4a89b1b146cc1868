// Reading a room's events: one event, /messages in both directions, /context around an event,
// /relations of an event and the room's /threads. Events come with the aggregations of their
// child events as the reader may see them. Pagination tokens are stream positions: "s<pos>"
// for events, "t<pos>" for thread activity.

#include <algorithm>
#include <cctype>
#include <set>

#include "filters.hpp"
#include "routes.hpp"

namespace testkit::hs {
namespace {

const std::string kClientV1 = "/_matrix/client/v1";

MatrixError invalid_param(std::string error) {
  return err(400, "M_INVALID_PARAM", std::move(error));
}

// Accepts the prefix letter followed by digits only: with prefix 's', "s42" gives 42, while "s",
// "t42" and "s4x" give nothing.
std::optional<std::uint64_t> parse_token(const std::string& token, char prefix) {
  if (token.size() < 2 || token[0] != prefix || token.size() > 21) return std::nullopt;
  std::uint64_t v = 0;
  for (std::size_t i = 1; i < token.size(); ++i) {
    if (token[i] < '0' || token[i] > '9') return std::nullopt;
    v = v * 10 + std::uint64_t(token[i] - '0');
  }
  return v;
}

// There are three outcomes: an error for a malformed token, an empty optional when the parameter
// is absent, and a position otherwise. Callers test !t for the error, *t for presence and read the
// position with **t.
Result<std::optional<std::uint64_t>> token_param(const httplib::Request& req, const char* name,
                                                 char prefix) {
  if (!req.has_param(name)) return std::optional<std::uint64_t>{};
  auto t = parse_token(req.get_param_value(name), prefix);
  if (!t) return std::unexpected(invalid_param(std::string("Invalid ") + name + " token"));
  return std::optional<std::uint64_t>{*t};
}

// A value above max is lowered to it, while one below min is an error: with min 1 and max 1000,
// 5000 becomes 1000 and 0 gets a 400. The fallback is returned as it is, without either check.
Result<std::size_t> limit_param(const httplib::Request& req, std::size_t fallback, std::size_t min,
                                std::size_t max) {
  if (!req.has_param("limit")) return fallback;
  const std::string v = req.get_param_value("limit");
  // At most nine digits pass, so the largest value is 999999999 and std::stoul below cannot
  // overflow or meet a sign or a space.
  if (v.empty() || v.size() > 9 ||
      !std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
    return std::unexpected(invalid_param("limit must be a non-negative integer"));
  }
  std::size_t n = std::stoul(v);
  if (n < min) return std::unexpected(invalid_param("limit is too small"));
  return std::min(n, max);
}

// True means newest first. A missing dir is an error when required, as for /messages, and
// otherwise means backwards, as for /relations.
Result<bool> backwards_param(const httplib::Request& req, bool required) {
  if (!req.has_param("dir")) {
    if (required) return std::unexpected(invalid_param("dir must be one of b or f"));
    return true;
  }
  std::string dir = req.get_param_value("dir");
  if (dir != "b" && dir != "f") return std::unexpected(invalid_param("dir must be one of b or f"));
  return dir == "b";
}

// The `filter` parameter: a RoomEventFilter, of which the event selection and the limit count.
Result<EventFilter> filter_param(const httplib::Request& req) {
  if (!req.has_param("filter")) return EventFilter{};
  auto v = base::json::parse(req.get_param_value("filter"));
  if (!v || !v->is_object()) return std::unexpected(invalid_param("Invalid filter"));
  auto f = read_event_filter(*v);
  // messages hands this limit to limit_param as the fallback, which is not clamped there, so the
  // cap has to be applied here.
  if (f && f->limit) f->limit = std::min<std::uint64_t>(*f->limit, 1000);
  return f;
}

// The room and how far the caller may read it.
struct Readable {
  // Not owned. The pointer is used under the core lock that authed holds for the whole route
  // function.
  Room* room;
  // The last stream position the caller may see, inclusive. Code that walks the room's events has
  // to apply this bound itself.
  std::uint64_t upto;
};

// Fails with the core's own error when the room lookup fails, and with a forbidden error when the
// caller has no readable range in it. Call it before touching any room data, since its result
// carries the bound the other checks use.
Result<Readable> readable_room(Core& core, const std::string& room_id, const Caller& who) {
  auto r = core.room_locked(room_id);
  if (!r) return std::unexpected(r.error());
  auto upto = core.readable_upto_locked(**r, who.user_id);
  if (!upto) return std::unexpected(forbidden("User " + who.user_id + " not in room " + room_id));
  return Readable{*r, *upto};
}

Result<const Event*> visible_event(const Readable& rr, const std::string& event_id) {
  const Event* e = rr.room->find(event_id);
  // An event beyond the readable range gives the same error as an unknown id, so the reply does
  // not reveal that it exists.
  if (e == nullptr || e->pos > rr.upto) return std::unexpected(not_found("Event not found."));
  return e;
}

// All the events these routes return are built here, for the caller's user and device.
Value client_event(Core& core, const Event& e, const Caller& who) {
  return core.client_event_locked(e, who.device_id, true, who.user_id);
}

Result<Value> get_event(Core& core, const Args& a, const Caller& who) {
  auto rr = readable_room(core, a[0], who);
  if (!rr) return std::unexpected(rr.error());
  auto e = visible_event(*rr, a[1]);
  if (!e) return std::unexpected(e.error());
  return client_event(core, **e, who);
}

// Pages through the room's events. A token s<pos> marks the gap just after the event at pos: going
// backwards takes events at or below `from` and stops at `to`, going forwards takes events above
// `from` up to and including `to`. The early breaks rely on the events being stored in ascending
// position.
Result<Value> messages(Core& core, const httplib::Request& req, const Args& a, const Caller& who) {
  auto rr = readable_room(core, a[0], who);
  if (!rr) return std::unexpected(rr.error());
  auto back = backwards_param(req, true);
  if (!back) return std::unexpected(back.error());
  auto from = token_param(req, "from", 's');
  auto to = token_param(req, "to", 's');
  auto filter = filter_param(req);
  if (!from || !to || !filter) {
    return std::unexpected(!from ? from.error() : !to ? to.error() : filter.error());
  }
  auto limit = limit_param(req, filter->limit.value_or(10), 1, 1000);
  if (!limit) return std::unexpected(limit.error());
  // Without `from`, a backward walk begins at the newest readable event and a forward walk before
  // the first one.
  std::uint64_t start = *back ? rr->upto : 0;
  // The clamp matters for access as well as paging: the backward loop below checks only start, not
  // upto, so a larger `from` would otherwise expose events the caller may not read.
  if (*from) start = std::min(**from, rr->upto);
  // The window is walked event by event; the filter chooses what of it is returned, so that
  // `end` moves on past filtered events.
  const auto& events = rr->room->events;
  std::vector<const Event*> picked;
  bool more = false;
  // Returns false to stop the walk. It is the event after the last picked one that sets more, so a
  // window holding exactly limit events does not announce another page.
  auto take = [&](const Event& e) {
    if (picked.size() == *limit) {
      more = true;
      return false;
    }
    picked.push_back(&e);
    return true;
  };
  if (*back) {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->pos > start) continue;
      if (*to && it->pos <= **to) break;
      if (!take(*it)) break;
    }
  } else {
    for (const Event& e : events) {
      // The list may run past the readable range, so the forward walk has to test upto for each
      // event.
      if (e.pos <= start || e.pos > rr->upto) continue;
      if (*to && e.pos > **to) break;
      if (!take(e)) break;
    }
  }
  base::json::Array chunk;
  for (const Event* e : picked) {
    // The filter runs after the limit was applied, so a page can hold fewer events than the limit,
    // or none, and still have an `end`.
    if (filter->admits(e->type(), e->sender())) chunk.push_back(client_event(core, *e, who));
  }
  Value out =
      Value::object({{"chunk", Value(std::move(chunk))}, {"start", "s" + std::to_string(start)}});
  // The emptiness test protects picked.back(): with a limit of 0 from the filter, more is set
  // before anything is picked.
  if (more && !picked.empty()) {
    // Backwards, the last event is included by its own token, so the token steps one below it.
    // With events 9, 8 and 7 and a limit of 2, `end` is s7 and the next page starts at 7; forwards
    // over 7, 8 and 9 it is s8, and the next page starts at 9.
    out.set("end", "s" + std::to_string(*back ? picked.back()->pos - 1 : picked.back()->pos));
  }
  return out;
}

// Collects the events around the target by walking outwards from its slot in the event list. The
// target itself is returned whatever the filter says; only its neighbours are filtered.
Result<Value> context(Core& core, const httplib::Request& req, const Args& a, const Caller& who) {
  auto rr = readable_room(core, a[0], who);
  if (!rr) return std::unexpected(rr.error());
  auto target = visible_event(*rr, a[1]);
  if (!target) return std::unexpected(target.error());
  auto filter = filter_param(req);
  if (!filter) return std::unexpected(filter.error());
  auto limit = limit_param(req, 10, 0, 1000);
  if (!limit) return std::unexpected(limit.error());
  // The limit counts the events on both sides together.
  std::size_t want_before = *limit / 2, want_after = *limit - *limit / 2;
  const auto& events = rr->room->events;
  std::size_t slot = rr->room->index.at((*target)->id());
  std::vector<const Event*> before, after;
  // Unlike in messages, only admitted events count towards the limit here, so the walk goes on
  // past filtered ones. The result is newest first. No upto test is needed, as the target is
  // already within the readable range.
  for (std::size_t i = slot; i > 0 && before.size() < want_before; --i) {
    if (filter->admits(events[i - 1].type(), events[i - 1].sender()))
      before.push_back(&events[i - 1]);
  }
  for (std::size_t i = slot + 1;
       i < events.size() && events[i].pos <= rr->upto && after.size() < want_after; ++i) {
    if (filter->admits(events[i].type(), events[i].sender())) after.push_back(&events[i]);
  }
  base::json::Array before_json, after_json, state;
  for (const Event* e : before) before_json.push_back(client_event(core, *e, who));
  for (const Event* e : after) after_json.push_back(client_event(core, *e, who));
  std::uint64_t last = after.empty() ? (*target)->pos : after.back()->pos;
  for (const auto& [key, s] : rr->room->state) {
    // The state map holds slots into the event list. Entries newer than the last returned event
    // are left out, which also keeps them within upto.
    if (events[s].pos <= last) state.push_back(client_event(core, events[s], who));
  }
  // before is newest first, so its back is the oldest event returned.
  std::uint64_t first = before.empty() ? (*target)->pos : before.back()->pos;
  return Value::object({{"event", client_event(core, **target, who)},
                        {"events_before", Value(std::move(before_json))},
                        {"events_after", Value(std::move(after_json))},
                        {"start", "s" + std::to_string(first - 1)},
                        {"end", "s" + std::to_string(last)},
                        {"state", Value(std::move(state))}});
}

// How deep /relations follows relations of relations when asked to recurse.
constexpr int kMaxRecursion = 3;

// Gathers all matching descendants first, then sorts them by position and cuts out the requested
// page. Each page repeats the whole search, so a token needs to carry only a position.
Result<Value> relations(Core& core, const httplib::Request& req, const Args& a, const Caller& who) {
  auto rr = readable_room(core, a[0], who);
  if (!rr) return std::unexpected(rr.error());
  auto parent = visible_event(*rr, a[1]);
  if (!parent) return std::unexpected(parent.error());
  // Both path segments are optional. An absent or empty one leaves that type unrestricted.
  const std::string rel_type = a.size() > 2 ? a[2] : "";
  const std::string event_type = a.size() > 3 ? a[3] : "";
  auto back = backwards_param(req, false);
  auto from = token_param(req, "from", 's');
  auto to = token_param(req, "to", 's');
  auto limit = limit_param(req, 5, 1, 100);
  if (!back || !from || !to || !limit) {
    return std::unexpected(!back   ? back.error()
                           : !from ? from.error()
                           : !to   ? to.error()
                                   : limit.error());
  }
  // Kept optional because the reply mentions recursion_depth only when the parameter was sent,
  // even as false.
  std::optional<bool> recurse;
  if (req.has_param("recurse")) {
    std::string r = req.get_param_value("recurse");
    if (r != "true" && r != "false") return std::unexpected(invalid_param("Invalid recurse"));
    recurse = r == "true";
  }
  // Breadth first through the children, each event once.
  std::vector<const Event*> found;
  // Starting with the parent in the set keeps it out of its own results and ends the walk if
  // relations form a loop.
  std::set<std::string> seen{(*parent)->id()};
  std::vector<std::string> level{(*parent)->id()};
  int depth = 0;
  for (; depth < (recurse.value_or(false) ? kMaxRecursion : 1) && !level.empty(); ++depth) {
    std::vector<std::string> next;
    for (const std::string& id : level) {
      for (std::size_t slot : core.children_locked(*rr->room, id)) {
        const Event& c = rr->room->events[slot];
        auto rel = relation_of(c);
        // The insert stands last so that an event is marked as seen only after it has proved
        // readable and a child of this id.
        if (c.pos > rr->upto || !rel || rel->parent != id || !seen.insert(c.id()).second) {
          continue;
        }
        // Queued before the type checks: a child of the wrong type is not returned, but its own
        // children are still searched when recursing.
        next.push_back(c.id());
        if ((rel_type.empty() || rel->rel_type == rel_type) &&
            (event_type.empty() || c.type() == event_type)) {
          found.push_back(&c);
        }
      }
    }
    level = std::move(next);
  }
  // The search yields events level by level, while the window and the tokens below need them in
  // position order.
  std::sort(found.begin(), found.end(), [&](const Event* x, const Event* y) {
    return *back ? x->pos > y->pos : x->pos < y->pos;
  });
  base::json::Array chunk;
  const Event* last = nullptr;
  bool more = false;
  for (const Event* e : found) {
    // The same bounds as in messages: backwards includes `from` and excludes `to`, forwards the
    // reverse.
    bool in_window = *back ? (!*from || e->pos <= **from) && (!*to || e->pos > **to)
                           : (!*from || e->pos > **from) && (!*to || e->pos <= **to);
    if (!in_window) continue;
    if (chunk.size() == *limit) {
      more = true;
      break;
    }
    chunk.push_back(client_event(core, *e, who));
    last = e;
  }
  Value out = Value::object({{"chunk", Value(std::move(chunk))}});
  // The limit is at least 1, so more implies that last is set. Going backwards over 9, 7 and 4
  // with a limit of 2, the token is s6 and the next page begins with 4.
  if (more) out.set("next_batch", "s" + std::to_string(*back ? last->pos - 1 : last->pos));
  if (*from) out.set("prev_batch", req.get_param_value("from"));
  if (recurse) out.set("recursion_depth", *recurse ? kMaxRecursion : 1);
  return out;
}

// Lists thread roots by latest readable reply, newest first. The version check comes before the
// room lookup, so an unsupported version gets the same 404 whatever the room.
Result<Value> threads(Core& core, const httplib::Request& req, const Args& a, const Caller& who) {
  if (!core.supports_locked("v1.4")) {
    return std::unexpected(err(404, "M_UNRECOGNIZED", "Unrecognized request"));
  }
  auto rr = readable_room(core, a[0], who);
  if (!rr) return std::unexpected(rr.error());
  std::string include = req.has_param("include") ? req.get_param_value("include") : "all";
  if (include != "all" && include != "participated") {
    return std::unexpected(invalid_param("include must be one of all or participated"));
  }
  auto from = token_param(req, "from", 't');
  auto limit = limit_param(req, 20, 1, 100);
  if (!from || !limit) return std::unexpected(!from ? from.error() : limit.error());
  // Each root with the position of its latest visible reply.
  (void)core.children_locked(*rr->room, {});
  std::vector<std::pair<std::uint64_t, const Event*>> roots;
  for (const auto& [parent_id, slots] : rr->room->children) {
    const Event* root = rr->room->find(parent_id);
    if (root == nullptr || root->pos > rr->upto) continue;
    std::uint64_t activity = 0;
    // Having sent the root counts as taking part, as does any readable reply in the thread.
    bool participated = root->sender() == who.user_id;
    for (std::size_t slot : slots) {
      const Event& c = rr->room->events[slot];
      auto rel = relation_of(c);
      if (c.pos > rr->upto || !rel || rel->rel_type != "m.thread" || rel->parent != parent_id) {
        continue;
      }
      activity = std::max(activity, c.pos);
      participated = participated || c.sender() == who.user_id;
    }
    // An activity of 0 means no readable m.thread reply was found, so the event has only other
    // kinds of children and is not a thread root for this caller.
    if (activity == 0 || (include == "participated" && !participated)) continue;
    // The token is the activity of the last thread already returned, hence the exclusive
    // comparison. With activities 30, 22 and 15 and a limit of 2, the token is t22 and the next
    // page holds 15.
    if (*from && activity >= **from) continue;
    roots.emplace_back(activity, root);
  }
  std::sort(roots.begin(), roots.end(),
            [](const auto& x, const auto& y) { return x.first > y.first; });
  base::json::Array chunk;
  std::size_t n = std::min(roots.size(), *limit);
  for (std::size_t i = 0; i < n; ++i) chunk.push_back(client_event(core, *roots[i].second, who));
  Value out = Value::object({{"chunk", Value(std::move(chunk))}});
  // The limit is at least 1, so when roots remain, n is not 0 and roots[n - 1] exists.
  if (roots.size() > n) out.set("next_batch", "t" + std::to_string(roots[n - 1].first));
  return out;
}

}  // namespace

// The handlers read path captures by index, the room first and then the event, so the order of
// segments in a pattern must match. Handlers keep a reference to core, which must outlive front.
void add_event_routes(Front& front, Core& core) {
  const std::string room = std::string(kClient) + "/rooms/" + kSeg;
  const std::string room_v1 = kClientV1 + "/rooms/" + kSeg;
  front.route("GET", room + "/event/" + kSeg,
              authed(core, [&core](auto&, const Args& a, const Caller& who) {
                return get_event(core, a, who);
              }));
  front.route("GET", room + "/messages",
              authed(core, [&core](const httplib::Request& req, const Args& a, const Caller& who) {
                return messages(core, req, a, who);
              }));
  front.route("GET", room + "/context/" + kSeg,
              authed(core, [&core](const httplib::Request& req, const Args& a, const Caller& who) {
                return context(core, req, a, who);
              }));
  // One pattern serves three forms: the event alone, with a relation type, or with a relation type
  // and an event type.
  front.route("GET", room_v1 + "/relations/" + kSeg + "(?:/([^/]+))?(?:/([^/]+))?",
              authed(core, [&core](const httplib::Request& req, const Args& a, const Caller& who) {
                return relations(core, req, a, who);
              }));
  front.route("GET", room_v1 + "/threads",
              authed(core, [&core](const httplib::Request& req, const Args& a, const Caller& who) {
                return threads(core, req, a, who);
              }));
}

}  // namespace testkit::hs
