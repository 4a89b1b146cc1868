// The bridge service's owned workspaces and client agents, and their routes (see
// testkit/homeserver/workspace_host_service.hpp).

#include <algorithm>
#include <expected>

#include "routes.hpp"
#include "testkit/homeserver/workspace_host_service.hpp"

namespace testkit {
namespace {

using base::json::Value;
using Answer = WorkspaceHostService::Answer;
using Request = WorkspaceHostService::Request;

// The body has the shape of a Matrix error, with errcode for the program and error for the reader.
// Every refusal in the handlers below is built here.
Answer refuse(int status, std::string errcode, std::string text) {
  return Answer{status,
                Value::object({{"errcode", std::move(errcode)}, {"error", std::move(text)}})};
}

// Exactly the allowed keys, each once and not empty, the required ones present.
std::expected<std::map<std::string, std::string>, Answer> read_query(
    const Request& request, const std::set<std::string>& required,
    const std::set<std::string>& optional) {
  // Keys are collected one at a time, so the checks run in order: unknown key, then empty or
  // repeated value, then missing required key. Passing both sets empty means that any parameter at
  // all is refused.
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : request.query) {
    if (!required.contains(key) && !optional.contains(key)) {
      return std::unexpected(refuse(400, "M_INVALID_PARAM", "unknown query parameter " + key));
    }
    // emplace leaves an existing entry alone and returns false in second, which is how a repeated
    // key is noticed.
    if (value.empty() || !out.emplace(key, value).second) {
      return std::unexpected(refuse(400, "M_INVALID_PARAM", "bad query parameter " + key));
    }
  }
  for (const auto& key : required) {
    if (!out.contains(key)) {
      return std::unexpected(refuse(400, "M_MISSING_PARAM", "missing query parameter " + key));
    }
  }
  return out;
}

// A JSON object whose members are the text members `strings` (all required) and the optional
// array members `arrays`, nothing else.
std::expected<Value, Answer> read_body(const Request& request, const std::set<std::string>& strings,
                                       const std::set<std::string>& arrays = {}) {
  // A prefix test, so parameters after the type, such as "; charset=utf-8", are accepted.
  if (!request.content_type.starts_with("application/json")) {
    return std::unexpected(refuse(400, "M_NOT_JSON", "content type must be application/json"));
  }
  auto parsed = base::json::parse(request.body);
  if (!parsed || !parsed->is_object()) {
    return std::unexpected(refuse(400, "M_NOT_JSON", "body must be a JSON object"));
  }
  // A member must match both by name and by type; a listed key with the wrong type is refused like
  // an unknown one. Empty strings pass here, so callers that mind them check for themselves.
  for (const auto& member : *parsed->as_object()) {
    bool ok = (strings.contains(member.key) && member.value.is_string()) ||
              (arrays.contains(member.key) && member.value.is_array());
    if (!ok) return std::unexpected(refuse(400, "M_BAD_JSON", "unexpected member " + member.key));
  }
  // The loop above has already fixed the types, so presence is enough here. After it, each key in
  // strings is known to hold a string, which text() relies on.
  for (const auto& key : strings) {
    if (!parsed->find(key)) return std::unexpected(refuse(400, "M_BAD_JSON", "missing " + key));
  }
  return std::move(*parsed);
}

// A request that carries nothing: no body, or an empty JSON object (what a Matrix client sends
// with a bodiless POST).
std::expected<void, Answer> no_body(const Request& request) {
  // An empty body is accepted whatever the content type says; anything else must pass read_body
  // with no members allowed, so it also needs the JSON content type.
  if (request.body.empty()) return {};
  if (auto body = read_body(request, {}); !body) return std::unexpected(body.error());
  return {};
}

// Dereferences without a check, so the key must be one that read_body was told to require and the
// body must have passed it.
std::string text(const Value& body, std::string_view key) {
  return *body.find(key)->as_string();
}

// A name the service stores: 1 to 128 characters without surrounding blanks.
bool storable_name(const std::string& name) {
  // size() counts bytes, not characters: 4 * 128 = 512 bytes leaves room for 128 characters of
  // four UTF-8 bytes each. Only the space character counts as a blank here.
  return !name.empty() && name.size() <= 4 * 128 && name.front() != ' ' && name.back() != ' ';
}

// Query parameters tolerated on the routes of a single hosted workspace. Their names and form are
// checked, but their values are not used.
const std::set<std::string> kContext{"source_type", "source_id", "tunnel_id"};

}  // namespace

