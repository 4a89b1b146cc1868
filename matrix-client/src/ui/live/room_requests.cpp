/*
 * Each coroutine builds a path from its arguments, awaits api.json, passes on its error and turns
 * the JSON answer into a page of events, one event or a bare success. No state is kept between
 * calls: a caller pages on by handing the next token of one page back as from. Strings are taken
 * by value so that they live in the coroutine across the await, while the Api is held by reference
 * and must outlive the task.
 */
#include "room_requests.hpp"

namespace mxc::ui::requests {

using base::json::Value;

namespace {

constexpr std::string_view kV3 = "/_matrix/client/v3/rooms/";
// thread_replies and threads use this prefix, the other calls kV3. Both end in a slash, so the
// room id follows directly.
constexpr std::string_view kV1 = "/_matrix/client/v1/rooms/";

// A missing list, or one that is no array, gives an empty vector, so a part such as state may be
// absent without an error.
std::vector<Event> events_of(const Value* list) {
  std::vector<Event> out;
  if (!list || !list->as_array()) return out;
  for (const auto& v : *list->as_array()) {
    // The cap counts events kept, not entries read: if 3 non-objects come first, 5003 entries are
    // read for 5000 events.
    if (out.size() == kMaxPageEvents) break;
    if (v.is_object()) out.emplace_back(v);
  }
  return out;
}

// A token that is missing, no string or empty counts as none, so a caller gets no empty one to
// send back as from.
std::optional<std::string> token(const Value& v, std::string_view key) {
  const Value* t = v.find(key);
  if (t && t->as_string() && !t->as_string()->empty()) return *t->as_string();
  return std::nullopt;
}

Error bad(std::string what) { return Error::make(ErrorKind::Deserialization, std::move(what)); }

}  // namespace

base::Task<std::expected<EventPage, Error>> messages(api::Api& api, std::string room_id,
                                                     bool backwards,
                                                     std::optional<std::string> from,
                                                     std::uint16_t limit) {
  // backwards with a limit of 50 gives dir=b and limit=50; from is added only where given, as a
  // first page has no token yet.
  std::vector<std::pair<std::string, std::string>> q = {{"dir", backwards ? "b" : "f"},
                                                        {"limit", std::to_string(limit)}};
  if (from) q.emplace_back("from", *from);
  auto request = api.json("GET", std::string(kV3) + api::segment(room_id) + "/messages" +
                                     api::query(q));
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  // Only an answer that is no object fails here; an object without a chunk gives an empty page.
  if (!r->is_object()) co_return std::unexpected(bad("the /messages answer is no object"));
  EventPage page;
  page.chunk = events_of(r->find("chunk"));
  page.state = events_of(r->find("state"));
  page.next = token(*r, "end");
  co_return page;
}

base::Task<std::expected<ContextPage, Error>> context(api::Api& api, std::string room_id,
                                                      std::string event_id, std::uint16_t limit) {
  auto request = api.json("GET", std::string(kV3) + api::segment(room_id) + "/context/" +
                                     api::segment(event_id) +
                                     api::query({{"limit", std::to_string(limit)}}));
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  const Value* e = r->find("event");
  // The event is the one part a context page cannot lack: missing lists become empty and missing
  // tokens nullopt.
  if (!e || !e->is_object()) co_return std::unexpected(bad("the /context answer has no event"));
  ContextPage page;
  page.event = Event(*e);
  page.before = events_of(r->find("events_before"));
  page.after = events_of(r->find("events_after"));
  page.state = events_of(r->find("state"));
  // Passed to messages as from, start leads on to older events and end to newer ones.
  page.start = token(*r, "start");
  page.end = token(*r, "end");
  co_return page;
}

base::Task<std::expected<EventPage, Error>> thread_replies(api::Api& api, std::string room_id,
                                                           std::string root,
                                                           std::optional<std::string> from,
                                                           std::uint16_t limit) {
  std::vector<std::pair<std::string, std::string>> q = {{"dir", "b"},
                                                        {"limit", std::to_string(limit)}};
  if (from) q.emplace_back("from", *from);
  auto request = api.json("GET", std::string(kV1) + api::segment(room_id) + "/relations/" +
                                     api::segment(root) + "/m.thread" + api::query(q));
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (!r->is_object()) co_return std::unexpected(bad("the /relations answer is no object"));
  // state stays empty here and in threads, which read only chunk and next_batch.
  EventPage page;
  page.chunk = events_of(r->find("chunk"));
  page.next = token(*r, "next_batch");
  co_return page;
}

base::Task<std::expected<EventPage, Error>> threads(api::Api& api, std::string room_id,
                                                    bool only_participated,
                                                    std::optional<std::string> from,
                                                    std::uint16_t limit) {
  // include is sent in both cases, and unlike the other paged calls this one sends no dir.
  std::vector<std::pair<std::string, std::string>> q = {
      {"include", only_participated ? "participated" : "all"}, {"limit", std::to_string(limit)}};
  if (from) q.emplace_back("from", *from);
  auto request = api.json("GET", std::string(kV1) + api::segment(room_id) + "/threads" +
                                     api::query(q));
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (!r->is_object()) co_return std::unexpected(bad("the /threads answer is no object"));
  EventPage page;
  page.chunk = events_of(r->find("chunk"));
  page.next = token(*r, "next_batch");
  co_return page;
}

base::Task<std::expected<Event, Error>> event(api::Api& api, std::string room_id,
                                              std::string event_id) {
  auto request = api.json("GET", std::string(kV3) + api::segment(room_id) + "/event/" +
                                     api::segment(event_id));
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (!r->is_object()) co_return std::unexpected(bad("the event answer is no object"));
  // The whole answer is the event, so it can be moved from, whereas context copies its event out
  // of a larger object.
  co_return Event(std::move(*r));
}

base::Task<std::expected<void, Error>> receipt(api::Api& api, std::string room_id,
                                               std::string type, std::string event_id,
                                               std::optional<std::string> thread_id) {
  // Without a thread id the body is still sent, as an empty object.
  Value body = Value::empty_object();
  if (thread_id) body.set("thread_id", *thread_id);
  auto request = api.json("POST", std::string(kV3) + api::segment(room_id) + "/receipt/" +
                                      api::segment(type) + "/" + api::segment(event_id),
                          std::move(body));
  auto r = co_await std::move(request);
  // The answer's content is not looked at: whatever api.json gives without an error counts as
  // success.
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::expected<void, Error>{};
}

base::Task<std::expected<void, Error>> fully_read(api::Api& api, std::string room_id,
                                                  std::string event_id) {
  // The body names only m.fully_read, so no read receipt goes out with it; that takes a call to
  // receipt.
  auto request = api.json("POST", std::string(kV3) + api::segment(room_id) + "/read_markers",
                          Value::object({{"m.fully_read", event_id}}));
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::expected<void, Error>{};
}

}  // namespace mxc::ui::requests
