/*
 * Runs an HTTP platform service inside the test process. Tests fill it with records through the
 * setters, and exchange trades a Matrix user for a bearer token. One handler takes every request:
 * it serves avatar pictures directly, and for the API it splits the path, checks query and token,
 * and passes on to answer or answer_files. mutex_ guards the records; the public methods and the
 * handler take it, while the answer functions rely on the handler holding it. Server threads may
 * therefore serve requests while a test changes the data.
 */
#include "testkit/platform_service.hpp"

#include <httplib.h>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <set>

#include "base/http/test_trust.hpp"
#include "base/url/form_urlencoded.hpp"
#include "base/url/percent_encoding.hpp"

namespace testkit {
namespace {

using base::json::Value;
using Answer = std::pair<int, Value>;

// Failures carry a text code and a message, while ok puts the number 0 into the same code field,
// so a client can tell them apart by the body alone.
Answer error(int status, std::string_view code, std::string_view message) {
  return {status, Value::object({{"code", Value(code)}, {"message", Value(message)}})};
}

Answer ok(Value data) {
  return {200, Value::object({{"code", Value(0)}, {"data", std::move(data)}})};
}

std::string new_token() {
  unsigned char bytes[24];
  // 24 random bytes become 48 hex digits, so a token has 51 characters with its prefix.
  RAND_bytes(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "pt_";
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string text_of(const Value& record, std::string_view key) {
  const Value* v = record.find(key);
  // A missing key and a value that is not text both read as an empty string. Callers can compare
  // fields without checking the shape of a record first.
  return v && v->as_string() ? v->as_string()->str() : std::string();
}

std::optional<std::uint64_t> positive_number(const std::string& text) {
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The whole text must be a number above zero: an empty text, "0", "-1", "12x" and a value beyond
  // 64 bits are all refused.
  if (ec != std::errc{} || end != text.data() + text.size() || n == 0) return std::nullopt;
  return n;
}

// The page of `items` (1-based `page` of `size`).
Value page_of(const std::vector<Value>& items, std::uint64_t page, std::uint64_t size) {
  Value list = Value::array({});
  // Callers get page and size from positive_number, so the subtraction cannot go below zero. With
  // five items, page 2 of size 2 starts at index 2 and holds items 2 and 3; page 4 starts at 6 and
  // is empty.
  std::uint64_t first = (page - 1) * size;
  for (std::uint64_t i = first; i < items.size() && i < first + size; ++i) list.push_back(items[i]);
  return list;
}

}  // namespace

// An API request after parsing: path segments are percent-decoded and no longer include the
// leading "api" and "v1", and each query name occurs once.
struct PlatformService::Request {
  std::vector<std::string> segments;
  std::map<std::string, std::string> query;
  std::string user;  // the caller's platform user id
};

std::expected<std::unique_ptr<PlatformService>, std::string> PlatformService::start(
    Options options) {
  std::unique_ptr<PlatformService> s(new PlatformService(std::move(options)));
  auto server = HttpServer::start({.tls = s->options_.tls});
  if (!server) return std::unexpected(server.error());
  // Without TLS the clients of this process are to take its plain http loopback address.
  if (!s->options_.tls) base::http::set_test_loopback_http(true);
  s->server_ = std::move(*server);
  // Needs server_ in place, because the routes are registered on it.
  s->add_routes();
  return s;
}

std::string PlatformService::api_base() const {
  // Ends in a slash, so that relative API paths can be appended directly.
  return server_->base_url() + "/";
}

PlatformService::ExchangeAnswer PlatformService::exchange(std::string_view user_id,
                                                          std::string_view body,
                                                          std::string_view content_type) {
  auto refuse = [](std::string message) {
    return ExchangeAnswer{
        400, Value::object({{"errcode", Value("M_BAD_JSON")}, {"error", Value(std::move(message))}})
                 .to_string()};
  };
  std::lock_guard lock(mutex_);
  if (!content_type.starts_with("application/json")) return refuse("Content-Type must be JSON");
  auto parsed = base::json::parse(body);
  if (!parsed || !parsed->is_object()) return refuse("Body must be a JSON object");
  const Value* platform = parsed->find("platform");
  const Value* force = parsed->find("force_refresh");
  // Two fields in total, with both names present, rules out any additional field.
  if (parsed->as_object()->size() != 2 || !platform || !platform->as_string() || !force ||
      !force->as_bool()) {
    return refuse("Body must hold exactly \"platform\" and \"force_refresh\"");
  }
  // Recorded before the platform name is checked, so exchanges() also shows requests for an
  // unknown platform, but not malformed bodies.
  exchanges_.push_back({std::string(user_id), *platform->as_string(), *force->as_bool()});
  if (*platform->as_string() != "wexel" && *platform->as_string() != "tovra") {
    return refuse("Unknown platform");
  }
  std::string token = new_token();
  // Stores the Matrix user id. The platform id is looked up at each request, so a later
  // set_platform_user also affects tokens already given out.
  tokens_[token] = Token{.user_id = std::string(user_id), .platform = *platform->as_string()};
  // The overrides for lifetime and base address hold for one successful exchange and are then
  // cleared. A refused exchange returns earlier and leaves them in place.
  std::uint64_t expires_in = next_expires_in_.value_or(options_.expires_in);
  std::string base = next_api_base_.value_or(api_base());
  next_expires_in_.reset();
  next_api_base_.reset();
  return ExchangeAnswer{200, Value::object({{"access_token", Value(token)},
                                            {"token_type", Value("Bearer")},
                                            {"expires_in", Value(expires_in)},
                                            {"organization_id", Value(options_.organization_id)},
                                            {"api_base_url", Value(base)}})
                                 .to_string()};
}

std::vector<PlatformService::Exchange> PlatformService::exchanges() const {
  std::lock_guard lock(mutex_);
  return exchanges_;
}

void PlatformService::set_platform_user(std::string matrix_user_id, std::string platform_user_id) {
  std::lock_guard lock(mutex_);
  // Users without an entry here keep their Matrix id as platform id, as platform_user_of shows.
  platform_users_[std::move(matrix_user_id)] = std::move(platform_user_id);
}

void PlatformService::set_organization_domain(std::optional<std::string> domain) {
  std::lock_guard lock(mutex_);
  // No domain is reported as JSON null, not as a missing field.
  organization_domain_ = std::move(domain);
}

void PlatformService::add_workspace(Value workspace, std::vector<std::string> members) {
  std::lock_guard lock(mutex_);
  // Members are platform user ids, since refuse_workspace compares them with the id that the
  // token's user maps to.
  workspaces_.push_back({std::move(workspace), std::move(members)});
}

void PlatformService::add_bot(std::string scope, Value bot) {
  std::lock_guard lock(mutex_);
  // The scope is compared as text with the scope of a bot query, which is either OWNED or
  // MARKETPLACE.
  bots_.emplace_back(std::move(scope), std::move(bot));
}

void PlatformService::add_execution_candidate(std::string workspace_id, Value candidate) {
  std::lock_guard lock(mutex_);
  execution_candidates_[std::move(workspace_id)].push_back(std::move(candidate));
}

void PlatformService::set_conversation_status(std::string workspace_id,
                                              std::string conversation_id, Value status) {
  std::lock_guard lock(mutex_);
  // The key is the pair of workspace and conversation, so the same conversation id can have a
  // different status in another workspace.
  conversation_statuses_[{std::move(workspace_id), std::move(conversation_id)}] = std::move(status);
}

void PlatformService::add_task(Value task) {
  std::lock_guard lock(mutex_);
  // Tasks are kept as plain JSON and matched by their fields, such as id, taskId, workspaceId,
  // phase, title and updatedAt.
  tasks_.push_back(std::move(task));
}

void PlatformService::add_conversation(Value conversation) {
  std::lock_guard lock(mutex_);
  conversations_.push_back(std::move(conversation));
}

void PlatformService::expire_tokens() {
  std::lock_guard lock(mutex_);
  // The tokens stay in the table but are refused with 401 from now on. A later exchange hands out
  // a valid one again.
  for (auto& [_, token] : tokens_) token.valid = false;
}

void PlatformService::set_next_expires_in(std::uint64_t seconds) {
  std::lock_guard lock(mutex_);
  next_expires_in_ = seconds;
}

void PlatformService::set_next_api_base(std::string api_base) {
  std::lock_guard lock(mutex_);
  next_api_base_ = std::move(api_base);
}

void PlatformService::fail_query(std::string query_part, int status, std::string body) {
  std::lock_guard lock(mutex_);
  // Each entry answers one request whose raw, still encoded query contains query_part. To fail two
  // requests, add it twice.
  query_faults_.push_back({std::move(query_part), status, std::move(body)});
}

// Takes no lock, as both callers already hold mutex_.
std::string PlatformService::platform_user_of(const std::string& matrix_user_id) const {
  auto it = platform_users_.find(matrix_user_id);
  return it == platform_users_.end() ? matrix_user_id : it->second;
}

void PlatformService::set_avatar(std::string matrix_user_id, std::string bytes,
                                 std::string content_type) {
  std::lock_guard lock(mutex_);
  // The serial number keeps ids distinct, and substr skips the "pt_" prefix to take eight random
  // digits. A new picture thus gets a new address, so a client that caches by address loads it
  // again.
  std::string id = "av" + std::to_string(++avatar_serial_) + new_token().substr(3, 8);
  avatars_[std::move(matrix_user_id)] = Avatar{std::move(id), std::move(bytes), std::move(content_type)};
}

void PlatformService::set_avatar_url(std::string matrix_user_id, std::string url) {
  std::lock_guard lock(mutex_);
  avatar_urls_[std::move(matrix_user_id)] = std::move(url);
}

std::pair<int, std::string> PlatformService::avatar_source(std::string_view user_id) {
  std::lock_guard lock(mutex_);
  const std::string user(user_id);
  Value out = Value::object({{"source", Value("tovra")}});
  auto avatar = avatars_.find(user);
  // The source id is given only for a user with a stored picture, even if the address below comes
  // from set_avatar_url.
  if (avatar != avatars_.end()) out.set("source_id", Value(platform_user_of(user)));
  // A URL that was set explicitly wins over the stored picture. Setting an empty one leaves
  // avatar_url out of the answer altogether.
  if (auto named = avatar_urls_.find(user); named != avatar_urls_.end()) {
    if (!named->second.empty()) out.set("avatar_url", Value(named->second));
  } else if (avatar != avatars_.end()) {
    out.set("avatar_url", Value(server_->base_url() + "/avatars/" + avatar->second.id));
  }
  out.set("fetched_at", Value("2026-01-01T00:00:00Z"));
  return {200, out.to_string()};
}

std::size_t PlatformService::avatar_downloads() const {
  std::lock_guard lock(mutex_);
  return avatar_downloads_;
}

void PlatformService::add_routes() {
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    // Avatar pictures are public, as on a CDN.
    if (req.path.starts_with("/avatars/")) {
      std::lock_guard lock(mutex_);
      if (req.method != "GET") {
        res.status = 405;
        return;
      }
      // 9 is the length of "/avatars/".
      std::string id = req.path.substr(9);
      for (const auto& [user, avatar] : avatars_) {
        if (avatar.id != id) continue;
        // Counts the downloads that found a picture; unknown ids and other methods are not
        // included.
        ++avatar_downloads_;
        res.status = 200;
        res.set_content(avatar.bytes, avatar.content_type);
        return;
      }
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    // Filled by answer_files when a file's bytes are to be sent. It lives outside the lambda
    // because the response is written after the lambda has returned and released the lock.
    std::optional<RawFile> raw;
    // A lambda called on the spot, so that each failed check can return its error while the
    // response is still written in one place.
    Answer result = [&]() -> Answer {
      if (req.method != "GET") return error(405, "METHOD_NOT_ALLOWED", "Only GET is served");
      if (!req.body.empty()) return error(400, "BAD_REQUEST", "A GET carries no body");
      // The raw target, so that an encoded "/" inside a segment stays inside it.
      std::string_view target = req.target;
      std::string_view raw_query;
      if (auto q = target.find('?'); q != std::string_view::npos) {
        raw_query = target.substr(q + 1);
        target = target.substr(0, q);
      }
      Request request;
      // Starts behind the leading slash. "/api/v1/workspaces/a%2Fb" gives the segments api, v1,
      // workspaces and "a/b". A double or trailing slash yields an empty segment and so a 404.
      std::size_t start = 1;
      while (start <= target.size()) {
        std::size_t end = target.find('/', start);
        if (end == std::string_view::npos) end = target.size();
        std::string segment = base::url::percent_decode(target.substr(start, end - start));
        if (segment.empty()) return error(404, "NOT_FOUND", "Empty path segment");
        request.segments.push_back(std::move(segment));
        start = end + 1;
      }
      if (request.segments.size() < 3 || request.segments[0] != "api" ||
          request.segments[1] != "v1") {
        return error(404, "NOT_FOUND", "Not found");
      }
      request.segments.erase(request.segments.begin(), request.segments.begin() + 2);
      for (auto& [name, value] : base::url::form_urlencoded_parse(raw_query)) {
        // emplace does not overwrite, so a name that comes twice is noticed here instead of one
        // value silently winning.
        if (!request.query.emplace(name, value).second) {
          return error(400, "BAD_REQUEST", "Repeated query parameter " + name);
        }
      }
      std::string auth = req.get_header_value("Authorization");
      // Counting the headers also refuses a request that carries two of them.
      if (req.get_header_value_count("Authorization") != 1 || !auth.starts_with("Bearer ")) {
        return error(401, "UNAUTHORIZED", "Missing bearer token");
      }
      // Held until the answer is complete. The functions called below must not lock mutex_ again.
      std::lock_guard lock(mutex_);
      // Comes before the token check, so a planned failure also reaches a request with an expired
      // token, though not one without a bearer header.
      for (auto it = query_faults_.begin(); it != query_faults_.end(); ++it) {
        if (raw_query.find(it->query_part) == std::string_view::npos) continue;
        auto parsed = base::json::parse(it->body);
        // A body that is not JSON is sent as a JSON string.
        Answer canned{it->status, parsed ? std::move(*parsed) : Value(it->body)};
        // The erase invalidates the iterator, which is why the function returns right after it.
        query_faults_.erase(it);
        return canned;
      }
      // 7 is the length of "Bearer ".
      auto token = tokens_.find(auth.substr(7));
      if (token == tokens_.end() || !token->second.valid) {
        return error(401, "UNAUTHORIZED", "Token is not valid");
      }
      request.user = platform_user_of(token->second.user_id);
      // File requests branch off here because they can answer with raw bytes, which answer has no
      // way to return.
      if (request.segments.size() == 4 && request.segments[0] == "workspaces" &&
          request.segments[2] == "files") {
        return answer_files(request, raw);
      }
      return answer(request);
    }();
    res.status = result.first;
    // For a file only the status of result is used; the body and content type come from raw.
    if (raw) {
      res.set_header("x-file-version", raw->version);
      res.set_content(std::move(raw->bytes), raw->content_type);
      return;
    }
    res.set_content(result.second.to_string(), "application/json");
  };
  // Other methods are routed to the same handler so that they get its own 405 answer.
  for (const char* method : {"GET", "POST", "PUT", "DELETE", "PATCH"}) {
    server_->route(method, "/.*", handle);
  }
}

void PlatformService::add_workspace_file(std::string workspace_id, std::string root,
                                         WorkspaceFile file) {
  std::lock_guard lock(mutex_);
  // The path serves both as the key and as a field of the stored file, so it is copied before the
  // file is moved. The root is "PRIMARY", an execution environment id, or "/" for files known by
  // an absolute path.
  std::string path = file.path;
  files_[{std::move(workspace_id), std::move(root)}][std::move(path)] = std::move(file);
}

namespace {

std::string last_name(const std::string& path) {
  auto slash = path.rfind('/');
  // "docs/a.txt" gives "a.txt"; a path without a slash is returned whole.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parent_of(const std::string& path) {
  auto slash = path.rfind('/');
  // "docs/a.txt" gives "docs", and a top-level name gives the empty path that stands for the root
  // folder.
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

}  // namespace

Answer PlatformService::answer_files(const Request& r, std::optional<RawFile>& raw) {
  const std::string& workspace_id = r.segments[1];
  const std::string& mode = r.segments[3];
  static const std::set<std::string> kModes = {"tree", "search", "metadata",
                                               "content", "stream", "download"};
  if (!kModes.contains(mode)) return error(404, "NOT_FOUND", "Unknown file operation");
  // Access is checked before the query, so someone who is not a member gets 403 even for a
  // malformed request.
  if (auto refused = refuse_workspace(workspace_id, r.user)) return *refused;
  // The query names of each mode, each required but the keyword and the environment id.
  std::set<std::string> allowed = {"source", "executionEnvironmentId"};
  // The folder listing takes path, the search takes keyword, and the other modes take filePath.
  const std::string path_key = mode == "tree" ? "path" : mode == "search" ? "keyword" : "filePath";
  allowed.insert(path_key);
  if (mode == "content") allowed.insert("purpose");
  for (const auto& [name, _] : r.query) {
    if (!allowed.contains(name)) return error(400, "BAD_REQUEST", "Unknown query parameter " + name);
  }
  if (!r.query.contains("source")) return error(400, "BAD_REQUEST", "source is required");
  const std::string& source = r.query.at("source");
  const bool execution = source == "EXECUTION";
  if (source != "PRIMARY" && !execution) return error(400, "BAD_REQUEST", "Invalid source");
  // One comparison covers both errors: EXECUTION without an environment id, and PRIMARY with one.
  if (execution != r.query.contains("executionEnvironmentId")) {
    return error(400, "BAD_REQUEST", "executionEnvironmentId goes with the source EXECUTION only");
  }
  if (mode == "content" && (!r.query.contains("purpose") || r.query.at("purpose") != "preview")) {
    return error(400, "BAD_REQUEST", "purpose must be preview");
  }
  if (mode != "search" && !r.query.contains(path_key)) {
    return error(400, "BAD_REQUEST", path_key + " is required");
  }
  std::string root = execution ? r.query.at("executionEnvironmentId") : "PRIMARY";
  std::string path = mode == "search" ? "" : r.query.at(path_key);
  if (path.size() > 4096) return error(400, "BAD_REQUEST", "Path is too long");
  // Compares whole segments, so "a/../b" is refused while "a..b" passes as an ordinary name. The
  // condition includes the end of the text, so a last segment is checked too.
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) {
      return error(400, "BAD_REQUEST", "Path is outside the workspace");
    }
    start = end + 1;
  }
  if (path.starts_with('/')) {
    // An absolute path is served only for a file the platform knows by that path.
    if (mode == "tree" || mode == "search") return error(400, "BAD_REQUEST", "Relative path required");
    root = "/";
  }
  auto files_it = files_.find({workspace_id, root});
  // An empty map that lives on lets files be a reference in both cases. An unknown root then
  // behaves like an empty one.
  static const std::map<std::string, WorkspaceFile> kNone;
  const auto& files = files_it == files_.end() ? kNone : files_it->second;
  auto entry_of = [&](const WorkspaceFile& f) {
    Value e = Value::object({{"name", Value(last_name(f.path))},
                             {"path", Value(f.path)},
                             {"type", Value(f.directory ? "directory"
                                                        : f.symlink_target ? "symlink" : "file")},
                             {"updatedAt", Value("2026-01-01T00:00:00Z")}});
    // Folders have no size. For a link this is the size of the content stored with it, not that of
    // its target.
    if (!f.directory) e.set("size", Value(static_cast<std::uint64_t>(f.content.size())));
    if (f.symlink_target) {
      e.set("symlinkTarget", Value(*f.symlink_target));
      // A link target is resolved against the folder of the link: "docs/current" pointing to
      // "v1.txt" looks for "docs/v1.txt". The text is joined without normalising, so a target with
      // ".." matches only a file stored under exactly that path.
      std::string target = parent_of(f.path);
      target = target.empty() ? *f.symlink_target : target + "/" + *f.symlink_target;
      auto t = files.find(target);
      e.set("symlinkTargetType", Value(t == files.end()       ? "broken"
                                       : t->second.directory ? "directory"
                                                             : "file"));
    }
    return e;
  };
  if (mode == "tree") {
    // The root folder is the empty path and needs no record of its own; any other folder must have
    // been added as a directory.
    if (!path.empty()) {
      auto dir = files.find(path);
      if (dir == files.end()) return error(404, "NOT_FOUND", "No such folder");
      if (!dir->second.directory) return error(400, "BAD_REQUEST", "Not a folder");
    }
    Value children = Value::array({});
    for (const auto& [p, f] : files) {
      // Lists direct children, not deeper ones. The second test keeps a record with an empty path
      // from appearing as its own child.
      if (parent_of(p) == path && p != path) children.push_back(entry_of(f));
    }
    return ok(Value::object({{"path", Value(path)}, {"children", std::move(children)}}));
  }
  if (mode == "search") {
    Value found = Value::array({});
    // Without a keyword every entry matches. The search is case-sensitive and looks at the last
    // name, not at the folders above it.
    std::string keyword = r.query.contains("keyword") ? r.query.at("keyword") : "";
    for (const auto& [p, f] : files) {
      if (last_name(p).find(keyword) != std::string::npos) found.push_back(entry_of(f));
    }
    return ok(std::move(found));
  }
  auto file = files.find(path);
  if (file == files.end()) {
    // An unknown absolute path counts as outside the workspace, except under /tmp/, where it is
    // reported as missing.
    if (root == "/" && !path.starts_with("/tmp/")) {
      return error(400, "BAD_REQUEST", "Path is outside the workspace");
    }
    return error(404, "NOT_FOUND", "No such file");
  }
  if (mode == "metadata") {
    // Metadata is given for folders and links as well; the checks for these come after this
    // branch.
    Value meta = entry_of(file->second);
    meta.set("version", Value(file->second.version));
    return ok(std::move(meta));
  }
  if (file->second.directory) return error(400, "BAD_REQUEST", "A folder has no content");
  if (file->second.symlink_target) return error(404, "NOT_FOUND", "A link is not served");
  // Setting raw makes the handler send these bytes, with the version as a header, instead of the
  // empty JSON value returned below.
  raw = RawFile{file->second.content, file->second.content_type, file->second.version};
  return {200, Value()};
}

// An empty result means that access is granted. An unknown workspace gives 404, a known one
// without this member 403.
std::optional<Answer> PlatformService::refuse_workspace(const std::string& workspace_id,
                                                        const std::string& user) const {
  for (const auto& ws : workspaces_) {
    if (text_of(ws.record, "id") != workspace_id) continue;
    if (std::find(ws.members.begin(), ws.members.end(), user) == ws.members.end()) {
      return error(403, "FORBIDDEN", "Not a member of the workspace");
    }
    return std::nullopt;
  }
  return error(404, "NOT_FOUND", "No such workspace");
}

// Compares the number of segments and the fixed names to find the route. Routes with a workspace
// id check the membership before they return data, and whatever matches no route ends in the 404
// at the bottom.
Answer PlatformService::answer(const Request& r) {
  const auto& s = r.segments;
  auto only = [&](std::set<std::string> allowed) {
    for (const auto& [name, _] : r.query) {
      if (!allowed.contains(name)) return false;
    }
    return true;
  };
  if (s == std::vector<std::string>{"users", "me", "current-organization"}) {
    if (!r.query.empty()) return error(400, "BAD_REQUEST", "No query expected");
    return ok(Value::object(
        {{"id", Value(options_.organization_id)},
         {"domain", organization_domain_ ? Value(*organization_domain_) : Value(nullptr)}}));
  }
  if (s == std::vector<std::string>{"profile"}) {
    if (!r.query.empty()) return error(400, "BAD_REQUEST", "No query expected");
    // The platform user id, not the Matrix id that the token was issued for.
    return ok(Value::object({{"id", Value(r.user)}}));
  }
  if (s == std::vector<std::string>{"workspaces"}) return answer_workspaces(r);
  if (s == std::vector<std::string>{"bots"}) return answer_bots(r);
  if (s == std::vector<std::string>{"workbench", "tasks"}) return answer_counts(r);
  if (s.size() == 2 && s[0] == "workspaces") {
    if (!r.query.empty()) return error(400, "BAD_REQUEST", "No query expected");
    // Past this check a record with the id exists, so the loop below finds it.
    if (auto refused = refuse_workspace(s[1], r.user)) return *refused;
    for (const auto& ws : workspaces_) {
      if (text_of(ws.record, "id") == s[1]) return ok(ws.record);
    }
  }
  if (s.size() == 4 && s[0] == "workspaces" && s[2] == "execution-bindings" &&
      s[3] == "candidates") {
    if (auto refused = refuse_workspace(s[1], r.user)) return *refused;
    auto page = r.query.contains("page") ? positive_number(r.query.at("page")) : std::nullopt;
    auto size =
        r.query.contains("pageSize") ? positive_number(r.query.at("pageSize")) : std::nullopt;
    // Exactly two parameters with both values valid means that no unknown one is present.
    if (r.query.size() != 2 || !page || !size || *size > 100) {
      return error(400, "BAD_REQUEST", "page and pageSize are required");
    }
    auto it = execution_candidates_.find(s[1]);
    std::vector<Value> list = it == execution_candidates_.end() ? std::vector<Value>{} : it->second;
    // The total covers the whole list, not the page, so a client can work out how many pages there
    // are.
    auto total = static_cast<std::uint64_t>(list.size());
    return ok(Value::object({{"list", page_of(list, *page, *size)}, {"total", total}}));
  }
  if (s.size() == 6 && s[0] == "workspaces" && s[2] == "chat" && s[3] == "conversations" &&
      s[5] == "status") {
    if (!r.query.empty()) return error(400, "BAD_REQUEST", "No query expected");
    if (auto refused = refuse_workspace(s[1], r.user)) return *refused;
    // The status is looked up for this workspace, so a conversation id from another one gives 404.
    auto it = conversation_statuses_.find({s[1], s[4]});
    if (it == conversation_statuses_.end()) return error(404, "NOT_FOUND", "No such conversation");
    return ok(it->second);
  }
  if (s.size() == 3 && s[0] == "workspaces" && s[2] == "task-items") {
    if (auto refused = refuse_workspace(s[1], r.user)) return *refused;
    return answer_task_items(r, s[1]);
  }
  if ((s.size() == 2 && s[0] == "task-items") ||
      (s.size() == 4 && s[0] == "workspaces" && s[2] == "task-items")) {
    if (!r.query.empty()) return error(400, "BAD_REQUEST", "No query expected");
    // The two routes use different fields. The short one matches the task's "id", while the one
    // below a workspace matches "taskId" and requires the workspace to agree.
    bool by_key = s.size() == 4;
    for (const auto& task : tasks_) {
      if (by_key ? (text_of(task, "taskId") != s[3] || text_of(task, "workspaceId") != s[1])
                 : text_of(task, "id") != s[1]) {
        continue;
      }
      // Checked against the task's own workspace once it is found, so an unknown task gives 404
      // and one in a workspace of others 403.
      if (auto refused = refuse_workspace(text_of(task, "workspaceId"), r.user)) return *refused;
      return ok(task);
    }
    return error(404, "NOT_FOUND", "No such task");
  }
  if (s.size() == 3 && s[0] == "task-items" && s[2] == "comments") {
    auto page = r.query.contains("page") ? positive_number(r.query.at("page")) : std::nullopt;
    auto size =
        r.query.contains("pageSize") ? positive_number(r.query.at("pageSize")) : std::nullopt;
    if (r.query.size() != 2 || !page || !size || *size > 100) {
      return error(400, "BAD_REQUEST", "page and pageSize are required");
    }
    for (const auto& task : tasks_) {
      // Comments are requested by "taskId", unlike the short task route, which uses "id".
      if (text_of(task, "taskId") != s[1]) continue;
      if (auto refused = refuse_workspace(text_of(task, "workspaceId"), r.user)) return *refused;
      std::vector<Value> comments;
      // A task without a comment array has an empty list and a total of 0.
      if (const Value* list = task.find("comments"); list && list->as_array()) {
        comments.assign(list->as_array()->begin(), list->as_array()->end());
      }
      return ok(Value::object({{"list", page_of(comments, *page, *size)},
                               {"total", Value(static_cast<std::uint64_t>(comments.size()))},
                               {"page", Value(*page)},
                               {"pageSize", Value(*size)}}));
    }
    return error(404, "NOT_FOUND", "No such task");
  }
  if (s.size() == 3 && s[0] == "tasks" && s[2] == "conversations") {
    if (!r.query.empty() || !only({})) return error(400, "BAD_REQUEST", "No query expected");
    Value list = Value::array({});
    for (const auto& c : conversations_) {
      if (text_of(c, "taskId") != s[1]) continue;
      // A result here means refused. Conversations in workspaces closed to the user are left out
      // without an error, so the list may be empty.
      if (refuse_workspace(text_of(c, "workspaceId"), r.user)) continue;
      list.push_back(c);
    }
    return ok(std::move(list));
  }
  return error(404, "NOT_FOUND", "Not found");
}

Answer PlatformService::answer_workspaces(const Request& r) {
  static const std::set<std::string> kFilters = {"minRole", "createdByMe", "role",
                                                 "membershipType"};
  // Counts the permission filters in the query, of which at most one may be present; paging,
  // keyword and category are not part of that limit.
  std::size_t filters = 0;
  for (const auto& [name, value] : r.query) {
    if (kFilters.contains(name))
      ++filters;
    else if (name != "page" && name != "pageSize" && name != "keyword" && name != "category" &&
             name != "uncategorized") {
      return error(400, "BAD_REQUEST", "Unknown query parameter " + name);
    }
  }
  auto page = r.query.contains("page") ? positive_number(r.query.at("page")) : std::nullopt;
  auto size = r.query.contains("pageSize") ? positive_number(r.query.at("pageSize")) : std::nullopt;
  // The workspace pages of the explorer and the workspace lists ask for up to 3000 at once.
  if (!page || !size || *size > 3000) return error(400, "BAD_REQUEST", "Invalid page or pageSize");
  if (filters > 1) return error(400, "BAD_REQUEST", "At most one permission filter");
  if (r.query.contains("category") && r.query.contains("uncategorized")) {
    return error(400, "BAD_REQUEST", "category and uncategorized exclude each other");
  }
  if (r.query.contains("uncategorized") && r.query.at("uncategorized") != "true") {
    return error(400, "BAD_REQUEST", "uncategorized must be true");
  }
  std::vector<Value> matching;
  for (const auto& ws : workspaces_) {
    bool member = std::find(ws.members.begin(), ws.members.end(), r.user) != ws.members.end();
    // Workspaces of other users are skipped silently and do not add to the total.
    if (!member) continue;
    // The presence of the parameter switches this filter on; its value is not read.
    if (r.query.contains("createdByMe") && text_of(ws.record, "createdBy") != r.user) continue;
    if (r.query.contains("keyword") &&
        text_of(ws.record, "name").find(r.query.at("keyword")) == std::string::npos) {
      continue;
    }
    std::string category = text_of(ws.record, "category");
    if (r.query.contains("category") && category != r.query.at("category")) continue;
    // A record without a category reads as an empty text and therefore counts as uncategorized.
    if (r.query.contains("uncategorized") && !category.empty()) continue;
    matching.push_back(ws.record);
  }
  return ok(Value::object({{"list", page_of(matching, *page, *size)},
                           {"total", Value(static_cast<std::uint64_t>(matching.size()))}}));
}

Answer PlatformService::answer_bots(const Request& r) {
  // Four parameters in total with these four present means that there is no other, and the lookups
  // below cannot fail.
  if (r.query.size() != 4 || !r.query.contains("page") || !r.query.contains("pageSize") ||
      !r.query.contains("usedOnly") || !r.query.contains("scope")) {
    return error(400, "BAD_REQUEST", "page, pageSize, usedOnly and scope are required");
  }
  auto page = positive_number(r.query.at("page"));
  auto size = positive_number(r.query.at("pageSize"));
  const std::string& scope = r.query.at("scope");
  const std::string& used = r.query.at("usedOnly");
  if (!page || !size || *size > 3000 || (scope != "OWNED" && scope != "MARKETPLACE") ||
      (used != "true" && used != "false")) {
    return error(400, "BAD_REQUEST", "Invalid bot query");
  }
  std::vector<Value> matching;
  for (const auto& [bot_scope, bot] : bots_) {
    // The scope alone selects the bots; usedOnly is checked for its form.
    if (bot_scope == scope) matching.push_back(bot);
  }
  return ok(Value::object({{"list", page_of(matching, *page, *size)}}));
}

Answer PlatformService::answer_counts(const Request& r) {
  static const std::set<std::string> kNames = {"workspaceId", "assignedTo", "lane", "page",
                                               "pageSize"};
  // With as many parameters as names and each of them known, all five must be present. That is
  // what allows the at() calls below without further checks.
  if (r.query.size() != kNames.size()) return error(400, "BAD_REQUEST", "Invalid count query");
  for (const auto& [name, _] : r.query) {
    if (!kNames.contains(name)) return error(400, "BAD_REQUEST", "Unknown query parameter " + name);
  }
  // The paging values are checked for their form, but the counts cover all tasks of the workspace
  // and the list stays empty.
  if (!positive_number(r.query.at("page")) || !positive_number(r.query.at("pageSize"))) {
    return error(400, "BAD_REQUEST", "Invalid page or pageSize");
  }
  const std::string& workspace = r.query.at("workspaceId");
  if (auto refused = refuse_workspace(workspace, r.user)) return *refused;
  std::uint64_t backlog = 0, human = 0, bot = 0, review = 0, completed = 0;
  for (const auto& task : tasks_) {
    if (text_of(task, "workspaceId") != workspace) continue;
    // A task in progress counts for the bot if its record has an assignedBot field, and otherwise
    // for a human. A phase not named here is counted nowhere.
    std::string phase = text_of(task, "phase");
    if (phase == "BACKLOG")
      ++backlog;
    else if (phase == "IN_PROGRESS")
      ++(task.find("assignedBot") ? bot : human);
    else if (phase == "REVIEW")
      ++review;
    else if (phase == "COMPLETED")
      ++completed;
  }
  return ok(Value::object({{"counts", Value::object({{"backlog", Value(backlog)},
                                                     {"humanInProgress", Value(human)},
                                                     {"botExecuting", Value(bot)},
                                                     {"pendingReview", Value(review)},
                                                     {"completed", Value(completed)}})},
                           {"list", Value::array({})}}));
}

Answer PlatformService::answer_task_items(const Request& r, const std::string& workspace_id) {
  // Two kinds of query share this route. The presence of updatedFrom selects the recent tasks, and
  // each kind has its own set of permitted names.
  bool recent = r.query.contains("updatedFrom");
  static const std::set<std::string> kListNames = {"keyword", "filters", "page", "pageSize"};
  static const std::set<std::string> kRecentNames = {"updatedFrom", "sortField", "sortDirection",
                                                     "page", "pageSize"};
  const auto& names = recent ? kRecentNames : kListNames;
  for (const auto& [name, _] : r.query) {
    if (!names.contains(name)) return error(400, "BAD_REQUEST", "Unknown query parameter " + name);
  }
  auto page = r.query.contains("page") ? positive_number(r.query.at("page")) : std::nullopt;
  auto size = r.query.contains("pageSize") ? positive_number(r.query.at("pageSize")) : std::nullopt;
  if (!page || !size || *size > 100) return error(400, "BAD_REQUEST", "Invalid page or pageSize");
  std::optional<std::string> phase;
  if (r.query.contains("filters")) {
    // The filter is a JSON array with exactly one condition, for example
    // [{"field":"phase","operator":"EQUAL","value":"REVIEW"}].
    auto filters = base::json::parse(r.query.at("filters"));
    // Points into filters, so it must not be used beyond this block.
    const auto* items = filters ? filters->as_array() : nullptr;
    if (!items || items->size() != 1 || text_of((*items)[0], "field") != "phase" ||
        text_of((*items)[0], "operator") != "EQUAL") {
      return error(400, "BAD_REQUEST", "Invalid filters");
    }
    phase = text_of((*items)[0], "value");
  }
  // The names were checked above, so an equal count means that all five are present. Only then are
  // the sort parameters read, as the || stops at the first true part.
  if (recent && (r.query.size() != kRecentNames.size() || r.query.at("sortField") != "updatedAt" ||
                 r.query.at("sortDirection") != "desc")) {
    return error(400, "BAD_REQUEST", "Invalid recent task query");
  }
  std::vector<Value> matching;
  for (const auto& task : tasks_) {
    if (text_of(task, "workspaceId") != workspace_id) continue;
    if (phase && text_of(task, "phase") != *phase) continue;
    if (r.query.contains("keyword") &&
        text_of(task, "title").find(r.query.at("keyword")) == std::string::npos) {
      continue;
    }
    // Compares text, which follows time as long as both timestamps have the same ISO 8601 form and
    // time zone. A task without updatedAt reads as empty and falls before any real time.
    if (recent && text_of(task, "updatedAt") < r.query.at("updatedFrom")) continue;
    matching.push_back(task);
  }
  if (recent) {
    // Sorted before paging, so page 1 holds the newest tasks. The stable sort keeps tasks with
    // equal times in the order they were added.
    std::stable_sort(matching.begin(), matching.end(), [](const Value& a, const Value& b) {
      return text_of(a, "updatedAt") > text_of(b, "updatedAt");
    });
  }
  return ok(Value::object({{"list", page_of(matching, *page, *size)},
                           {"total", Value(static_cast<std::uint64_t>(matching.size()))},
                           {"page", Value(*page)},
                           {"pageSize", Value(*size)}}));
}

}  // namespace testkit