// Changes only what later creations are measured against; workspaces that already exist stay even
// when the new limit is below their number.
void WorkspaceHostService::set_hosted_limit(std::uint64_t limit) {
  std::lock_guard lock(mutex_);
  hosted_limit_ = limit;
}

// Puts a live, private workspace in place without a quota check and without counting a creation.
// An id that is already present is overwritten, which also clears its deletion mark.
void WorkspaceHostService::add_hosted_workspace(std::string id, std::string name) {
  std::lock_guard lock(mutex_);
  hosted_[std::move(id)] = Hosted{std::move(name), "private", std::nullopt};
}

void WorkspaceHostService::set_client_agent_limit(std::uint64_t limit) {
  std::lock_guard lock(mutex_);
  agent_limit_ = limit;
}

void WorkspaceHostService::set_environments(std::string workspace_id,
                                            std::vector<Candidate> candidates,
                                            std::set<std::string> selectors) {
  std::lock_guard lock(mutex_);
  // operator[] creates the entry on first use and otherwise keeps it, so rooms that already made a
  // selection keep it when candidates and selectors are replaced.
  auto& e = environments_[std::move(workspace_id)];
  e.candidates = std::move(candidates);
  e.selectors = std::move(selectors);
}

std::vector<std::string> WorkspaceHostService::hosted_ids() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [id, h] : hosted_) {
    // deleted_at is the only mark of deletion: a deleted workspace stays in the map until it is
    // removed for good, so listings have to filter on it.
    if (!h.deleted_at) out.push_back(id);
  }
  return out;
}

std::vector<std::string> WorkspaceHostService::deleted_ids() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [id, h] : hosted_) {
    if (h.deleted_at) out.push_back(id);
  }
  return out;
}

std::vector<std::string> WorkspaceHostService::preparation_ids() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [id, p] : preparations_) out.push_back(id);
  return out;
}

std::vector<std::string> WorkspaceHostService::tunnel_ids() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [id, a] : agents_) out.push_back(id);
  return out;
}

// Gives nullopt both for a workspace without environments and for a room that has selected
// nothing; callers can't tell the two apart.
std::optional<std::string> WorkspaceHostService::selected_environment(
    const std::string& workspace_id, const std::string& room_id) const {
  std::lock_guard lock(mutex_);
  auto e = environments_.find(workspace_id);
  if (e == environments_.end()) return std::nullopt;
  auto s = e->second.selected.find(room_id);
  if (s == e->second.selected.end()) return std::nullopt;
  return s->second;
}

std::size_t WorkspaceHostService::creations() const {
  std::lock_guard lock(mutex_);
  return creations_;
}

// Counts completions that found their preparation; a request for an unknown id doesn't raise it.
std::size_t WorkspaceHostService::completions() const {
  std::lock_guard lock(mutex_);
  return completions_;
}

Value WorkspaceHostService::hosted_summary(const std::string& id, const Hosted& h) const {
  return Value::object({{"id", id},
                        {"name", h.name},
                        {"source_type", "hosted"},
                        {"visibility", h.visibility},
                        {"upload_max_bytes", static_cast<std::uint64_t>(0)}});
}

// Deleted workspaces are left out, so deleting one frees its quota slot at once. The caller must
// hold mutex_.
std::uint64_t WorkspaceHostService::live_count_locked() const {
  return static_cast<std::uint64_t>(std::count_if(
      hosted_.begin(), hosted_.end(), [](const auto& entry) { return !entry.second.deleted_at; }));
}

