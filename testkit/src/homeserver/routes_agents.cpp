// The agent service of the bridge providers and its routes (see
// testkit/homeserver/agent_service.hpp).

#include <algorithm>
#include <expected>

#include "routes.hpp"
#include "testkit/homeserver/agent_service.hpp"

namespace testkit {

namespace {

using base::json::Value;
using Answer = AgentService::Answer;
using Query = std::map<std::string, std::string>;

// Keeps the bots, choices, room memories, tasks and bindings of the bridge providers in memory and
// answers requests about them with a status and a JSON body. Setters fill the maps under mutex_;
// handle takes the same lock and passes the request to handle_locked, which picks a branch by path
// segment. The helpers it calls expect that lock to be held. add_agent_routes splits the URL,
// authenticates the caller and supplies the callback that tells whether the caller has joined a
// room, so the core's lock is taken before the service's.
const std::set<std::string> kEfforts{"low", "medium", "high", "xhigh", "max"};
// The values a model choice may name as runtime_type; another text is answered with 400.
const std::set<std::string> kRuntimes{"claude-code", "codex"};

// A refusal is an ordinary Answer, so a branch can return it directly and the two readers below
// can wrap it in std::unexpected.
Answer refuse(int status, std::string errcode, std::string text) {
  return Answer{status,
                Value::object({{"errcode", std::move(errcode)}, {"error", std::move(text)}})};
}

// The query with exactly the allowed keys, each once and not empty, the required ones present.
std::expected<Query, Answer> read_query(const std::multimap<std::string, std::string>& params,
                                        const std::set<std::string>& required,
                                        const std::set<std::string>& optional) {
  // params may hold a key several times, while out holds it once; the failed emplace below is how
  // a repeat is noticed. With both sets empty, any parameter at all is refused.
  Query out;
  for (const auto& [key, value] : params) {
    if (!required.contains(key) && !optional.contains(key)) {
      return std::unexpected(refuse(400, "M_INVALID_PARAM", "unknown query parameter " + key));
    }
    if (value.empty()) {
      return std::unexpected(refuse(400, "M_INVALID_PARAM", "empty query parameter " + key));
    }
    if (!out.emplace(key, value).second) {
      return std::unexpected(refuse(400, "M_INVALID_PARAM", "repeated query parameter " + key));
    }
  }
  // Checked after the loop, so an unknown, empty or repeated parameter is reported before a
  // missing one. On success, at() on a required key cannot throw.
  for (const auto& key : required) {
    if (!out.contains(key)) {
      return std::unexpected(refuse(400, "M_MISSING_PARAM", "missing query parameter " + key));
    }
  }
  return out;
}

// What read_body can ask of a member. NullableString still requires the member to be present; the
// client writes null for "no value".
enum class Type { String, NullableString, Bool, Array };

// A JSON object body with exactly these members of these types.
std::expected<Value, Answer> read_body(const AgentService::Request& request,
                                       const std::map<std::string, Type>& members) {
  // A prefix test, so "application/json; charset=utf-8" is accepted too.
  if (!request.content_type.starts_with("application/json")) {
    return std::unexpected(refuse(400, "M_NOT_JSON", "content type must be application/json"));
  }
  auto parsed = base::json::parse(request.body);
  if (!parsed || !parsed->is_object()) {
    return std::unexpected(refuse(400, "M_NOT_JSON", "body must be a JSON object"));
  }
  for (const auto& member : *parsed->as_object()) {
    // Unknown members are refused here and absent ones after the loop, which together make the
    // match exact. An empty map therefore accepts just {}.
    auto it = members.find(member.key);
    if (it == members.end()) {
      return std::unexpected(refuse(400, "M_BAD_JSON", "unknown member " + member.key));
    }
    bool ok = false;
    switch (it->second) {
      case Type::Bool:
        ok = member.value.is_bool();
        break;
      case Type::String:
        ok = member.value.is_string();
        break;
      case Type::NullableString:
        ok = member.value.is_string() || member.value.is_null();
        break;
      case Type::Array:
        ok = member.value.is_array();
        break;
    }
    if (!ok) return std::unexpected(refuse(400, "M_BAD_JSON", "wrong type of " + member.key));
  }
  for (const auto& [key, type] : members) {
    if (!parsed->find(key)) {
      return std::unexpected(refuse(400, "M_BAD_JSON", "missing member " + key));
    }
  }
  return std::move(*parsed);
}

// Absent, null and non-text members all give nullopt. For a member that read_body checked as
// Type::String the result is always set, which is why callers dereference it without a test.
std::optional<std::string> text_of(const Value& body, std::string_view key) {
  const Value* v = body.find(key);
  if (!v || !v->as_string()) return std::nullopt;
  return *v->as_string();
}

// The way back from text_of: an unset choice appears in the answer as null instead of being left
// out.
Value or_null(const std::optional<std::string>& text) {
  return text ? Value(*text) : Value();
}

}  // namespace

// Replaces the whole set. A provider left out of the new one is no longer recognised by
// knows_provider or detail.
void AgentService::set_providers(std::set<std::string> providers) {
  std::lock_guard lock(mutex_);
  providers_ = std::move(providers);
}

bool AgentService::knows_provider(std::string_view provider) const {
  std::lock_guard lock(mutex_);
  return providers_.contains(std::string(provider));
}

// A bot with the same id is replaced, while the choices stored for that id in choices_ are kept.
void AgentService::add_bot(std::string bot_id, Bot bot) {
  std::lock_guard lock(mutex_);
  bots_[std::move(bot_id)] = std::move(bot);
}

// An item with a known id is replaced where it stands, so the list order holds; a new one goes to
// the end. Items must have an "id" member, because find's result is dereferenced.
void AgentService::put_memory_item(std::string_view room_id, Value item) {
  std::lock_guard lock(mutex_);
  auto& items = memories_[std::string(room_id)].items;
  auto it = std::find_if(items.begin(), items.end(),
                         [&](const Value& v) { return *v.find("id") == *item.find("id"); });
  if (it != items.end()) {
    *it = std::move(item);
  } else {
    items.push_back(std::move(item));
  }
}

void AgentService::set_memory_context(std::string_view room_id, std::string context) {
  std::lock_guard lock(mutex_);
  memories_[std::string(room_id)].context = std::move(context);
}

// nullopt means that the user has not set the switch in this room. room_settings_answer reports
// that same case as enabled.
std::optional<bool> AgentService::room_agent_enabled(std::string_view room_id,
                                                     std::string_view user_id) const {
  std::lock_guard lock(mutex_);
  auto it = room_switches_.find({std::string(room_id), std::string(user_id)});
  if (it == room_switches_.end()) return std::nullopt;
  return it->second;
}

// With a room, only the choice made for that room is looked up; there is no fallback to the user's
// general choice. effort_answer is where the two are combined.
std::optional<std::string> AgentService::chosen_effort(std::string_view bot_id,
                                                       std::optional<std::string_view> room_id,
                                                       std::string_view user_id) const {
  std::lock_guard lock(mutex_);
  auto bot = choices_.find(std::string(bot_id));
  if (bot == choices_.end()) return std::nullopt;
  if (room_id) {
    auto it = bot->second.room_effort.find({std::string(*room_id), std::string(user_id)});
    if (it == bot->second.room_effort.end()) return std::nullopt;
    return it->second;
  }
  auto it = bot->second.user_effort.find(std::string(user_id));
  if (it == bot->second.user_effort.end()) return std::nullopt;
  return it->second;
}

// Stored under platform and bot id, the two path segments that the connect route looks up. The
// route later sets "connected" on this stored record.
void AgentService::add_connectable_bot(std::string platform, std::string bot_id, Value bot,
                                       std::string bot_user_id) {
  std::lock_guard lock(mutex_);
  connectable_bots_[{std::move(platform), std::move(bot_id)}] = {std::move(bot),
                                                                 std::move(bot_user_id)};
}

// Stands for the approval between starting a session and polling it: it fills in the account, and
// the next poll turns that into a binding. An unknown session id is ignored.
void AgentService::approve_dingtalk_session(std::string_view session_id, std::string display_name,
                                            std::string tenant_id, std::string dingtalk_user_id) {
  std::lock_guard lock(mutex_);
  auto it = dingtalk_sessions_.find(std::string(session_id));
  if (it == dingtalk_sessions_.end()) return;
  it->second.account = Value::object({{"tenantId", std::move(tenant_id)},
                                      {"userId", std::move(dingtalk_user_id)},
                                      {"displayName", std::move(display_name)}});
}

std::optional<std::string> AgentService::last_dingtalk_session() const {
  std::lock_guard lock(mutex_);
  if (dingtalk_session_order_.empty()) return std::nullopt;
  return dingtalk_session_order_.back();
}

// Before a poll has completed a binding, "binding" is null. The stored value is the account object
// built by approve_dingtalk_session, so displayName and tenantId are there to dereference. The
// sync and policy parts are constants.
AgentService::Answer AgentService::dingtalk_status_locked(const std::string& user_id) const {
  Value binding;
  if (auto it = dingtalk_bindings_.find(user_id); it != dingtalk_bindings_.end()) {
    binding = Value::object({{"status", "active"},
                             {"displayName", *it->second.find("displayName")},
                             {"tenantId", *it->second.find("tenantId")},
                             {"lastError", Value()}});
  }
  return Answer{
      200, Value::object(
               {{"binding", std::move(binding)},
                {"sync",
                 Value::object({{"conversations", 0}, {"messages", 0}, {"lastSyncedAt", Value()}})},
                {"policy", Value::object({{"initialActiveConversations", 20},
                                          {"historyHours", 72},
                                          {"encrypted", false},
                                          {"futureGroups", "ask"}})}})};
}

// Serves dingtalk/status, dingtalk/bindings and dingtalk/bindings/poll. Binding takes three steps:
// a POST to bindings opens a session, approve_dingtalk_session gives it an account, and a POST to
// poll copies the account into dingtalk_bindings_.
AgentService::Answer AgentService::dingtalk_locked(const Request& request) {
  const auto& rest = request.rest;
  if (auto q = read_query(request.query, {}, {}); !q) return q.error();
  if (rest[1] == "status") {
    if (request.method != "GET") return refuse(405, "M_UNRECOGNIZED", "method");
    return dingtalk_status_locked(request.user_id);
  }
  if (rest.size() == 2 && request.method == "DELETE") {
    if (!request.body.empty()) return refuse(400, "M_BAD_JSON", "a deletion has no body");
    // erase returns the number of entries removed, so 0 means that the caller had no binding.
    if (dingtalk_bindings_.erase(request.user_id) == 0) {
      return refuse(404, "M_NOT_FOUND", "no DingTalk binding");
    }
    return Answer{200, Value::empty_object()};
  }
  if (request.method != "POST") return refuse(405, "M_UNRECOGNIZED", "method");
  if (rest.size() == 2) {
    auto body = read_body(request, {});
    if (!body) return body.error();
    // The number comes from the order list, which grows by one per session: the first is "dts-1",
    // the next "dts-2". Removing entries from that list would make ids repeat.
    std::string id = "dts-" + std::to_string(dingtalk_session_order_.size() + 1);
    dingtalk_sessions_[id] = DingtalkSession{.user_id = request.user_id, .account = std::nullopt};
    dingtalk_session_order_.push_back(id);
    return Answer{200, Value::object({{"session_id", id},
                                      {"user_code", "WDJB-MJHT"},
                                      {"verification_uri", "https://login.dingtalk.invalid/device"},
                                      {"expires_in", 600},
                                      {"interval", 5}})};
  }
  // Two-segment paths have been answered above, so what is left is the poll.
  auto body = read_body(request, {{"session_id", Type::String}});
  if (!body) return body.error();
  auto it = dingtalk_sessions_.find(*text_of(*body, "session_id"));
  // A session opened by another user gets the same answer as an unknown one, so the reply does not
  // reveal that it exists.
  if (it == dingtalk_sessions_.end() || it->second.user_id != request.user_id) {
    return refuse(404, "M_NOT_FOUND", "unknown binding session");
  }
  // Waiting is not an error: the client gets 200 with "pending" and may poll again.
  if (!it->second.account) {
    return Answer{200, Value::object({{"status", "pending"}, {"account", Value()}})};
  }
  dingtalk_bindings_[request.user_id] = *it->second.account;
  return Answer{200, Value::object({{"status", "active"}, {"account", *it->second.account}})};
}

// The record must contain "id" and "userId", which workspace_locked dereferences. A set
// ensure_error makes the ensure route report this assistant as failed with that text.
void AgentService::add_workspace_assistant(std::string workspace_id, Value assistant,
                                           std::optional<std::string> ensure_error) {
  std::lock_guard lock(mutex_);
  assistants_[std::move(workspace_id)].push_back({std::move(assistant), std::move(ensure_error)});
}

// The value is sent back unchanged by members/provision; a workspace without one gets 404.
void AgentService::set_member_provision(std::string workspace_id, Value answer) {
  std::lock_guard lock(mutex_);
  provisions_[std::move(workspace_id)] = std::move(answer);
}

// Lists the senders invited through workspace-assistant/invite, in order of invitation, and is
// empty for a room without any.
std::vector<std::string> AgentService::invited_assistants(std::string_view room_id) const {
  std::lock_guard lock(mutex_);
  auto it = invited_.find(std::string(room_id));
  return it == invited_.end() ? std::vector<std::string>{} : it->second;
}

// Serves the assistant invitation, the assistant list, the ensure call and member provisioning.
// Task paths also begin with "workspaces", but handle_locked has sent those elsewhere already.
AgentService::Answer AgentService::workspace_locked(const Request& request,
                                                    const JoinedFn& joined) {
  const auto& rest = request.rest;
  if (auto q = read_query(request.query, {}, {}); !q) return q.error();
  if (rest.front() == "workspace-assistant") {
    if (request.method != "POST") return refuse(405, "M_UNRECOGNIZED", "method");
    auto body = read_body(
        request,
        {{"room_id", Type::String}, {"workspace_id", Type::String}, {"sender", Type::String}});
    if (!body) return body.error();
    std::string room = *text_of(*body, "room_id");
    std::string sender = *text_of(*body, "sender");
    // Membership is tested before the workspace is looked up, so a non-member gets 403 whether or
    // not the assistant exists.
    if (!joined(room)) return refuse(403, "M_FORBIDDEN", "not a member of the room");
    auto it = assistants_.find(*text_of(*body, "workspace_id"));
    // The sender has to be the userId of an assistant in the named workspace; belonging to another
    // workspace is not enough.
    bool known = it != assistants_.end() &&
                 std::any_of(it->second.begin(), it->second.end(), [&](const Assistant& a) {
                   return *a.record.find("userId") == Value(sender);
                 });
    if (!known) return refuse(404, "M_NOT_FOUND", "not an assistant of the workspace");
    auto& invited = invited_[room];
    // A repeated invitation adds nothing and is answered with "already_joined", so invited_ holds
    // a sender once per room.
    if (std::find(invited.begin(), invited.end(), sender) != invited.end()) {
      return Answer{200, Value::object({{"status", "already_joined"}})};
    }
    invited.push_back(sender);
    return Answer{200, Value::object({{"status", "invited"}})};
  }
  const std::string& workspace = rest[1];
  // The length separates workspaces/{id}/assistants, with three segments, from
  // workspaces/{id}/assistants/ensure, with four.
  if (rest.size() == 3 && rest[2] == "assistants") {
    if (request.method != "GET") return refuse(405, "M_UNRECOGNIZED", "method");
    auto it = assistants_.find(workspace);
    if (it == assistants_.end()) return refuse(404, "M_NOT_FOUND", "unknown workspace");
    Value list = Value::array({});
    for (const auto& a : it->second) list.push_back(a.record);
    return Answer{200, Value::object({{"assistants", std::move(list)}})};
  }
  if (request.method != "POST") return refuse(405, "M_UNRECOGNIZED", "method");
  if (rest[2] == "members") {
    if (auto body = read_body(request, {}); !body) return body.error();
    auto it = provisions_.find(workspace);
    if (it == provisions_.end()) return refuse(404, "M_NOT_FOUND", "unknown workspace");
    return Answer{200, it->second};
  }
  // bot_ids is optional, but read_body wants an exact set of members. The body is therefore parsed
  // once to see whether the member is present, and the expected set is built from that. ids points
  // into parsed, which has to live until the loop below is done.
  auto parsed = base::json::parse(request.body);
  const Value* ids = parsed && parsed->is_object() ? parsed->find("bot_ids") : nullptr;
  std::map<std::string, Type> members;
  if (ids) members.emplace("bot_ids", Type::Array);
  // Checks the same text again, now including that bot_ids is an array. The loop relies on this
  // when it dereferences ids->as_array().
  auto body = read_body(request, members);
  if (!body) return body.error();
  auto it = assistants_.find(workspace);
  if (it == assistants_.end()) return refuse(404, "M_NOT_FOUND", "unknown workspace");
  Value out = Value::array({});
  for (const auto& a : it->second) {
    // Without bot_ids each assistant of the workspace is reported. With it, only the listed ones
    // are, so an empty array gives an empty list, and ids the workspace lacks are passed over
    // silently.
    if (ids && std::none_of(ids->as_array()->begin(), ids->as_array()->end(),
                            [&](const Value& id) { return id == *a.record.find("id"); })) {
      continue;
    }
    Value entry = Value::object({{"id", *a.record.find("id")},
                                 {"user_id", *a.record.find("userId")},
                                 {"status", a.ensure_error ? "failed" : "ready"}});
    // A failed assistant does not fail the request: the answer stays 200 and the error sits in
    // that assistant's entry.
    if (a.ensure_error) entry.set("error", *a.ensure_error);
    out.push_back(std::move(entry));
  }
  return Answer{200, Value::object({{"assistants", std::move(out)}})};
}

// Appends without looking for an existing slug. Listings follow the order of insertion, and a
// detail request finds the first task with the slug.
void AgentService::put_task(std::string workspace_id, Value summary, Value docs) {
  std::lock_guard lock(mutex_);
  tasks_[std::move(workspace_id)].push_back({std::move(summary), std::move(docs)});
}

void AgentService::set_task_stats(std::string workspace_id, Value stats) {
  std::lock_guard lock(mutex_);
  task_stats_[std::move(workspace_id)] = std::move(stats);
}

// Serves three read-only paths: tasks with three segments, and tasks/detail and tasks/stats with
// four. Stats has a plain query and uses read_query; the other two share the loop below because a
// status may be repeated.
AgentService::Answer AgentService::tasks_locked(const Request& request, const JoinedFn& joined) {
  if (request.method != "GET") return refuse(405, "M_UNRECOGNIZED", "method");
  if (request.rest.size() == 4 && request.rest[3] == "stats") {
    auto q = read_query(request.query, {},
                        {"room_id", "source_type", "source_id", "tunnel_id", "conversationId",
                         "source", "executionEnvironmentId"});
    if (!q) return q.error();
    // room_id may be left out, but once given it must name a room the caller has joined.
    if (auto room = q->find("room_id"); room != q->end() && !joined(room->second)) {
      return refuse(403, "M_FORBIDDEN", "not a member of the room");
    }
    auto it = task_stats_.find(request.rest[1]);
    if (it == task_stats_.end()) return refuse(404, "M_NOT_FOUND", "unknown workspace");
    return Answer{200, it->second};
  }
  // Stats has returned above, so four segments now mean tasks/detail.
  bool detail = request.rest.size() == 4;
  static const std::set<std::string> kPlace{
      "room_id",   "conversationId", "source_type",           "source_id",
      "tunnel_id", "source",         "executionEnvironmentId"};
  static const std::set<std::string> kFilters{"query",         "created_after",  "created_before",
                                              "updated_after", "updated_before", "limit",
                                              "cursor"};
  std::vector<std::string> statuses;
  Query q;
  for (const auto& [key, value] : request.query) {
    if (value.empty()) return refuse(400, "M_INVALID_PARAM", "empty query parameter " + key);
    // The place parameters are accepted by both forms, slug just by the detail form, and status
    // with the filters just by the list.
    bool known = kPlace.contains(key) ||
                 (detail ? key == "slug" : key == "status" || kFilters.contains(key));
    if (!known) return refuse(400, "M_INVALID_PARAM", "unknown query parameter " + key);
    // Repeats are gathered instead of refused: status=open&status=done asks for tasks in either
    // state.
    if (key == "status") {
      statuses.push_back(value);
    } else if (!q.emplace(key, value).second) {
      return refuse(400, "M_INVALID_PARAM", "repeated query parameter " + key);
    }
  }
  if (auto room = q.find("room_id"); room != q.end() && !joined(room->second)) {
    return refuse(403, "M_FORBIDDEN", "not a member of the room");
  }
  auto workspace = tasks_.find(request.rest[1]);
  if (workspace == tasks_.end()) return refuse(404, "M_NOT_FOUND", "unknown workspace");
  const auto& tasks = workspace->second;
  if (detail) {
    auto slug = q.find("slug");
    if (slug == q.end()) return refuse(400, "M_MISSING_PARAM", "missing query parameter slug");
    for (const auto& t : tasks) {
      // The summary must have a "slug" member, since it is dereferenced.
      if (*t.summary.find("slug") == Value(slug->second)) {
        return Answer{200, Value::object({{"task", t.summary}, {"docs", t.docs}})};
      }
    }
    return refuse(404, "M_NOT_FOUND", "unknown task");
  }
  std::size_t limit = 50, start = 0;
  if (auto it = q.find("limit"); it != q.end()) {
    // Digits only and at most six of them, so std::stoul can neither fail nor overflow and start +
    // limit stays small.
    if (it->second.find_first_not_of("0123456789") != std::string::npos || it->second.size() > 6) {
      return refuse(400, "M_INVALID_PARAM", "limit must be a number");
    }
    limit = std::stoul(it->second);
  }
  if (auto it = q.find("cursor"); it != q.end()) {
    // A cursor is the letter c and one to six digits, hence a length of 2 to 7. It is the form
    // that nextCursor is given below.
    if (!it->second.starts_with("c") || it->second.size() < 2 || it->second.size() > 7 ||
        it->second.find_first_not_of("0123456789", 1) != std::string::npos) {
      return refuse(400, "M_INVALID_PARAM", "unknown cursor");
    }
    start = std::stoul(it->second.substr(1));
  }
  std::vector<const Value*> matching;
  for (const auto& t : tasks) {
    const Value* status = t.summary.find("status");
    // A task without a status text is compared as an empty text. Empty parameter values were
    // refused earlier, so such a task drops out as soon as a status filter is given.
    if (!statuses.empty() &&
        std::find(statuses.begin(), statuses.end(),
                  status && status->as_string() ? *status->as_string() : "") == statuses.end()) {
      continue;
    }
    if (auto it = q.find("query"); it != q.end()) {
      const Value* title = t.summary.find("title");
      // The query is a plain, case-sensitive part of the title; a task without a title text does
      // not match.
      if (!title || !title->as_string() ||
          title->as_string()->find(it->second) == std::string::npos) {
        continue;
      }
    }
    // Pointers into tasks_ spare copying the summaries. They hold because mutex_ is kept and
    // nothing here changes the list.
    matching.push_back(&t.summary);
  }
  Value page = Value::array({});
  // With 120 matches, limit 50 and cursor c50, start is 50 and items 50 to 99 are sent. 100 is
  // below 120, so nextCursor is c100. That page sends the last 20, and 150 is not below 120, so it
  // has no nextCursor. A start past the end gives an empty page.
  for (std::size_t i = start; i < matching.size() && i < start + limit; ++i) {
    page.push_back(*matching[i]);
  }
  bool more = start + limit < matching.size();
  Value out = Value::object({{"tasks", std::move(page)}, {"hasMore", more}});
  if (more) out.set("nextCursor", "c" + std::to_string(start + limit));
  return Answer{200, std::move(out)};
}

void AgentService::set_wexel_task_page(std::string workspace_id, Value page) {
  std::lock_guard lock(mutex_);
  wexel_task_pages_[std::move(workspace_id)] = std::move(page);
}

// Keyed by workspace and task reference, the second and fourth path segments of the comments
// request.
void AgentService::set_wexel_task_comments(std::string workspace_id, std::string task_ref,
                                           Value page) {
  std::lock_guard lock(mutex_);
  wexel_task_comments_[{std::move(workspace_id), std::move(task_ref)}] = std::move(page);
}

// Serves task-items and, with five segments, task-items/{ref}/comments. The stored page is
// returned as it was set: paging and filter parameters are checked for their names but do not
// select from it.
AgentService::Answer AgentService::task_items_locked(const Request& request,
                                                     const JoinedFn& joined) {
  if (request.method != "GET") return refuse(405, "M_UNRECOGNIZED", "method");
  bool comments = request.rest.size() == 5;
  std::set<std::string> optional{"room_id",   "source_type", "source_id",
                                 "tunnel_id", "page",        "pageSize"};
  // keyword and phase belong to the item list; a comments request that sends them is refused as
  // having an unknown parameter.
  if (!comments) {
    optional.insert("keyword");
    optional.insert("phase");
  }
  auto q = read_query(request.query, {}, optional);
  if (!q) return q.error();
  if (auto room = q->find("room_id"); room != q->end() && !joined(room->second)) {
    return refuse(403, "M_FORBIDDEN", "not a member of the room");
  }
  const std::string& workspace = request.rest[1];
  if (comments) {
    auto it = wexel_task_comments_.find({workspace, request.rest[3]});
    if (it == wexel_task_comments_.end()) return refuse(404, "M_NOT_FOUND", "unknown task");
    return Answer{200, it->second};
  }
  auto it = wexel_task_pages_.find(workspace);
  if (it == wexel_task_pages_.end()) return refuse(404, "M_NOT_FOUND", "unknown workspace");
  return Answer{200, it->second};
}

// Each location needs a "conversationId". Several may share one, and a lookup returns them
// together.
void AgentService::put_conversation_location(Value location) {
  std::lock_guard lock(mutex_);
  conversation_locations_.push_back(std::move(location));
}

// The service is stored in the full form used in the URL, with "-bridge" at its end, because
// detail looks it up by that name. The middle part of the key keeps a diff and a reasoning detail
// with the same path apart.
void AgentService::put_diff(std::string service, std::string path, Value document) {
  std::lock_guard lock(mutex_);
  details_[{std::move(service), "diff", std::move(path)}] = std::move(document);
}

void AgentService::put_reasoning(std::string service, std::string path, Value detail) {
  std::lock_guard lock(mutex_);
  details_[{std::move(service), "reasoning", std::move(path)}] = std::move(detail);
}

// nullopt says that the service is not one of ours, which the route answers as an unrecognised
// request. A known service with an unknown path gets an Answer of 404 M_NOT_FOUND instead.
std::optional<AgentService::Answer> AgentService::detail(
    std::string_view service, std::string_view kind,
    const std::multimap<std::string, std::string>& query) const {
  std::lock_guard lock(mutex_);
  constexpr std::string_view kSuffix = "-bridge";
  // For a provider "x" the service is "x-bridge". The suffix test comes first, so the subtraction
  // of the lengths cannot go below zero.
  if (!service.ends_with(kSuffix) ||
      !providers_.contains(std::string(service.substr(0, service.size() - kSuffix.size())))) {
    return std::nullopt;
  }
  auto q = read_query(query, {"path"}, {});
  if (!q) return q.error();
  auto it = details_.find({std::string(service), std::string(kind), q->at("path")});
  if (it == details_.end()) return refuse(404, "M_NOT_FOUND", "no such detail");
  return Answer{200, it->second};
}

// The entry point that takes the lock. joined is called while mutex_ is held, so the callback must
// not call the service's public methods, which lock it again.
AgentService::Answer AgentService::handle(const Request& request, const JoinedFn& joined) {
  std::lock_guard lock(mutex_);
  return handle_locked(request, joined);
}

AgentService::Answer AgentService::memory_answer(const std::string& room_id) {
  // operator[] creates an empty memory for a room seen for the first time, so such a room is
  // answered with an empty list and not with 404.
  Memory& memory = memories_[room_id];
  Value items = Value::array({});
  for (const auto& item : memory.items) items.push_back(item);
  return Answer{200, Value::object({{"roomId", room_id},
                                    {"version", static_cast<std::int64_t>(memory.version)},
                                    {"generatedAt", static_cast<std::int64_t>(1'767'000'000'000)},
                                    {"memoryEnabled", true},
                                    {"context", memory.context},
                                    {"items", std::move(items)}})};
}

AgentService::Answer AgentService::room_settings_answer(const std::string& room_id,
                                                        const std::string& user_id) const {
  auto it = room_switches_.find({room_id, user_id});
  // Agents are on in a room until the user turns them off there.
  bool enabled = it == room_switches_.end() || it->second;
  return Answer{200,
                Value::object({{"roomId", room_id}, {"userId", user_id}, {"enabled", enabled}})};
}

// Reports the user's choice, the room's choice and the one that counts. If the user chose "high"
// and the room has "low", a request with the room gives "low" from "room"; without room_id it
// gives "high" from "user". With neither it is "medium" from "agent-default".
AgentService::Answer AgentService::effort_answer(const std::string& bot_id,
                                                 const std::optional<std::string>& room_id,
                                                 const std::string& user_id) const {
  std::optional<std::string> user, room;
  if (auto c = choices_.find(bot_id); c != choices_.end()) {
    if (auto it = c->second.user_effort.find(user_id); it != c->second.user_effort.end()) {
      user = it->second;
    }
    if (room_id) {
      if (auto it = c->second.room_effort.find({*room_id, user_id});
          it != c->second.room_effort.end()) {
        room = it->second;
      }
    }
  }
  Value effective = room   ? Value::object({{"effort", *room}, {"source", "room"}})
                    : user ? Value::object({{"effort", *user}, {"source", "user"}})
                           : Value::object({{"effort", "medium"}, {"source", "agent-default"}});
  return Answer{
      200, Value::object(
               {{"botId", bot_id},
                {"user", Value::object({{"effort", or_null(user)}})},
                {"room", room_id ? Value::object({{"roomId", *room_id}, {"effort", or_null(room)}})
                                 : Value()},
                {"effective", std::move(effective)}})};
}

// The same order of room, user and default as for effort. bots_.at throws for an unknown id, so
// callers must have run known_bot first; models_answer needs the same.
AgentService::Answer AgentService::model_answer(const std::string& bot_id,
                                                const std::optional<std::string>& room_id,
                                                const std::string& user_id) const {
  const Bot& bot = bots_.at(bot_id);
  Choice user, room;
  if (auto c = choices_.find(bot_id); c != choices_.end()) {
    if (auto it = c->second.user_model.find(user_id); it != c->second.user_model.end()) {
      user = it->second;
    }
    if (room_id) {
      if (auto it = c->second.room_model.find({*room_id, user_id});
          it != c->second.room_model.end()) {
        room = it->second;
      }
    }
  }
  Value effective;
  // The test is on the model alone: a choice with just a runtime does not become the effective
  // one.
  if (room.model) {
    effective = Value::object(
        {{"model", *room.model}, {"runtimeType", or_null(room.runtime_type)}, {"source", "room"}});
  } else if (user.model) {
    effective = Value::object(
        {{"model", *user.model}, {"runtimeType", or_null(user.runtime_type)}, {"source", "user"}});
  } else {
    std::optional<std::string> model, runtime;
    // The first model in the bot's list is its default, so the order of that list matters. A bot
    // without models reports null for both values.
    if (!bot.models.empty()) {
      model = bot.models.front().id;
      runtime = bot.models.front().runtime_type;
    }
    effective = Value::object(
        {{"model", or_null(model)}, {"runtimeType", or_null(runtime)}, {"source", "bot-default"}});
  }
  return Answer{
      200, Value::object(
               {{"bot_id", bot_id},
                {"agent_type", bot.agent_type},
                {"user", Value::object({{"model", or_null(user.model)},
                                        {"runtimeType", or_null(user.runtime_type)}})},
                {"room", room_id ? Value::object({{"room_id", *room_id},
                                                  {"model", or_null(room.model)},
                                                  {"runtime_type", or_null(room.runtime_type)}})
                                 : Value()},
                {"effective", std::move(effective)},
                {"fixed_runtime_type", Value()},
                {"scope_support", Value::object({{"user", true}, {"room", bot.room_scope}})}})};
}

AgentService::Answer AgentService::models_answer(const std::string& bot_id) const {
  const Bot& bot = bots_.at(bot_id);
  Value models = Value::array({});
  Value options = Value::array({});
  for (const auto& m : bot.models) {
    models.push_back(m.id);
    options.push_back(Value::object({{"id", m.id}, {"runtimeType", or_null(m.runtime_type)}}));
  }
  Value out = Value::object({{"bot_id", bot_id}, {"models", std::move(models)}});
  // The ids are always sent; the list that pairs them with runtimes is added only for bots marked
  // with model_options.
  if (bot.model_options) out.set("model_options", std::move(options));
  return Answer{200, std::move(out)};
}

// Picks a branch by the first segment and the number of segments, with narrower paths tested
// before wider ones. It trusts the pattern in add_agent_routes for the shape of the path: rest is
// not empty, and the indexes used in a branch exist for the paths that reach it.
AgentService::Answer AgentService::handle_locked(const Request& request, const JoinedFn& joined) {
  const auto& rest = request.rest;
  const std::string& method = request.method;
  // Returns the refusal, or nullopt when the caller may go on, which allows the short "if (auto no
  // = ...) return *no" form. known_bot works the same way.
  auto joined_room = [&](const std::string& room) -> std::optional<Answer> {
    if (!joined(room)) return refuse(403, "M_FORBIDDEN", "not a member of the room");
    return std::nullopt;
  };
  auto known_bot = [&](const std::string& bot) -> std::optional<Answer> {
    if (!bots_.contains(bot)) return refuse(404, "M_NOT_FOUND", "unknown bot");
    return std::nullopt;
  };

  if (rest.front() == "dingtalk") return dingtalk_locked(request);
  if (rest.front() == "conversation-locations") {
    if (method != "POST") return refuse(405, "M_UNRECOGNIZED", "method");
    if (auto q = read_query(request.query, {}, {}); !q) return q.error();
    auto body = read_body(request, {{"conversation_ids", Type::Array}});
    if (!body) return body.error();
    const auto& ids = *body->find("conversation_ids")->as_array();
    // The bounds are inclusive: 1 and 100 ids pass, 0 and 101 do not.
    if (ids.empty() || ids.size() > 100) {
      return refuse(400, "M_BAD_JSON", "between 1 and 100 conversation ids");
    }
    Value links = Value::array({});
    for (const auto& id : ids) {
      if (!id.is_string()) return refuse(400, "M_BAD_JSON", "conversation ids are texts");
      // Links follow the order of the ids asked for. An id without a location adds nothing, and
      // one with two locations adds both.
      for (const auto& location : conversation_locations_) {
        if (*location.find("conversationId") == id) links.push_back(location);
      }
    }
    return Answer{200, Value::object({{"links", std::move(links)}})};
  }
  // Must stand before the general "workspaces" test below, which would otherwise take the task
  // paths as well.
  if (rest.front() == "workspaces" && rest.size() >= 3 && rest[2] == "task-items") {
    return task_items_locked(request, joined);
  }
  if (rest.front() == "workspaces" && rest.size() >= 3 && rest[2] == "tasks") {
    return tasks_locked(request, joined);
  }
  if (rest.front() == "workspaces" || rest.front() == "workspace-assistant") {
    return workspace_locked(request, joined);
  }
  // The workspaces branches have returned by now, so workspaces/bots/tasks/detail, which also has
  // four segments with "bots" second, cannot land here.
  if (rest.size() == 4 && rest[1] == "bots") {
    if (method != "POST") return refuse(405, "M_UNRECOGNIZED", "method");
    if (auto q = read_query(request.query, {}, {}); !q) return q.error();
    // The connection carries nothing: no body, or an empty JSON object.
    if (!request.body.empty() && !read_body(request, {})) {
      return refuse(400, "M_BAD_JSON", "a connection has no body");
    }
    auto it = connectable_bots_.find({rest[0], rest[2]});
    if (it == connectable_bots_.end()) return refuse(404, "M_NOT_FOUND", "unknown bot");
    // Changes the stored record, so connecting a second time succeeds with the same answer.
    it->second.first.set("connected", true);
    return Answer{200,
                  Value::object({{"bot", it->second.first}, {"botUserId", it->second.second}})};
  }

  if (rest.front() == "room-memory") {
    // room-memory/items/{id} has three segments and is for deletion; room-memory alone is for
    // reading.
    bool item = rest.size() == 3;
    if (method != (item ? "DELETE" : "GET")) return refuse(405, "M_UNRECOGNIZED", "method");
    auto q = read_query(request.query, {"room_id"}, {});
    if (!q) return q.error();
    const std::string& room = q->at("room_id");
    if (auto no = joined_room(room)) return *no;
    if (item) {
      auto& items = memories_[room].items;
      auto it = std::find_if(items.begin(), items.end(),
                             [&](const Value& v) { return *v.find("id") == Value(rest[2]); });
      if (it == items.end()) return refuse(404, "M_NOT_FOUND", "unknown memory item");
      items.erase(it);
      // A deletion raises the version by one, so a client can tell from the answer that the memory
      // has changed. The answer then lists what is left.
      ++memories_[room].version;
    }
    return memory_answer(room);
  }

  if (rest.front() == "room-agent-settings") {
    if (method == "GET") {
      auto q = read_query(request.query, {"room_id"}, {});
      if (!q) return q.error();
      if (auto no = joined_room(q->at("room_id"))) return *no;
      return room_settings_answer(q->at("room_id"), request.user_id);
    }
    if (method != "PUT") return refuse(405, "M_UNRECOGNIZED", "method");
    if (auto q = read_query(request.query, {}, {}); !q) return q.error();
    auto body = read_body(request, {{"enabled", Type::Bool}, {"room_id", Type::String}});
    if (!body) return body.error();
    std::string room = *text_of(*body, "room_id");
    if (auto no = joined_room(room)) return *no;
    // Stored per room and user, so one member's switch does not affect the others.
    room_switches_[{room, request.user_id}] = *body->find("enabled")->as_bool();
    return room_settings_answer(room, request.user_id);
  }

  // What remains is effort-settings, model-settings and models. The first two can be read and
  // written, models only read.
  bool effort = rest.front() == "effort-settings";
  bool model = rest.front() == "model-settings";
  if (method == "GET") {
    std::set<std::string> optional{"room_id"};
    // Effort requests take no workspace_id; it is accepted for the other two.
    if (!effort) optional.insert("workspace_id");
    auto q = read_query(request.query, {"bot_id"}, optional);
    if (!q) return q.error();
    const std::string& bot = q->at("bot_id");
    if (auto no = known_bot(bot)) return *no;
    std::optional<std::string> room;
    if (auto it = q->find("room_id"); it != q->end()) {
      if (auto no = joined_room(it->second)) return *no;
      room = it->second;
    }
    if (effort) return effort_answer(bot, room, request.user_id);
    if (model) return model_answer(bot, room, request.user_id);
    return models_answer(bot);
  }
  if (method != "PUT" || (!effort && !model)) return refuse(405, "M_UNRECOGNIZED", "method");
  if (auto q = read_query(request.query, {}, {}); !q) return q.error();
  // Each of these members has to be present, with null where there is no value. workspace_id is
  // checked for its type but not used further.
  std::map<std::string, Type> members{
      {"bot_id", Type::String}, {"room_id", Type::NullableString}, {"scope", Type::String}};
  if (effort) {
    members.emplace("effort", Type::NullableString);
  } else {
    members.emplace("model", Type::NullableString);
    members.emplace("runtime_type", Type::NullableString);
    members.emplace("workspace_id", Type::NullableString);
  }
  auto body = read_body(request, members);
  if (!body) return body.error();
  std::string bot = *text_of(*body, "bot_id");
  if (auto no = known_bot(bot)) return *no;
  std::string scope = *text_of(*body, "scope");
  if (scope != "user" && scope != "room") return refuse(400, "M_BAD_JSON", "unknown scope");
  auto room = text_of(*body, "room_id");
  // Tested for user scope too, because the answer includes the caller's choice in that room.
  if (room) {
    if (auto no = joined_room(*room)) return *no;
  }
  if (scope == "room" && !room) return refuse(400, "M_BAD_JSON", "room scope without a room");
  BotChoices& choices = choices_[bot];
  if (effort) {
    auto level = text_of(*body, "effort");
    if (level && !kEfforts.contains(*level)) return refuse(400, "M_BAD_JSON", "unknown effort");
    if (scope == "room") {
      if (level) {
        choices.room_effort[{*room, request.user_id}] = *level;
      } else {
        // A null effort removes the choice, so the effective value falls back to the user's choice
        // or the default.
        choices.room_effort.erase({*room, request.user_id});
      }
    } else if (level) {
      choices.user_effort[request.user_id] = *level;
    } else {
      choices.user_effort.erase(request.user_id);
    }
    return effort_answer(bot, room, request.user_id);
  }
  const Bot& info = bots_.at(bot);
  // The bot must be marked as taking room choices; user scope stays open for the others.
  if (scope == "room" && !info.room_scope) {
    return refuse(400, "M_BAD_JSON", "the bot takes no room choice");
  }
  Choice choice{text_of(*body, "model"), text_of(*body, "runtime_type")};
  // An empty model text means the same as null: no choice of model.
  if (choice.model && choice.model->empty()) choice.model.reset();
  if (choice.runtime_type && !kRuntimes.contains(*choice.runtime_type)) {
    return refuse(400, "M_BAD_JSON", "unknown runtime");
  }
  if (choice.model) {
    // Only a model from the bot's own list can be chosen, which also gives its runtime for the
    // checks below.
    auto offered = std::find_if(info.models.begin(), info.models.end(),
                                [&](const Model& m) { return m.id == *choice.model; });
    if (offered == info.models.end()) return refuse(400, "M_BAD_JSON", "model not offered");
    // A conflict needs both sides to name a runtime. A model listed without one accepts either
    // known runtime.
    if (choice.runtime_type && offered->runtime_type &&
        *choice.runtime_type != *offered->runtime_type) {
      return refuse(400, "M_BAD_JSON", "runtime does not match the model");
    }
    // Completes the choice from the list: a model listed for "codex" and sent with a null
    // runtime_type is stored with "codex".
    if (!choice.runtime_type) choice.runtime_type = offered->runtime_type;
  }
  if (scope == "room") {
    // A null model is stored as an empty Choice rather than erased; model_answer treats the two
    // alike and falls back.
    choices.room_model[{*room, request.user_id}] = choice;
  } else {
    choices.user_model[request.user_id] = choice;
  }
  return model_answer(bot, room, request.user_id);
}

namespace hs {

void add_agent_routes(Front& front, Core& core, AgentService& service) {
  // Just two groups capture, the provider and the rest of the path; the inner ones are written
  // (?:...) so that args[1] stays the whole rest. A new path needs an entry here as well as a
  // branch in handle_locked.
  const std::string pattern =
      "/([^/]+)/(room-memory|room-memory/items/[^/]+|room-agent-settings|effort-settings|"
      "model-settings|models|(?:wexel|tovra)/bots/[^/]+/connect|dingtalk/status|"
      "dingtalk/bindings|dingtalk/bindings/poll|workspaces/[^/]+/assistants|"
      "workspaces/[^/]+/assistants/ensure|workspaces/[^/]+/members/provision|"
      "workspace-assistant/invite|workspaces/[^/]+/tasks|workspaces/[^/]+/tasks/detail|"
      "workspaces/[^/]+/tasks/stats|"
      "conversation-locations|workspaces/[^/]+/task-items|workspaces/[^/]+/task-items/[^/]+/"
      "comments)";
  // The pattern is registered for four methods, so a known path with the wrong one of them reaches
  // the service and gets its 405.
  for (const char* method : {"GET", "PUT", "POST", "DELETE"}) {
    front.route(method, pattern,
                [&core, &service, method](const httplib::Request& req, httplib::Response& res,
                                          const Args& args) {
                  // Done before authentication, so an unknown provider looks like a path that does
                  // not exist, token or not.
                  if (!service.knows_provider(args[0])) {
                    reply_error(res, err(404, "M_UNRECOGNIZED", "Unrecognized request"));
                    return;
                  }
                  AgentService::Request request{
                      .method = method,
                      .provider = args[0],
                      .rest = {},
                      .query = {},
                      .content_type = req.get_header_value("Content-Type"),
                      .body = req.body,
                      .user_id = {}};
                  std::string_view path = args[1];
                  // Cuts at the slashes: "room-memory/items/m1" becomes three segments. For the
                  // last one end is the path's size, so start moves past it and the loop stops.
                  for (std::size_t start = 0; start <= path.size();) {
                    auto end = path.find('/', start);
                    if (end == std::string_view::npos) end = path.size();
                    request.rest.emplace_back(path.substr(start, end - start));
                    start = end + 1;
                  }
                  // A multimap keeps repeated parameters, which read_query must see in order to
                  // refuse them and the task list needs for status.
                  for (const auto& [k, v] : req.params) request.query.emplace(k, v);
                  AgentService::Answer answer;
                  {
                    // Held until handle returns, because the callback reads the core's rooms. It
                    // captures request by reference, so user_id has to be set before the call.
                    std::lock_guard lock(core.mutex());
                    auto caller = core.authenticate_locked(access_token_of(req));
                    if (!caller) {
                      reply_error(res, caller.error());
                      return;
                    }
                    request.user_id = caller->user_id;
                    answer = service.handle(request, [&](const std::string& room) {
                      auto it = core.state().rooms.find(room);
                      return it != core.state().rooms.end() &&
                             it->second.membership(request.user_id) == "join";
                    });
                  }
                  // The answer is an owned value by now, so it is written out after both locks are
                  // released.
                  reply(res, answer.status, answer.body);
                });
  }
}

// Serves diff and reasoning details. Their first segment is a service name such as "x-bridge" and
// not a bare provider, so the check is left to detail instead of knows_provider.
void add_bridge_detail_routes(Front& front, Core& core, AgentService& service) {
  front.route(
      "GET", "/([^/]+)/(diff|reasoning)",
      [&core, &service](const httplib::Request& req, httplib::Response& res, const Args& args) {
        {
          // The lock covers authentication alone. detail reads nothing from the core and takes the
          // service's own lock, so the two are not held together here.
          std::lock_guard lock(core.mutex());
          if (auto caller = core.authenticate_locked(access_token_of(req)); !caller) {
            reply_error(res, caller.error());
            return;
          }
        }
        std::multimap<std::string, std::string> query(req.params.begin(), req.params.end());
        auto answer = service.detail(args[0], args[1], query);
        if (!answer) {
          reply_error(res, err(404, "M_UNRECOGNIZED", "Unrecognized request"));
          return;
        }
        reply(res, answer->status, answer->body);
      });
}

}  // namespace hs
}  // namespace testkit
