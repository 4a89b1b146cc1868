// The room schedule service's routes and its test hooks (see
// testkit/homeserver/schedule_service.hpp).

#include <chrono>
#include <ctime>
#include <set>
#include <thread>

#include "base/text/text.hpp"
#include "routes.hpp"
#include "testkit/homeserver/schedule_service.hpp"
#include "testkit/pattern.hpp"

namespace testkit {

namespace {

using base::json::Value;

// Finds the first record whose "id" is a string equal to id, or end() if there is none. Records
// with no id, or with one that is not a string, do not match. As a template it takes const and
// mutable lists alike and returns the fitting iterator, so lifecycle and decide can change the
// record in place.
template <class List>
auto find_by_id(List& list, std::string_view id) {
  return std::find_if(list.begin(), list.end(), [&](const Value& v) {
    const Value* m = v.find("id");
    return m && m->as_string() && *m->as_string() == id;
  });
}

// Replaces the record with the same id where it stands, or appends it. Replacing in place keeps
// the list order, which the paging cursors depend on because they are plain offsets.
void put(std::vector<Value>& list, Value record) {
  const Value* id = record.find("id");
  // The id is copied into its own string because record is moved from below, which would leave a
  // pointer into it useless. A record without a string id gets the key "", so it is normally
  // appended.
  std::string key = id && id->as_string() ? *id->as_string() : "";
  if (auto it = find_by_id(list, key); it != list.end()) {
    *it = std::move(record);
  } else {
    list.push_back(std::move(record));
  }
}

}  // namespace

void ScheduleService::put_schedule(std::string_view room_id, Value schedule) {
  std::lock_guard lock(mutex_);
  // Indexing the map creates the room on first use, so a test can fill a room here before any
  // request has named it.
  put(rooms_[std::string(room_id)].schedules, std::move(schedule));
}

void ScheduleService::put_proposal(std::string_view room_id, Value proposal) {
  std::lock_guard lock(mutex_);
  put(rooms_[std::string(room_id)].proposals, std::move(proposal));
}

void ScheduleService::put_calendar_item(std::string_view room_id, Value item) {
  std::lock_guard lock(mutex_);
  // Calendar items and occurrences are appended without comparing ids, so putting the same item
  // twice lists it twice. Schedules and proposals replace by id instead.
  rooms_[std::string(room_id)].calendar.push_back(std::move(item));
}

void ScheduleService::put_occurrence(std::string_view room_id, Value occurrence) {
  std::lock_guard lock(mutex_);
  rooms_[std::string(room_id)].occurrences.push_back(std::move(occurrence));
}

void ScheduleService::set_capabilities(std::string_view room_id, Value capabilities) {
  std::lock_guard lock(mutex_);
  // Replaces the whole object and does not merge it with the defaults. A key left out here, such
  // as canConfirm, counts as false in capability().
  rooms_[std::string(room_id)].capabilities = std::move(capabilities);
}

// Returns a copy made under the lock, so the test can read it while requests go on changing the
// room. An unknown room and an unknown id both give nullopt. The lookup uses find because indexing
// would add a room, which a const method cannot do.
std::optional<Value> ScheduleService::schedule(std::string_view room_id,
                                               std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto room = rooms_.find(std::string(room_id));
  if (room == rooms_.end()) return std::nullopt;
  const auto& list = room->second.schedules;
  auto it = find_by_id(list, id);
  if (it == list.end()) return std::nullopt;
  return *it;
}

std::optional<Value> ScheduleService::proposal(std::string_view room_id,
                                               std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto room = rooms_.find(std::string(room_id));
  if (room == rooms_.end()) return std::nullopt;
  const auto& list = room->second.proposals;
  auto it = find_by_id(list, id);
  if (it == list.end()) return std::nullopt;
  return *it;
}

// Queues a fixed reply for one request. Leaving hold empty is what marks the entry as an answer:
// handle sends its status and body as they are and skips the service logic.
void ScheduleService::answer_once(std::string method, std::string pattern, int status,
                                  std::string body) {
  std::lock_guard lock(mutex_);
  scripted_.push_back(Scripted{.method = std::move(method),
                               .pattern = std::move(pattern),
                               .status = status,
                               .body = std::move(body),
                               .hold = std::nullopt,
                               .releases = release_generation_});
}

// Queues a delay for one request, which is otherwise served normally, so the status and body set
// here are not sent. The entry records the current release generation, and a later change of that
// number ends the wait. A release made before this call therefore has no effect on it.
void ScheduleService::hold_answer_once(std::string method, std::string pattern,
                                       std::chrono::milliseconds hold) {
  std::lock_guard lock(mutex_);
  scripted_.push_back(Scripted{.method = std::move(method),
                               .pattern = std::move(pattern),
                               .status = 0,
                               .body = {},
                               .hold = hold,
                               .releases = release_generation_});
}

// Frees the holds queued so far, including those whose request has not arrived yet. If a hold was
// queued at generation 3, this moves the count to 4, and a request that takes the hold afterwards
// does not wait.
void ScheduleService::release_held() {
  {
    std::lock_guard lock(mutex_);
    // The count must change under the mutex. Otherwise a waiter could test the old number, miss
    // the notification and sleep until its hold runs out.
    ++release_generation_;
  }
  held_cv_.notify_all();
}

// Takes the first queued entry that fits the method and path and removes it, so it serves one
// request. Entries that fit the same request are used in the order they were queued. below_room is
// the decoded path after the room id, for example "schedules/sch-1:pause".
std::optional<ScheduleService::Scripted> ScheduleService::take_scripted(
    const std::string& method, const std::string& below_room, bool answers_only) {
  std::lock_guard lock(mutex_);
  for (auto it = scripted_.begin(); it != scripted_.end(); ++it) {
    if (it->method != method || !Pattern(it->pattern).matches(below_room)) continue;
    // A hold is skipped but stays queued when the caller accepts answers only, so a request from a
    // non-member does not use up a delay meant for a member.
    if (answers_only && it->hold) continue;
    // The entry is moved out before erase destroys it, and the function returns at once because
    // erase makes the iterator invalid.
    Scripted s = std::move(*it);
    scripted_.erase(it);
    return s;
  }
  return std::nullopt;
}

// Blocks until the hold time has passed or the release generation differs from the one stored with
// the entry, whichever comes first. It locks the mutex itself, so it must be called without it;
// the wait gives the mutex up, which lets other requests and release_held proceed.
void ScheduleService::wait_held(const Scripted& scripted) {
  std::unique_lock lock(mutex_);
  held_cv_.wait_for(lock, scripted.hold.value_or(std::chrono::milliseconds(0)),
                    [&] { return release_generation_ != scripted.releases; });
}

namespace hs {
namespace {

using Room = ScheduleService::Room;

// A failure in the service's own terms: the HTTP status, a code for programs and a message for
// people. It is kept apart from the errors built by err(), which handle uses for unrecognized
// paths and failed authentication.
struct ServiceError {
  int status;
  std::string code;
  std::string message;
};
using Answer = std::expected<Value, ServiceError>;

ServiceError fail(int status, std::string code, std::string message) {
  return ServiceError{status, std::move(code), std::move(message)};
}

// Current time in UTC to the second. gmtime_r writes into a local struct, so requests on several
// threads do not share a buffer. With a four-digit year the text is 20 characters plus the
// terminator, well within the 32 bytes.
std::string now_text() {
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return out;
}

// The provider the published configuration names, if any: as a client takes it, the first one
// with a non-blank id and name, its id trimmed.
std::optional<std::string> configured_provider(const Core& core) {
  const auto& text = core.options().app_config;
  if (!text) return std::nullopt;
  // A configuration that does not parse is treated like a missing one: there is no provider, and
  // handle then answers 404 to the service's paths.
  auto config = base::json::parse(*text);
  if (!config) return std::nullopt;
  auto id_of = [](const Value* v) -> std::optional<std::string> {
    // The views point into the parsed configuration, which is gone once the function returns, so
    // the id is copied into a string before it leaves id_of. A null entry or a member that is not
    // text reads as blank.
    auto text_of = [v](std::string_view key) -> std::string_view {
      const Value* t = v ? v->find(key) : nullptr;
      return t && t->as_string() ? base::text::trim(t->as_string()->view()) : std::string_view();
    };
    if (text_of("id").empty() || text_of("name").empty()) return std::nullopt;
    return std::string(text_of("id"));
  };
  auto first_of = [&](const Value* list) -> std::optional<std::string> {
    if (!list || !list->as_array()) return std::nullopt;
    for (const auto& entry : *list->as_array()) {
      if (auto id = id_of(&entry)) return id;
    }
    return std::nullopt;
  };
  // The single bridge_provider wins over the bridge_providers list, and both win over the
  // top-level "bridges" list. An entry with a blank id or name is passed over, so the search goes
  // on to the next source.
  if (const Value* w = config->find("workspaces")) {
    if (auto id = id_of(w->find("bridge_provider"))) return id;
    if (auto id = first_of(w->find("bridge_providers"))) return id;
  }
  return first_of(config->find("bridges"));
}

// The query, checked: only the keys in `allowed`, each once unless it is in `repeatable`.
struct Query {
  std::multimap<std::string, std::string> pairs;
  // Used for keys that check_query admits once, so it does not matter which of several equal
  // entries find would pick. For a repeatable key such as status, all() is the one to call.
  std::optional<std::string> one(const std::string& key) const {
    auto it = pairs.find(key);
    if (it == pairs.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::string> all(const std::string& key) const {
    std::vector<std::string> out;
    auto [a, b] = pairs.equal_range(key);
    for (auto it = a; it != b; ++it) out.push_back(it->second);
    return out;
  }
};

// Refuses a request whose query has a key outside allowed or repeats one that may not repeat. With
// "status" repeatable, status=active&status=paused passes, while limit=5&limit=9 gets a 400 for
// the repeated key. An empty allowed set refuses query parameters altogether.
std::expected<Query, ServiceError> check_query(const httplib::Request& req,
                                               const std::set<std::string>& allowed,
                                               const std::set<std::string>& repeatable = {}) {
  Query q;
  for (const auto& [k, v] : req.params) {
    if (!allowed.contains(k))
      return std::unexpected(fail(400, "invalid_query", "unknown key " + k));
    if (!repeatable.contains(k) && q.pairs.contains(k)) {
      return std::unexpected(fail(400, "invalid_query", "repeated key " + k));
    }
    q.pairs.emplace(k, v);
  }
  // The pairs of one key keep the order the client sent them in.
  return q;
}

// Has three outcomes: an error, an empty optional when no limit was sent, or the number. The
// caller picks the default for the empty case.
std::expected<std::optional<std::uint64_t>, ServiceError> limit_of(const Query& q,
                                                                   std::uint64_t max) {
  auto text = q.one("limit");
  if (!text) return std::optional<std::uint64_t>();
  // Accepts plain decimal text only: "0" and "100" pass, while "", "+5" and "05" do not. The
  // length test also keeps stoull from throwing on overflow, since six digits reach at most
  // 999999.
  if (text->empty() || text->size() > 6 ||
      !std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      (text->size() > 1 && (*text)[0] == '0')) {
    return std::unexpected(fail(400, "invalid_query", "limit is not a decimal number"));
  }
  std::uint64_t n = std::stoull(*text);
  if (n > max) return std::unexpected(fail(400, "invalid_query", "limit out of range"));
  return std::optional<std::uint64_t>(n);
}

// One page of `items` from the cursor ("o" and an offset, issued by this service).
Answer page_of(const std::vector<Value>& items, const Query& q, std::uint64_t max_limit) {
  auto limit = limit_of(q, max_limit);
  if (!limit) return std::unexpected(limit.error());
  std::size_t offset = 0;
  if (auto cursor = q.one("cursor")) {
    static const Pattern kCursor("o(0|[1-9][0-9]{0,8})");
    // The pattern must be tested first, because it guarantees that stoull sees one to nine digits.
    // An offset equal to the list size is accepted and gives an empty last page; a larger one is
    // refused.
    if (!kCursor.matches(*cursor) || std::stoull(cursor->substr(1)) > items.size()) {
      return std::unexpected(fail(400, "invalid_cursor", "unknown cursor"));
    }
    offset = std::stoull(cursor->substr(1));
  }
  // Without a limit a page holds 20 items. With 45 items and the cursor "o40", end is the smaller
  // of 45 and 60, so the page has items 40 to 44, hasMore is false and there is no nextCursor.
  // From the start, end is 20 and the next cursor is "o20".
  std::size_t n = limit->value_or(20);
  std::size_t end = std::min(items.size(), offset + n);
  Value list = Value::array({});
  for (std::size_t i = offset; i < end; ++i) list.push_back(items[i]);
  bool more = end < items.size();
  Value page = Value::object({{"hasMore", more}});
  if (more) page.set("nextCursor", "o" + std::to_string(end));
  return Value::object({{"items", std::move(list)}, {"page", std::move(page)}});
}

// Reads a member as text and gives "" when it is missing or not a string, so callers can compare
// it without a null test.
std::string text_member(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m && m->as_string() ? m->as_string()->str() : std::string();
}

bool filter_match(const Value& item, const std::vector<std::string>& statuses) {
  // No status in the query means no filter. Otherwise an item passes if its status equals one of
  // those given, and an item without a status is compared as "".
  if (statuses.empty()) return true;
  std::string status = text_member(item, "status");
  return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
}

// The request body: a JSON object with exactly the member `key` of the given kind.
std::expected<Value, ServiceError> body_with(const httplib::Request& req, std::string_view key,
                                             bool want_string) {
  // rfind with position 0 is a prefix test, so "application/json; charset=utf-8" is accepted too.
  if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
    return std::unexpected(fail(415, "invalid_body", "expected application/json"));
  }
  auto v = base::json::parse(req.body);
  // An extra member is refused as well, so a client that sends more than the one expected field
  // gets a 400 instead of having the rest ignored.
  if (!v || !v->is_object() || v->as_object()->size() != 1) {
    return std::unexpected(fail(400, "invalid_body", "expected an object with one member"));
  }
  const Value* m = v->find(key);
  if (!m || (want_string ? !m->is_string() : !m->is_u64())) {
    return std::unexpected(fail(400, "invalid_body", "bad member " + std::string(key)));
  }
  // Returns a copy, since the parsed body ends with this function. The kind was checked above, so
  // callers may dereference as_u64 or as_string without testing again.
  return *m;
}

// What a room reports until set_capabilities is called: switched off, with each permission false.
// A test that confirms or dismisses a proposal must set capabilities first, or decide answers 403.
Value default_capabilities() {
  return Value::object({{"enabled", false},
                        {"contractVersions", Value::array({Value(1)})},
                        {"proposalVersions", Value::array({Value(2)})},
                        {"scheduleBotUserId", nullptr},
                        {"canRead", false},
                        {"canPropose", false},
                        {"canConfirm", false},
                        {"canDismissProposal", false},
                        {"canInvite", false},
                        {"proposalTtlSeconds", 600},
                        {"listLimit", 100},
                        {"unavailableReason", "schedules are not enabled in this room"}});
}

// Counts a missing key, or one that is not a boolean, as not allowed.
bool capability(const Room& room, std::string_view key) {
  Value caps = room.capabilities.value_or(default_capabilities());
  const Value* m = caps.find(key);
  return m && m->as_bool() && *m->as_bool();
}

// Pauses, resumes or cancels a schedule in place. The checks run in a fixed order: body,
// existence, revision, then whether the action fits the current status. The record is not touched
// until they have passed, so a refused request leaves it as it was.
Answer lifecycle(Room& room, const httplib::Request& req, const std::string& id,
                 const std::string& action) {
  auto expected = body_with(req, "expectedRevision", false);
  if (!expected) return std::unexpected(expected.error());
  auto it = find_by_id(room.schedules, id);
  if (it == room.schedules.end()) return std::unexpected(fail(404, "schedule_not_found", id));
  const Value* revision = it->find("revision");
  std::uint64_t current = revision && revision->as_u64() ? *revision->as_u64() : 0;
  // The client must name the revision it last saw. If a schedule is at 3, a pause with 3 succeeds
  // and moves it to 4; sending the same request again gets a 409, because the schedule is now at
  // 4. A record without a numeric revision counts as 0.
  if (*expected->as_u64() != current) {
    return std::unexpected(
        fail(409, "revision_conflict", "revision is " + std::to_string(current)));
  }
  std::string status = text_member(*it, "status");
  std::string next;
  std::string stamp;
  // Allowed steps are active to paused, paused to active, and either of them to cancelled. Nothing
  // leads out of cancelled, and repeating a step, such as pausing a paused schedule, is refused.
  if (action == "pause" && status == "active") {
    next = "paused";
    stamp = "pausedAt";
  } else if (action == "resume" && status == "paused") {
    next = "active";
  } else if (action == "cancel" && (status == "active" || status == "paused")) {
    next = "cancelled";
    stamp = "cancelledAt";
  } else {
    return std::unexpected(fail(409, "invalid_state_transition", action + " from " + status));
  }
  it->set("status", next);
  it->set("revision", current + 1);
  it->set("updatedAt", now_text());
  // Resume has no stamp of its own; it clears the one left by pause. Cancelling a paused schedule
  // keeps pausedAt and adds cancelledAt.
  if (action == "resume") it->set("pausedAt", nullptr);
  if (!stamp.empty()) it->set(stamp, now_text());
  return *it;
}

// The schedule a confirmed proposal makes (or updates).
Answer activate(ScheduleService& service, Room& room, Value& proposal, const std::string& room_id) {
  const Value* snapshot = proposal.find("snapshot");
  if (!snapshot || !snapshot->is_object()) {
    return std::unexpected(fail(500, "internal", "proposal without snapshot"));
  }
  std::string schedule_id = text_member(proposal, "scheduleId");
  std::string operation = text_member(proposal, "operation");
  auto existing =
      schedule_id.empty() ? room.schedules.end() : find_by_id(room.schedules, schedule_id);
  std::uint64_t revision = 1;
  Value schedule;
  if (operation == "update") {
    if (existing == room.schedules.end()) {
      return std::unexpected(fail(409, "proposal_superseded", "schedule is gone"));
    }
    const Value* rev = existing->find("revision");
    std::uint64_t current = rev && rev->as_u64() ? *rev->as_u64() : 0;
    const Value* expected = proposal.find("expectedRevision");
    // The proposal may record the revision it was drafted against. If the schedule has moved on
    // since, activation stops, so the newer change is not overwritten. A proposal without a
    // numeric expectedRevision skips this test.
    if (expected && expected->as_u64() && *expected->as_u64() != current) {
      return std::unexpected(fail(409, "revision_conflict", "schedule changed"));
    }
    revision = current + 1;
    // An update starts from a copy of the existing schedule, so its id, creator and creation time
    // carry over, and the revision goes up by one. A new schedule starts at revision 1.
    schedule = *existing;
  } else {
    // A new identifier is never one of a schedule the room has already.
    for (bool taken = schedule_id.empty(); taken;
         taken = find_by_id(room.schedules, schedule_id) != room.schedules.end()) {
      // If a test has already put "sch-7" in the room and the counter gives 7, the loop condition
      // finds it taken and another number is drawn.
      schedule_id = "sch-" + std::to_string(service.next_id_locked());
    }
    schedule = Value::object({{"contractVersion", 1},
                              {"id", schedule_id},
                              {"roomId", room_id},
                              {"createdBy", text_member(proposal, "createdBy")},
                              {"createdAt", now_text()},
                              {"pausedAt", nullptr},
                              {"cancelledAt", nullptr},
                              {"completedAt", nullptr},
                              {"lastOccurrence", nullptr},
                              {"health", Value::object({{"status", "healthy"},
                                                        {"consecutiveFailures", 0},
                                                        {"lastFailureCode", nullptr},
                                                        {"lastFailureAt", nullptr}})}});
  }
  // These fields come from the snapshot for new and updated schedules alike. One that the snapshot
  // lacks is set to a default Value, so an update does not keep the old trigger or message by
  // accident.
  for (const char* key : {"trigger", "message", "mentionUserIds", "misfirePolicy",
                          "normalizedRuleSummary", "effectiveTimezone", "nextRunAt"}) {
    const Value* m = snapshot->find(key);
    schedule.set(key, m ? *m : Value());
  }
  schedule.set("status", "active");
  schedule.set("revision", revision);
  schedule.set("updatedAt", now_text());
  // The refusals lie above this point, so a failed activation changes neither the schedule nor the
  // proposal. The schedule is copied in because it is also the reply.
  put(room.schedules, schedule);
  proposal.set("status", "activated");
  proposal.set("resultScheduleId", schedule_id);
  proposal.set("resultRevision", revision);
  proposal.set("activatedAt", now_text());
  return schedule;
}

// Confirms or dismisses a proposal. A confirm answers with the resulting schedule, a dismissal
// with the changed proposal. Permission is checked before the lookup, so a caller without it gets
// a 403 whether or not the id exists.
Answer decide(ScheduleService& service, Room& room, const httplib::Request& req,
              const std::string& room_id, const std::string& id, bool confirm) {
  auto digest = body_with(req, "expectedProposalDigest", true);
  if (!digest) return std::unexpected(digest.error());
  if (!capability(room, confirm ? "canConfirm" : "canDismissProposal")) {
    return std::unexpected(fail(403, "insufficient_power_level", "not allowed"));
  }
  auto it = find_by_id(room.proposals, id);
  if (it == room.proposals.end()) return std::unexpected(fail(404, "proposal_not_found", id));
  // A decided proposal cannot be decided again, and the code in the 409 says what became of it. A
  // status that is not one of the known four, including a missing one, is reported as superseded.
  std::string status = text_member(*it, "status");
  if (status == "activated") return std::unexpected(fail(409, "proposal_already_activated", id));
  if (status == "dismissed") return std::unexpected(fail(409, "proposal_dismissed", id));
  if (status == "expired") return std::unexpected(fail(409, "proposal_expired", id));
  if (status != "pending") return std::unexpected(fail(409, "proposal_superseded", id));
  // The digest ties the decision to the text the user saw. If the proposal was replaced under the
  // same id with another digest, the old decision is refused.
  if (*digest->as_string() != text_member(*it, "proposalDigest")) {
    return std::unexpected(fail(409, "proposal_superseded", "the proposal changed"));
  }
  if (confirm) return activate(service, room, *it, room_id);
  it->set("status", "dismissed");
  it->set("dismissedAt", now_text());
  return *it;
}

// Serves one request below the room; `rest` are the decoded segments after the room id and
// `action` the suffix of the last one (":pause"...), without its colon.
Answer serve(ScheduleService& service, const httplib::Request& req, unsigned version,
             const std::string& room_id, const std::vector<std::string>& rest,
             const std::string& action) {
  // The lock is held until the function returns, because room and the iterators found below point
  // into the service's own data. The helpers called from here count on it and do not lock again.
  std::lock_guard lock(service.mutex());
  Room& room = service.room_locked(room_id);
  const std::string& method = req.method;
  auto not_found = [] { return std::unexpected(fail(404, "not_found", "no such endpoint")); };
  // A colon suffix is meaningful only on POST to a version 1 schedule. Turning it away early means
  // the branches below need not consider an action on other paths.
  if (!action.empty() &&
      !(version == 1 && rest.size() == 2 && rest[0] == "schedules" && method == "POST")) {
    return not_found();
  }
  if (version == 1 && rest.size() == 1 && rest[0] == "schedules" && method == "GET") {
    auto q = check_query(req, {"status", "cursor", "limit"}, {"status"});
    if (!q) return std::unexpected(q.error());
    auto statuses = q->all("status");
    std::vector<Value> items;
    for (const auto& s : room.schedules) {
      if (filter_match(s, statuses)) items.push_back(s);
    }
    return page_of(items, *q, 255);
  }
  if (version == 1 && rest.size() == 2 && rest[0] == "schedules") {
    // A POST without an action falls to the next test and gets a 404, as a schedule cannot be
    // written directly through this path.
    if (method == "POST" && !action.empty()) {
      if (auto q = check_query(req, {}); !q) return std::unexpected(q.error());
      return lifecycle(room, req, rest[1], action);
    }
    if (method != "GET" || !action.empty()) return not_found();
    if (auto q = check_query(req, {}); !q) return std::unexpected(q.error());
    auto it = find_by_id(room.schedules, rest[1]);
    if (it == room.schedules.end())
      return std::unexpected(fail(404, "schedule_not_found", rest[1]));
    return *it;
  }
  if (version == 1 && rest.size() == 1 && method == "GET" &&
      (rest[0] == "schedule-calendar" || rest[0] == "occurrences")) {
    // Both lists share this branch. Calendar requests may not carry scheduleId or status, since
    // check_query refuses them, so the scheduleId test below has an effect for occurrences only.
    bool calendar = rest[0] == "schedule-calendar";
    auto q = calendar ? check_query(req, {"from", "to", "cursor", "limit"})
                      : check_query(req, {"from", "to", "scheduleId", "status", "cursor", "limit"},
                                    {"status"});
    if (!q) return std::unexpected(q.error());
    if (!q->one("from") || !q->one("to")) {
      return std::unexpected(fail(400, "invalid_query", "from and to are required"));
    }
    std::vector<Value> items;
    auto statuses = q->all("status");
    auto schedule_id = q->one("scheduleId");
    for (const auto& item : calendar ? room.calendar : room.occurrences) {
      if (!calendar && !filter_match(item, statuses)) continue;
      if (schedule_id && text_member(item, "scheduleId") != *schedule_id) continue;
      items.push_back(item);
    }
    return page_of(items, *q, calendar ? 65535 : 255);
  }
  if (version == 2 && rest.size() == 1 && rest[0] == "schedule-proposals" && method == "GET") {
    // The list holds the proposals still waiting for a decision.
    auto q = check_query(req, {"cursor", "limit"});
    if (!q) return std::unexpected(q.error());
    std::vector<Value> pending;
    for (const Value& p : room.proposals) {
      if (text_member(p, "status") == "pending") pending.push_back(p);
    }
    return page_of(pending, *q, 255);
  }
  if (version == 2 && rest.size() == 2 && rest[0] == "schedule-proposals" && method == "GET") {
    if (auto q = check_query(req, {}); !q) return std::unexpected(q.error());
    auto it = find_by_id(room.proposals, rest[1]);
    if (it == room.proposals.end())
      return std::unexpected(fail(404, "proposal_not_found", rest[1]));
    return *it;
  }
  // In version 2 the decision is a path segment of its own, as in "schedule-proposals/p1/confirm",
  // whereas version 1 puts the action after a colon.
  if (version == 2 && rest.size() == 3 && rest[0] == "schedule-proposals" && method == "POST" &&
      (rest[2] == "confirm" || rest[2] == "dismiss")) {
    if (auto q = check_query(req, {}); !q) return std::unexpected(q.error());
    return decide(service, room, req, room_id, rest[1], rest[2] == "confirm");
  }
  if (version == 2 && rest.size() == 1 && rest[0] == "schedule-capabilities" && method == "GET") {
    if (auto q = check_query(req, {}); !q) return std::unexpected(q.error());
    return room.capabilities.value_or(default_capabilities());
  }
  // Reached by unknown names and also by known ones with the wrong version or method, such as a
  // POST to schedule-capabilities.
  return not_found();
}

void reply_service_error(httplib::Response& res, const ServiceError& e) {
  reply(res, e.status,
        Value::object({{"error", Value::object({{"code", e.code}, {"message", e.message}})}}));
}

// Takes a request from raw path to reply: match the path and provider, split it into segments,
// authenticate and look up membership, then take a scripted entry if one fits, and otherwise let
// serve answer. Requests that fail before the scripted step leave the queue untouched.
void handle(Core& core, ScheduleService& service, const httplib::Request& req,
            httplib::Response& res) {
  static const Pattern kPath("/([^/]+)/schedule/api/v([12])/room/([^/]+)/(.+)");
  // Works on the undecoded target so that the splitting below sees the client's own separators. In
  // "schedules/a%2Fb" the id is the single segment "a/b"; decoding first would make two segments
  // of it.
  std::string raw = req.target.substr(0, req.target.find('?'));
  std::vector<std::string> m;
  auto provider = configured_provider(core);
  // The match must come first, as it fills m. A wrong provider gets the same reply as an unknown
  // path, so changing the configured id makes the old paths disappear.
  if (!kPath.matches(raw, m) || !provider || percent_decode(m[1]) != *provider) {
    reply_error(res, err(404, "M_UNRECOGNIZED", "Unrecognized request"));
    return;
  }
  unsigned version = static_cast<unsigned>(std::stoul(m[2]));
  std::string room_id = percent_decode(m[3]);
  std::vector<std::string> rest;
  std::string action;
  std::string tail = m[4];
  // Splits on '/' and keeps empty pieces, so a doubled or trailing slash shows up as an empty
  // segment and is refused further down.
  for (std::size_t start = 0;;) {
    std::size_t slash = tail.find('/', start);
    rest.push_back(
        tail.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // An unencoded colon in the last segment starts the action suffix.
  if (auto colon = rest.back().find(':'); colon != std::string::npos) {
    // "schedules/sch-1:pause" leaves the id "sch-1" and the action "pause". A colon that belongs
    // to an id must be sent as %3A, which is still encoded at this point and so is not taken for
    // the separator.
    action = rest.back().substr(colon + 1);
    rest.back().resize(colon);
    if (action != "pause" && action != "resume" && action != "cancel") {
      reply_service_error(res, fail(404, "not_found", "unknown action"));
      return;
    }
  }
  std::string below;
  for (auto& segment : rest) {
    if (segment.empty()) {
      reply_service_error(res, fail(404, "not_found", "empty segment"));
      return;
    }
    segment = percent_decode(segment);
    // Rebuilds the path in decoded form for the scripted patterns, so a test writes them with
    // plain ids and not with percent escapes.
    below += (below.empty() ? "" : "/") + segment;
  }
  if (!action.empty()) below += ":" + action;
  bool member = false;
  {
    // The core lock covers authentication and the membership lookup and is dropped at the end of
    // the block. Requests held later therefore do not block the rest of the homeserver.
    std::lock_guard lock(core.mutex());
    auto caller = core.authenticate_locked(access_token_of(req));
    if (!caller) {
      reply_error(res, caller.error());
      return;
    }
    auto room = core.state().rooms.find(room_id);
    // An unknown room counts as not being a member, so it leads to the same 403 as a room the
    // caller has not joined.
    member = room != core.state().rooms.end() && room->second.membership(caller->user_id) == "join";
  }
  // A scripted answer is sent to non-members too, which lets a test stage a reply for a user
  // outside the room. A hold is not taken for them, since they are about to be refused.
  auto scripted = service.take_scripted(req.method, below, /*answers_only=*/!member);
  if (!member && !scripted) {
    reply_service_error(res, fail(403, "not_room_member", "not a member of the room"));
    return;
  }
  if (scripted && !scripted->hold) {
    res.status = scripted->status;
    res.set_content(scripted->body, "application/json");
    return;
  }
  if (is_schedule_relay_projection_request(version, rest, req.method)) {
    answer_schedule_relay_projections(service, room_id, req, res);
    return;
  }
  // The answer is computed before the wait. A held confirm has thus already activated its
  // schedule, and other requests see it while this client is still waiting; the reply shows the
  // state from before the hold.
  Answer answer = serve(service, req, version, room_id, rest, action);
  if (scripted && scripted->hold) service.wait_held(*scripted);
  if (answer) {
    reply(res, 200, *answer);
  } else {
    reply_service_error(res, answer.error());
  }
}

}  // namespace

// The route pattern is deliberately loose about the provider and the tail, which handle checks
// itself. These routes are not wrapped in authed, because handle authenticates on its own after it
// has recognized the path. core and service are held by reference and must outlive the routes.
void add_schedule_routes(Front& front, Core& core, ScheduleService& service) {
  for (const char* method : {"GET", "POST"}) {
    front.route(method, "/[^/]+/schedule/api/v[12]/room/[^/]+/.+",
                [&core, &service](const httplib::Request& req, httplib::Response& res,
                                  const Args&) { handle(core, service, req, res); });
  }
}

}  // namespace hs
}  // namespace testkit