// An open preparation takes a slot like a live workspace: with limit 3, two live and one prepared
// give used 3 and remaining 0. Used can exceed the limit, for instance after the limit is lowered,
// and then the unsigned subtraction would wrap, hence the clamp to 0.
Value WorkspaceHostService::quota_locked() const {
  std::uint64_t used = live_count_locked() + preparations_.size();
  return Value::object({{"used", used},
                        {"limit", hosted_limit_},
                        {"remaining", used >= hosted_limit_ ? 0 : hosted_limit_ - used}});
}

// Takes the mutex once for the whole request; the _locked methods expect it held and don't take it
// themselves. rest[0] is the "workspaces" segment, so the deciding segments start at rest[1].
WorkspaceHostService::Answer WorkspaceHostService::handle(const Request& request) {
  std::lock_guard lock(mutex_);
  const auto& rest = request.rest;
  // Tested first so that everything under client-agents goes to the agent handler, even when the
  // third segment happens to read "execution-environment".
  if (rest.size() >= 2 && rest[1] == "client-agents") return agents_locked(request);
  if (rest.size() == 3 && rest[2] == "execution-environment") return environment_locked(request);
  return hosted_locked(request);
}

WorkspaceHostService::Answer WorkspaceHostService::hosted_locked(const Request& request) {
  const auto& rest = request.rest;
  const std::string& method = request.method;
  // Call it only once the workspace is in hosted_, since at() throws otherwise, and after all
  // other changes, since the quota is computed at that moment.
  auto created_answer = [&](const std::string& id) {
    return Answer{200, Value::object({{"workspace", hosted_summary(id, hosted_.at(id))},
                                      {"hosted_quota", quota_locked()}})};
  };
  if (rest.size() == 1) {
    if (method != "POST") return refuse(405, "M_UNRECOGNIZED", "method");
    if (auto q = read_query(request, {}, {}); !q) return q.error();
    auto body = read_body(request, {"name", "image_profile"}, {"repositories"});
    if (!body) return body.error();
    std::string profile = text(*body, "image_profile");
    if (profile != "basic" && profile != "developer") {
      return refuse(400, "M_BAD_JSON", "unknown image profile");
    }
    std::string name = text(*body, "name");
    if (!storable_name(name)) return refuse(400, "M_BAD_JSON", "bad name");
    // Counted after the name and profile checks but before the quota and repository checks, so an
    // attempt refused by either of those still counts.
    ++creations_;
    // The same sum as in quota_locked: with limit 3, two live workspaces and one open preparation,
    // the next creation is refused.
    if (live_count_locked() + preparations_.size() >= hosted_limit_) {
      return refuse(403, "M_LIMIT_EXCEEDED", "hosted workspace quota reached");
    }
    // The presence of the member decides, not its length: without it the workspace exists at once,
    // while even an empty array leads to a preparation that has to be completed.
    const Value* repositories = body->find("repositories");
    if (!repositories) {
      std::string id = "hosted-" + std::to_string(next_id_++);
      hosted_[id] = Hosted{name, "private", std::nullopt};
      return created_answer(id);
    }
    // Built up locally and stored only after the loop, so a bad repository entry refuses the
    // request without leaving a preparation behind or using up an id.
    Preparation prep{name, {}};
    Value listed = Value::array({});
    for (const auto& r : *repositories->as_array()) {
      const Value* url = r.find("url");
      if (!r.is_object() || r.as_object()->size() != 1 || !url || !url->as_string()) {
        return refuse(400, "M_BAD_JSON", "a repository is {\"url\"}");
      }
      prep.urls.push_back(*url->as_string());
      // The directory is what follows the last slash: "team/app" gives "app". Without a slash
      // rfind returns npos, npos + 1 wraps to 0, and the whole text is kept.
      std::string directory = url->as_string()->substr(url->as_string()->rfind('/') + 1);
      listed.push_back(Value::object({{"url", *url->as_string()}, {"directory", directory}}));
    }
    // next_id_ is shared by workspaces, preparations, agents and folders, so numbers don't repeat
    // across kinds and one kind may show gaps.
    std::string id = "prep-" + std::to_string(next_id_++);
    preparations_[id] = std::move(prep);
    return Answer{200, Value::object({{"preparation", Value::object({{"id", id},
                                                                     {"name", name},
                                                                     {"public_key", "ssh-ed25519 AAAA" + id},
                                                                     {"fingerprint", "SHA256:" + id},
                                                                     {"repositories", listed}})},
                                      {"hosted_quota", quota_locked()}})};
  }
  if (rest[1] == "managed") {
    if (method != "GET") return refuse(405, "M_UNRECOGNIZED", "method");
    if (auto q = read_query(request, {}, {}); !q) return q.error();
    Value live = Value::array({}), deleted = Value::array({});
    // One pass sorts each workspace into exactly one of the two lists; only deleted entries carry
    // deleted_at, so the dereference below is covered by the test.
    for (const auto& [id, h] : hosted_) {
      if (!h.deleted_at) {
        live.push_back(hosted_summary(id, h));
      } else {
        deleted.push_back(Value::object({{"id", id},
                                         {"name", h.name},
                                         {"deleted_at", *h.deleted_at},
                                         {"source_type", "hosted"}}));
      }
    }
    return Answer{200, Value::object({{"workspaces", live},
                                      {"deleted_workspaces", deleted},
                                      {"hosted_quota", quota_locked()}})};
  }
  if (rest[1] == "preparations") {
    // The general one-segment route also matches "workspaces/preparations", so the id has to be
    // checked for before rest[2] is read.
    if (rest.size() < 3) return refuse(404, "M_UNRECOGNIZED", "path");
    if (auto q = read_query(request, {}, {}); !q) return q.error();
    if (auto none = no_body(request); !none) return none.error();
    bool complete = rest.size() == 4 && rest[3] == "complete";
    // Just two forms pass: POST with id and "complete", or DELETE with the id alone. Any other mix
    // of length and method gets 405.
    if (complete ? method != "POST" : (rest.size() != 3 || method != "DELETE")) {
      return refuse(405, "M_UNRECOGNIZED", "method");
    }
    auto it = preparations_.find(rest[2]);
    if (it == preparations_.end()) return refuse(404, "M_NOT_FOUND", "unknown preparation");
    // Abandoning a preparation removes it, which gives its quota slot back.
    if (!complete) {
      preparations_.erase(it);
      return Answer{200, Value::empty_object()};
    }
    // No quota check is needed here: the preparation already held a slot, and the workspace takes
    // it over one for one.
    ++completions_;
    std::string id = "hosted-" + std::to_string(next_id_++);
    hosted_[id] = Hosted{it->second.name, "private", std::nullopt};
    // Must come after the name is copied out of the entry and before the answer is built;
    // otherwise the reported quota would count both the preparation and its workspace.
    preparations_.erase(it);
    return created_answer(id);
  }
  auto q = read_query(request, {}, kContext);
  if (!q) return q.error();
  auto it = hosted_.find(rest[1]);
  if (it == hosted_.end()) return refuse(404, "M_NOT_FOUND", "unknown workspace");
  Hosted& h = it->second;
  // An empty tail means the path ends at the workspace id. Longer paths also give an empty tail,
  // which is why they are refused before tail is used.
  const std::string tail = rest.size() == 3 ? rest[2] : "";
  if (rest.size() > 3) return refuse(404, "M_UNRECOGNIZED", "path");
  // Rename and visibility are handled ahead of the no_body check because they are the operations
  // here that carry a body. Both treat a deleted workspace as not found.
  if (tail == "visibility" || (tail.empty() && method == "PATCH")) {
    if (h.deleted_at) return refuse(404, "M_NOT_FOUND", "workspace is deleted");
    if (method != (tail.empty() ? "PATCH" : "PUT")) return refuse(405, "M_UNRECOGNIZED", "method");
    auto body = read_body(request, {tail.empty() ? "name" : "visibility"});
    if (!body) return body.error();
    if (tail.empty()) {
      if (!storable_name(text(*body, "name"))) return refuse(400, "M_BAD_JSON", "bad name");
      h.name = text(*body, "name");
      return Answer{200, Value::object({{"workspace", hosted_summary(it->first, h)}})};
    }
    std::string visibility = text(*body, "visibility");
    if (visibility != "public" && visibility != "private") {
      return refuse(400, "M_BAD_JSON", "unknown visibility");
    }
    h.visibility = visibility;
    return Answer{200, Value::object({{"visibility", visibility}})};
  }
  if (auto none = no_body(request); !none) return none.error();
  // A workspace goes from live to deleted by DELETE, then either back by restore or out of the map
  // by permanent. A second DELETE gets 404, while restore or permanent on a live one gets 409.
  if (tail.empty() && method == "DELETE") {
    if (h.deleted_at) return refuse(404, "M_NOT_FOUND", "workspace is deleted");
    // clock_ is a counter, not wall time: each deletion or agent creation takes the next value, so
    // the stamps give order only.
    h.deleted_at = ++clock_;
    return Answer{204, Value()};
  }
  if (tail == "restore" && method == "POST") {
    if (!h.deleted_at) return refuse(409, "M_CONFLICT", "workspace is not deleted");
    // Clearing the mark is the whole restore; name and visibility were kept in the entry all
    // along.
    h.deleted_at.reset();
    return Answer{200, Value::empty_object()};
  }
  if (tail == "permanent" && method == "DELETE") {
    if (!h.deleted_at) return refuse(409, "M_CONFLICT", "workspace is not deleted");
    hosted_.erase(it);
    return Answer{204, Value()};
  }
  return refuse(405, "M_UNRECOGNIZED", "method");
}

