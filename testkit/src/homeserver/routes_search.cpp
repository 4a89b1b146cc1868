// Searching a room's messages: the client-server API's POST /search (room events only) and the
// message search service beside the API (testkit/homeserver/search_service.hpp). Both match
// the query as a case-insensitive substring of the searched keys, newest first. Tokens are
// stream positions: "b<pos>" for /search, "c<pos>" for the service, each naming the position
// the next page starts below.

#include <algorithm>
#include <cctype>

#include "filters.hpp"
#include "routes.hpp"
#include "testkit/homeserver/search_service.hpp"

namespace testkit {

// The route reads this flag on each request, so a change takes effect from the next one without
// registering routes again.
void SearchService::publish(bool on) {
  std::lock_guard lock(mutex_);
  published_ = on;
}

bool SearchService::published() const {
  std::lock_guard lock(mutex_);
  return published_;
}

// Returns a copy made under the lock, so the caller can walk it while further requests are being
// recorded.
std::vector<base::json::Value> SearchService::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void SearchService::record(base::json::Value body) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(body));
}

namespace hs {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // Folding goes byte by byte. The unsigned char parameter matters because std::tolower is
  // undefined for negative values, which bytes of UTF-8 text may be where char is signed.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The needle must already have gone through lower(); only the haystack is folded here. An empty
// needle is found in any text.
bool contains_folded(std::string_view haystack, const std::string& folded_needle) {
  return lower(haystack).find(folded_needle) != std::string::npos;
}

// Reads one prefix character and 1 to 20 digits, 20 being the length of the largest 64-bit number.
// With prefix 'b', "b120" gives 120, while "c120", "b" and "b-1" give nothing.
std::optional<std::uint64_t> position_token(const std::string& token, char prefix) {
  if (token.size() < 2 || token.size() > 21 || token[0] != prefix) return std::nullopt;
  std::uint64_t v = 0;
  for (std::size_t i = 1; i < token.size(); ++i) {
    if (token[i] < '0' || token[i] > '9') return std::nullopt;
    v = v * 10 + std::uint64_t(token[i] - '0');
  }
  return v;
}

// Null means either that the member is missing or that it isn't a string. The result points into
// object and is valid only as long as that is.
const base::json::String* text_member(const Value& object, std::string_view key) {
  const Value* v = object.find(key);
  return v ? v->as_string() : nullptr;
}

// A message that counts for search: not redacted, not an edit of another.
bool searchable_message(const Event& e) {
  if (e.type() != "m.room.message" || e.redacted_because) return false;
  const Value* relates = e.content().find("m.relates_to");
  // Only a rel_type of m.replace rules a message out; other relations, or one lacking a rel_type,
  // still count.
  const auto* rel = relates ? text_member(*relates, "rel_type") : nullptr;
  return !(rel && *rel == "m.replace");
}

// The rooms whose events the caller may search: joined ones.
bool joined(Core& core, const Room& room, const std::string& user_id) {
  // The state map gives an index into room.events. This is the current membership, so someone who
  // has left can't search even the messages from their time in the room.
  auto it = room.state.find({"m.room.member", user_id});
  if (it == room.state.end()) return false;
  const auto* membership = text_member(room.events[it->second].content(), "membership");
  (void)core;
  return membership && *membership == "join";
}

// --- POST /search ---

Result<std::vector<std::string>> string_list(const Value* v, const char* what) {
  // A missing list yields an empty one, not an error. Callers for whom "absent" and "empty" differ
  // must look the member up again themselves.
  std::vector<std::string> out;
  if (v == nullptr) return out;
  const auto* items = v->as_array();
  if (items == nullptr)
    return std::unexpected(err(400, "M_BAD_JSON", std::string(what) + " must be a list"));
  for (const Value& item : *items) {
    const auto* s = item.as_string();
    if (s == nullptr)
      return std::unexpected(err(400, "M_BAD_JSON", std::string(what) + " must hold strings"));
    out.push_back(*s);
  }
  return out;
}

Result<Value> matrix_search(Core& core, const httplib::Request& req, const Caller& who) {
  auto body = json_body(req);
  if (!body) return std::unexpected(body.error());
  const Value* categories = body->find("search_categories");
  if (categories == nullptr || !categories->is_object()) {
    return std::unexpected(err(400, "M_BAD_JSON", "search_categories is required"));
  }
  const Value* room_events = categories->find("room_events");
  // Without room_events there is nothing to search, which is a success with no categories in it.
  if (room_events == nullptr) return Value::object({{"search_categories", Value::object({})}});
  if (!room_events->is_object())
    return std::unexpected(err(400, "M_BAD_JSON", "room_events must be an object"));
  const auto* term = text_member(*room_events, "search_term");
  if (term == nullptr) return std::unexpected(err(400, "M_BAD_JSON", "search_term is required"));
  auto keys = string_list(room_events->find("keys"), "keys");
  if (!keys) return std::unexpected(keys.error());
  // The defaults apply only when keys is absent. An explicit empty list stays empty, and then no
  // event can match.
  if (room_events->find("keys") == nullptr)
    *keys = {"content.body", "content.name", "content.topic"};
  for (const auto& key : *keys) {
    if (key != "content.body" && key != "content.name" && key != "content.topic") {
      return std::unexpected(err(400, "M_BAD_JSON", "unknown search key " + key));
    }
  }
  // Both orders are accepted, but the hits are sorted by position whichever is given.
  if (const Value* order = room_events->find("order_by")) {
    const auto* o = order->as_string();
    if (o == nullptr || (*o != "recent" && *o != "rank")) {
      return std::unexpected(err(400, "M_BAD_JSON", "order_by must be recent or rank"));
    }
  }
  EventFilter filter;
  // Unset means every joined room; a list, even an empty one, restricts the search to the rooms in
  // it.
  std::optional<std::vector<std::string>> rooms;
  if (const Value* f = room_events->find("filter"); f && !f->is_null()) {
    if (!f->is_object()) return std::unexpected(err(400, "M_BAD_JSON", "filter must be an object"));
    auto read = read_event_filter(*f);
    if (!read) return std::unexpected(read.error());
    filter = std::move(*read);
    if (const Value* r = f->find("rooms")) {
      auto listed = string_list(r, "rooms");
      if (!listed) return std::unexpected(listed.error());
      rooms = std::move(*listed);
    }
  }
  std::optional<std::uint64_t> below;
  if (req.has_param("next_batch")) {
    below = position_token(req.get_param_value("next_batch"), 'b');
    if (!below) return std::unexpected(err(400, "M_INVALID_PARAM", "Invalid next_batch"));
  }
  // The page size is 10 unless the filter gives one, and is capped at 100: a limit of 500 gives
  // 100.
  const std::size_t limit = std::min<std::uint64_t>(filter.limit.value_or(10), 100);
  const std::string folded = lower(*term);

  // Every match in the searched rooms, newest first.
  std::vector<std::pair<const Event*, std::uint64_t>> hits;
  for (auto& [room_id, room] : core.state().rooms) {
    if (rooms && std::find(rooms->begin(), rooms->end(), room_id) == rooms->end()) continue;
    if (!joined(core, room, who.user_id)) continue;
    for (const Event& e : room.events) {
      // The bound is exclusive, since the token names the last event already delivered.
      if (below && e.pos >= *below) continue;
      // Of the state events only room names and topics are searched; everything else has to be a
      // searchable message.
      if (e.is_state() && e.type() != "m.room.name" && e.type() != "m.room.topic") continue;
      if (!e.is_state() && !searchable_message(e)) continue;
      if (!filter.admits(e.type(), e.sender())) continue;
      bool match = false;
      for (const auto& key : *keys) {
        // Drops the "content." prefix, so "content.body" looks up "body" in the event's content.
        const auto* text =
            text_member(e.content(), key.substr(std::string("content.").size()));
        if (text && contains_folded(*text, folded)) match = true;
      }
      // Added once however many keys matched. hits holds pointers into room.events, so those lists
      // must not change until the results are built.
      if (match) hits.emplace_back(&e, e.pos);
    }
  }
  // Hits were collected room by room, so they need sorting by stream position to interleave the
  // rooms.
  std::sort(hits.begin(), hits.end(),
            [](const auto& a, const auto& b) { return a.second > b.second; });
  base::json::Array results;
  for (std::size_t i = 0; i < hits.size() && i < limit; ++i) {
    results.push_back(Value::object(
        {{"rank", 1.0},
         {"result", core.client_event_locked(*hits[i].first, who.device_id, true, who.user_id)}}));
  }
  // count is taken before the page is cut but after the next_batch bound: with 25 matches and a
  // limit of 10, the first page says 25 and the second 15.
  Value out = Value::object({{"count", static_cast<std::int64_t>(hits.size())},
                             {"results", Value(std::move(results))},
                             {"highlights", base::json::Array{Value(*term)}}});
  // The token is the position of the last hit on this page. Hits at 9, 7 and 4 with a limit of 2
  // give "b7", and the next page starts with 4. An exactly full last page gets no token.
  if (hits.size() > limit) out.set("next_batch", "b" + std::to_string(hits[limit - 1].second));
  return Value::object({{"search_categories", Value::object({{"room_events", std::move(out)}})}});
}

// --- the search service ---

MatrixError service_error(int status, const char* errcode, std::string error) {
  return err(status, errcode, std::move(error));
}

// The event must have a string body and an origin_server_ts, as both are dereferenced unchecked;
// service_search lets only events with a body through.
Value service_hit(const Event& e) {
  const Value& c = e.content();
  Value hit = Value::object({{"eventId", e.id()},
                             {"sender", e.sender()},
                             {"originServerTs", *e.json.find("origin_server_ts")},
                             {"body", *text_member(c, "body")}});
  if (const auto* msgtype = text_member(c, "msgtype")) hit.set("msgtype", *msgtype);
  const Value* info = c.find("info");
  // An info of the wrong type is treated as if it were absent.
  if (info && !info->is_object()) info = nullptr;
  if (const auto* url = text_member(c, "url")) {
    const auto* filename = text_member(c, "filename");
    // Without a filename of its own, an attachment is named by its body.
    hit.set("filename", filename ? filename->view() : text_member(c, "body")->view());
    Value media = Value::object({{"url", *url}});
    if (info) {
      if (const auto* mime = text_member(*info, "mimetype")) hit.set("mimetype", *mime);
      if (const auto* thumb = text_member(*info, "thumbnail_url"))
        media.set("thumbnailUrl", *thumb);
      // Pairs of the name in info and the name in the answer. A value that as_u64 can't read, such
      // as a string, is left out.
      for (auto [from, to] : {std::pair{"size", "size"},
                              {"w", "width"},
                              {"h", "height"},
                              {"duration", "durationMs"}}) {
        if (const Value* n = info->find(from); n && n->as_u64()) media.set(to, *n);
      }
    }
    hit.set("media", std::move(media));
  }
  return hit;
}

// The body is checked in full before the room is looked up, so a malformed request gets 400 even
// for an unknown room.
Result<Value> service_search(Core& core, SearchService& service, const httplib::Request& req,
                             const std::string& room_id, const Caller& who) {
  if (req.get_header_value("Content-Type") != "application/json") {
    return std::unexpected(service_error(400, "invalid_request", "the body must be JSON"));
  }
  auto parsed = base::json::parse(req.body);
  if (!parsed || !parsed->is_object()) {
    return std::unexpected(service_error(400, "invalid_request", "the body must be a JSON object"));
  }
  const Value& body = *parsed;
  static const std::vector<std::string> kKnown = {"query",    "limit",   "order", "cursor",
                                                  "msgtypes", "senders", "after", "before"};
  // Refusing unknown members means a misspelt filter fails instead of silently widening the
  // search.
  for (const auto& [key, value] : *body.as_object()) {
    if (std::find(kKnown.begin(), kKnown.end(), key) == kKnown.end()) {
      return std::unexpected(service_error(400, "invalid_request", "unknown member " + key));
    }
  }
  const auto* query = text_member(body, "query");
  const Value* limit = body.find("limit");
  const auto* order = text_member(body, "order");
  if (!query || !limit || !limit->as_u64() || *limit->as_u64() < 1 || *limit->as_u64() > 50 ||
      !order || *order != "recent") {
    return std::unexpected(service_error(400, "invalid_request",
                                         "query, limit 1 to 50 and order recent are required"));
  }
  auto msgtypes = string_list(body.find("msgtypes"), "msgtypes");
  auto senders = string_list(body.find("senders"), "senders");
  const Value* after = body.find("after");
  const Value* before = body.find("before");
  // string_list's own error is dropped here in favour of the service's invalid_request.
  if (!msgtypes || !senders || (after && !after->as_i64()) || (before && !before->as_i64())) {
    return std::unexpected(service_error(400, "invalid_request", "a filter has the wrong type"));
  }
  // An empty query matches any body, so it is allowed only along with msgtypes, as when listing
  // all images.
  if (query->empty() && !body.find("msgtypes")) {
    return std::unexpected(service_error(400, "invalid_request", "an empty query needs msgtypes"));
  }
  std::optional<std::uint64_t> below;
  if (const Value* cursor = body.find("cursor")) {
    const auto* text = cursor->as_string();
    // A cursor that isn't a string leaves below unset and so fails just like a malformed one.
    if (text) below = position_token(*text, 'c');
    if (!below) return std::unexpected(service_error(400, "cursor_invalid", "unknown cursor"));
  }
  auto room = core.room_locked(room_id);
  if (!room) return std::unexpected(service_error(404, "not_found", "no such room"));
  if (!joined(core, **room, who.user_id)) {
    return std::unexpected(service_error(403, "forbidden", "not a member of the room"));
  }
  // Recorded only after all the checks, so requests() lists the searches that ran, not those
  // refused.
  service.record(body);
  const std::string folded = lower(*query);
  std::vector<const Event*> hits;
  for (const Event& e : (*room)->events) {
    if (below && e.pos >= *below) continue;
    if (!searchable_message(e)) continue;
    const auto* text = text_member(e.content(), "body");
    if (!text || !contains_folded(*text, folded)) continue;
    const auto* msgtype = text_member(e.content(), "msgtype");
    // Tests for the member's presence, not for a non-empty list: an empty msgtypes admits nothing,
    // and a message without a msgtype fails any such filter.
    if (body.find("msgtypes") &&
        (!msgtype || std::find(msgtypes->begin(), msgtypes->end(), *msgtype) == msgtypes->end())) {
      continue;
    }
    if (body.find("senders") &&
        std::find(senders->begin(), senders->end(), e.sender()) == senders->end()) {
      continue;
    }
    auto ts = e.json.find("origin_server_ts")->as_i64().value_or(0);
    // Both bounds are exclusive: after 1000 and before 2000 keep timestamps 1001 to 1999. A
    // timestamp that isn't an integer counts as 0.
    if ((after && ts <= *after->as_i64()) || (before && ts >= *before->as_i64())) continue;
    hits.push_back(&e);
  }
  // Reversing is enough for newest first only because one room's events are stored in rising
  // position order; the cursor depends on that too.
  std::reverse(hits.begin(), hits.end());
  const std::size_t n = std::min<std::size_t>(hits.size(), *limit->as_u64());
  base::json::Array results;
  for (std::size_t i = 0; i < n; ++i) results.push_back(service_hit(*hits[i]));
  Value out = Value::object({{"results", Value(std::move(results))}});
  // nextCursor is null on the last page rather than missing. Hits at 8, 5 and 3 with a limit of 2
  // give "c5". The limit is at least 1, so n - 1 can't underflow when hits remain.
  out.set("nextCursor", hits.size() > n ? Value("c" + std::to_string(hits[n - 1]->pos)) : Value());
  return out;
}

}  // namespace

// The handlers capture core and service by reference, so both must outlive front.
void add_search_routes(Front& front, Core& core, SearchService& service) {
  front.route("POST", std::string(kClient) + "/search",
              authed(core, [&core](const httplib::Request& req, const Args&, const Caller& who) {
                return matrix_search(core, req, who);
              }));
  front.route("POST", std::string("/api/v1/rooms/") + kSeg + "/search",
              [&core, &service,
               authorised = authed(core, [&core, &service](const httplib::Request& req,
                                                           const Args& a, const Caller& who) {
                 return service_search(core, service, req, a[0], who);
               })](const httplib::Request& req, httplib::Response& res, const Args& a) {
                // Checked ahead of authorised, so an unpublished service answers 404 whether or
                // not the caller has valid credentials.
                if (!service.published()) {
                  reply_error(res, err(404, "M_UNRECOGNIZED", "Unrecognized request"));
                  return;
                }
                authorised(req, res, a);
              });
}

}  // namespace hs
}  // namespace testkit