WorkspaceHostService::Answer WorkspaceHostService::agents_locked(const Request& request) {
  const auto& rest = request.rest;
  const std::string& method = request.method;
  // No client agent route takes query parameters, so one check covers them all.
  if (auto q = read_query(request, {}, {}); !q) return q.error();
  if (rest.size() == 2) {
    if (method == "GET") {
      Value list = Value::array({});
      for (const auto& [tunnel, agent] : agents_) {
        Value folders = Value::array({});
        for (const auto& f : agent.folders) {
          folders.push_back(Value::object({{"id", f.id}, {"name", f.name}, {"path", f.path}}));
        }
        list.push_back(Value::object({{"tunnel_id", tunnel},
                                      {"online", false},
                                      {"client_version", "1.0.0"},
                                      {"hostname", " desk "},
                                      {"workspaces", folders},
                                      {"created_at", agent.created_at}}));
      }
      // Agents have a quota of their own, apart from the hosted one, with the same clamp to 0 when
      // the limit lies below the number in use.
      std::uint64_t used = agents_.size();
      return Answer{200, Value::object({{"client_agents", list},
                                        {"client_agent_quota",
                                         Value::object({{"used", used},
                                                        {"limit", agent_limit_},
                                                        {"remaining", used >= agent_limit_
                                                                          ? 0
                                                                          : agent_limit_ - used}})}})};
    }
    if (method != "POST") return refuse(405, "M_UNRECOGNIZED", "method");
    // Stricter than no_body: creating an agent needs a JSON object to be sent, though it may have
    // no members.
    if (auto body = read_body(request, {}); !body) return body.error();
    if (agents_.size() >= agent_limit_) return refuse(403, "M_LIMIT_EXCEEDED", "agent quota");
    // The id contains a colon, which a client may percent-encode in a path; the route handler
    // decodes segments, so the lookup below still matches.
    std::string tunnel = "tn-" + std::to_string(next_id_++) + ":local";
    agents_[tunnel] = Agent{{}, ++clock_};
    return Answer{200, Value::object({{"tunnel_id", tunnel},
                                      {"token", "secret-" + tunnel},
                                      {"workspace", "ws-" + tunnel}})};
  }
  // Every branch for two segments has returned, so rest[2] exists from here on.
  auto agent = agents_.find(rest[2]);
  if (agent == agents_.end()) return refuse(404, "M_NOT_FOUND", "unknown client agent");
  if (rest.size() == 3) {
    if (method != "DELETE") return refuse(405, "M_UNRECOGNIZED", "method");
    if (auto none = no_body(request); !none) return none.error();
    // The folders live inside the agent's entry and disappear with it.
    agents_.erase(agent);
    return Answer{204, Value()};
  }
  auto& folders = agent->second.folders;
  if (rest.size() == 4 && rest[3] == "workspaces" && method == "POST") {
    auto body = read_body(request, {"name", "path"});
    if (!body) return body.error();
    if (!storable_name(text(*body, "name")) || text(*body, "path").empty()) {
      return refuse(400, "M_BAD_JSON", "bad folder");
    }
    Folder f{"cw-" + std::to_string(next_id_++), text(*body, "name"), text(*body, "path")};
    // Pushes a copy, so f stays valid for building the answer.
    folders.push_back(f);
    return Answer{200, Value::object({{"workspace", Value::object({{"id", f.id},
                                                                   {"name", f.name},
                                                                   {"tunnel_id", agent->first},
                                                                   {"source_type", "client_agent"},
                                                                   {"visibility", "private"}})}})};
  }
  if (rest.size() == 5 && rest[3] == "workspaces" && method == "DELETE") {
    if (auto none = no_body(request); !none) return none.error();
    auto it = std::find_if(folders.begin(), folders.end(),
                           [&](const Folder& f) { return f.id == rest[4]; });
    if (it == folders.end()) return refuse(404, "M_NOT_FOUND", "unknown folder");
    folders.erase(it);
    return Answer{204, Value()};
  }
  return refuse(405, "M_UNRECOGNIZED", "method");
}

WorkspaceHostService::Answer WorkspaceHostService::environment_locked(const Request& request) {
  const std::string& workspace = request.rest[1];
  // environments_ is filled by set_environments alone and is separate from hosted_: a hosted
  // workspace with no environments set gets 404 here.
  auto it = environments_.find(workspace);
  if (it == environments_.end()) return refuse(404, "M_NOT_FOUND", "unknown workspace");
  Environments& e = it->second;
  // An empty selector set lets every user select. GET only reports the result as canSelect, while
  // PUT and DELETE enforce it.
  bool can_select = e.selectors.empty() || e.selectors.contains(request.user_id);
  if (request.method == "PUT") {
    if (auto q = read_query(request, {}, {}); !q) return q.error();
    auto body = read_body(request, {"execution_environment_id", "room_id"});
    if (!body) return body.error();
    // Checked after the body, so a malformed request gets 400 even from a user who may not select.
    if (!can_select) return refuse(403, "M_FORBIDDEN", "may not select");
    std::string chosen = text(*body, "execution_environment_id");
    if (std::none_of(e.candidates.begin(), e.candidates.end(),
                     [&](const Candidate& c) { return c.id == chosen; })) {
      return refuse(400, "M_BAD_JSON", "not a candidate");
    }
    std::string room = text(*body, "room_id");
    // One selection per room: a later PUT for the same room replaces the earlier one.
    e.selected[room] = chosen;
    return Answer{200, Value::object({{"workspace_id", workspace},
                                      {"room_id", room},
                                      {"selected_environment_id", chosen}})};
  }
  // PUT names the room in its body; the other methods name it in the query. It is required here,
  // so at() below can't throw.
  auto q = read_query(request, {"room_id"}, {});
  if (!q) return q.error();
  if (auto none = no_body(request); !none) return none.error();
  const std::string& room = q->at("room_id");
  if (request.method == "DELETE") {
    if (!can_select) return refuse(403, "M_FORBIDDEN", "may not select");
    // Erasing a room without a selection does nothing, so repeating the DELETE still gives 204.
    e.selected.erase(room);
    return Answer{204, Value()};
  }
  if (request.method != "GET") return refuse(405, "M_UNRECOGNIZED", "method");
  Value candidates = Value::array({});
  for (const auto& c : e.candidates) {
    candidates.push_back(Value::object({{"id", c.id}, {"name", c.name}, {"online", c.online}}));
  }
  auto selected = e.selected.find(room);
  Value out = Value::object({{"workspaceId", workspace},
                             {"roomId", room},
                             {"canSelect", can_select},
                             {"candidates", candidates}});
  // The member is left out altogether when the room has no selection, rather than sent as null.
  if (selected != e.selected.end()) out.set("selected_environment_id", selected->second);
  return Answer{200, std::move(out)};
}

namespace hs {

// The handlers keep references to core and service, so both must outlive the routes registered on
// front.
void add_workspace_host_routes(Front& front, Core& core, WorkspaceHostService& service) {
  const std::string seg = "[^/]+";
  // Some patterns overlap, as "workspaces/" + seg also matches "workspaces/preparations". That
  // does no harm, because every route runs the same handler and handle() decides again from the
  // method and the segments.
  const std::vector<std::pair<const char*, std::string>> routes = {
      {"POST", "workspaces"},
      {"GET", "workspaces/managed"},
      {"POST", "workspaces/preparations/" + seg + "/complete"},
      {"DELETE", "workspaces/preparations/" + seg},
      {"DELETE", "workspaces/" + seg},
      {"PATCH", "workspaces/" + seg},
      {"POST", "workspaces/" + seg + "/restore"},
      {"DELETE", "workspaces/" + seg + "/permanent"},
      {"PUT", "workspaces/" + seg + "/visibility"},
      {"GET", "workspaces/client-agents"},
      {"POST", "workspaces/client-agents"},
      {"DELETE", "workspaces/client-agents/" + seg},
      {"POST", "workspaces/client-agents/" + seg + "/workspaces"},
      {"DELETE", "workspaces/client-agents/" + seg + "/workspaces/" + seg},
      {"GET", "workspaces/" + seg + "/execution-environment"},
      {"PUT", "workspaces/" + seg + "/execution-environment"},
      {"DELETE", "workspaces/" + seg + "/execution-environment"},
  };
  for (const auto& [method, below] : routes) {
    front.route(method, "/(wexel|tovra)/" + below,
                [&core, &service, method = std::string(method)](
                    const httplib::Request& req, httplib::Response& res, const Args& args) {
                  WorkspaceHostService::Request request{
                      .method = method,
                      .provider = args[0],
                      .rest = {},
                      .query = {},
                      .content_type = req.get_header_value("Content-Type"),
                      .body = req.body,
                      .user_id = {}};
                  // Each raw segment decoded on its own, so an encoded "/" stays inside it.
                  std::string raw = req.target.substr(0, req.target.find('?'));
                  // Skips the provider and the slashes on both sides of it: for
                  // "/wexel/workspaces/managed" that is 5 + 2 = 7 characters, which leaves
                  // "workspaces/managed".
                  std::string_view below_provider =
                      std::string_view(raw).substr(args[0].size() + 2);
                  // "workspaces/a%2Fb/restore" yields "workspaces", "a/b" and "restore". At the
                  // last segment end is set to the length, so start moves one past it and the loop
                  // stops.
                  for (std::size_t start = 0; start <= below_provider.size();) {
                    auto end = below_provider.find('/', start);
                    if (end == std::string_view::npos) end = below_provider.size();
                    request.rest.push_back(
                        percent_decode(below_provider.substr(start, end - start)));
                    start = end + 1;
                  }
                  for (const auto& [k, v] : req.params) request.query.emplace(k, v);
                  {
                    // Held only for the authentication: the block ends before service.handle takes
                    // the service's own mutex, so this handler doesn't hold both at once.
                    std::lock_guard lock(core.mutex());
                    auto caller = core.authenticate_locked(access_token_of(req));
                    if (!caller) {
                      reply_error(res, caller.error());
                      return;
                    }
                    // Copied into the request because the selector check needs the caller's id
                    // after the lock on core is gone.
                    request.user_id = caller->user_id;
                  }
                  auto answer = service.handle(request);
                  // 204 means no content, so only the status is set and the empty value in the
                  // answer is not written out.
                  if (answer.status == 204) {
                    res.status = 204;
                    return;
                  }
                  reply(res, answer.status, answer.body);
                });
  }
}

}  // namespace hs
}  // namespace testkit
