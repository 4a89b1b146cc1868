// The bridge workspace file service's routes and its test hooks (see
// testkit/homeserver/bridge_service.hpp).

#include <set>

#include "base/crypto/sha256.hpp"
#include "routes.hpp"
#include "testkit/homeserver/bridge_service.hpp"
#include "testkit/pattern.hpp"

namespace testkit {

// The methods that touch the service's fields each take mutex_ themselves, so a test can change
// them while requests are being answered. None calls another locking method while holding it; new
// methods should read the fields directly in the same way.
void BridgeService::set_provider(std::string provider) {
  std::lock_guard lock(mutex_);
  provider_ = std::move(provider);
}

// Makes the workspace if needed and replaces a file already at the path. The path is stored as
// given, so it must have the form clean_path produces, such as "src/a.txt", or requests will not
// find it.
void BridgeService::put_file(std::string_view workspace_id, std::string path, std::string content) {
  std::lock_guard lock(mutex_);
  workspaces_[std::string(workspace_id)].files[std::move(path)] = std::move(content);
}

// External files live in a map of their own and are looked up by the exact path, so absolute paths
// work for them. They do not show up in listings or searches.
void BridgeService::put_external_file(std::string_view workspace_id, std::string path,
                                      std::string content) {
  std::lock_guard lock(mutex_);
  workspaces_[std::string(workspace_id)].external_files[std::move(path)] = std::move(content);
}

// Indexing alone creates the entry, and an existing workspace keeps its contents. An empty
// workspace made this way is answered as existing, whereas an unknown id gets a 404.
void BridgeService::add_workspace(std::string_view workspace_id) {
  std::lock_guard lock(mutex_);
  workspaces_[std::string(workspace_id)];
}

void BridgeService::set_git_status(std::string_view workspace_id,
                                   std::vector<base::json::Value> entries) {
  std::lock_guard lock(mutex_);
  workspaces_[std::string(workspace_id)].git_status = std::move(entries);
}

// Until this is called the settings route answers with an empty object.
void BridgeService::set_settings(std::string_view workspace_id, base::json::Value settings) {
  std::lock_guard lock(mutex_);
  workspaces_[std::string(workspace_id)].settings = std::move(settings);
}

// The pattern is matched against the decoded path below the workspace, such as "files/content", or
// below the provider, such as "workspaces". The trailing 0 means that no bytes are held back.
void BridgeService::answer_once(std::string pattern, int status, std::string body) {
  std::lock_guard lock(mutex_);
  scripted_.push_back({std::move(pattern), status, std::move(body), 0});
}

// The reply announces more bytes than it sends. With a body of 10 bytes and missing 5 the client
// is promised 15 and gets 10. A missing of 0 gives an ordinary complete answer.
void BridgeService::truncate_once(std::string pattern, std::string body, std::size_t missing) {
  std::lock_guard lock(mutex_);
  scripted_.push_back({std::move(pattern), 200, std::move(body), missing});
}

// The oldest matching answer is used, so answers for the same path come out in the order they were
// added. Finding and removing happen under one lock, so two requests at once cannot take the same
// one.
std::optional<BridgeService::Scripted> BridgeService::take_scripted(const std::string& below) {
  std::lock_guard lock(mutex_);
  for (auto it = scripted_.begin(); it != scripted_.end(); ++it) {
    if (!Pattern(it->pattern).matches(below)) continue;
    // Moved out before the erase destroys the element. Returning straight after also means the
    // invalid iterator is never advanced.
    Scripted s = std::move(*it);
    scripted_.erase(it);
    return s;
  }
  return std::nullopt;
}

// Hands out a copy, so a request can read it without the lock and sees one consistent state. Later
// changes are not in it, which is why writes go back to the service and are checked again there.
std::optional<BridgeService::Workspace> BridgeService::workspace(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = workspaces_.find(id);
  if (it == workspaces_.end()) return std::nullopt;
  return it->second;
}

// Depends on the content alone, so putting old content back brings its old revision back.
// std::hash may differ between standard libraries, so a test should take revisions from replies
// and not write them down as constants. It takes no lock, which lets write_file_if call it while
// holding mutex_.
std::string BridgeService::revision_of(std::string_view content) {
  return "r" + std::to_string(std::hash<std::string_view>{}(content) % 1000000);
}

// Comparing and replacing under one lock is what makes concurrent edits detectable: if two writers
// read the same revision, the first one's new content changes it and the second gets false. A
// missing workspace or file gives false as well, so a caller that must tell these apart has to ask
// first.
bool BridgeService::write_file_if(const std::string& workspace_id, const std::string& path,
                                  std::string content, std::string_view expected) {
  std::lock_guard lock(mutex_);
  auto ws = workspaces_.find(workspace_id);
  if (ws == workspaces_.end()) return false;
  auto file = ws->second.files.find(path);
  if (file == ws->second.files.end() || revision_of(file->second) != expected) return false;
  file->second = std::move(content);
  return true;
}

// An empty result covers both a missing workspace and a missing file.
std::optional<std::string> BridgeService::file(std::string_view workspace_id,
                                               const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto ws = workspaces_.find(std::string(workspace_id));
  if (ws == workspaces_.end()) return std::nullopt;
  auto file = ws->second.files.find(path);
  if (file == ws->second.files.end()) return std::nullopt;
  return file->second;
}

// The list is separate from the workspaces that hold files: a summary added here does not make its
// files available. These summaries belong to whatever provider is set when the list is asked for,
// so a later set_provider takes them along.
void BridgeService::add_listed_workspace(base::json::Value summary) {
  std::lock_guard lock(mutex_);
  listed_.push_back(std::move(summary));
}

void BridgeService::set_browser_origin(std::optional<std::string> origin) {
  std::lock_guard lock(mutex_);
  browser_origin_ = std::move(origin);
}

// The limit is inclusive: with 10 set, an upload of 10 bytes passes and one of 11 is refused.
void BridgeService::set_upload_limit(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  upload_limit_ = bytes;
}

// Adding a summary also makes the provider known to lists_for, so its list route starts to answer.
void BridgeService::add_listed_workspace(std::string provider, base::json::Value summary) {
  std::lock_guard lock(mutex_);
  listed_elsewhere_[std::move(provider)].push_back(std::move(summary));
}

// Kept by workspace id apart from the summaries, because whether the caller is the creator differs
// from request to request and is worked out while answering.
void BridgeService::set_listed_workspace_creator(std::string workspace_id, std::string user_id) {
  std::lock_guard lock(mutex_);
  listed_creators_[std::move(workspace_id)] = std::move(user_id);
}

std::optional<std::string> BridgeService::listed_workspace_creator(
    const std::string& workspace_id) const {
  std::lock_guard lock(mutex_);
  auto it = listed_creators_.find(workspace_id);
  if (it == listed_creators_.end()) return std::nullopt;
  return it->second;
}

// Joins both sources, so summaries filed by name under the service's own provider follow those in
// listed_. An unknown provider gives an empty list.
std::vector<base::json::Value> BridgeService::listed_workspaces(const std::string& provider) const {
  std::lock_guard lock(mutex_);
  std::vector<base::json::Value> out;
  if (provider == provider_) out = listed_;
  if (auto other = listed_elsewhere_.find(provider); other != listed_elsewhere_.end()) {
    out.insert(out.end(), other->second.begin(), other->second.end());
  }
  return out;
}

// The service's own provider counts even with nothing listed. Another one counts only after a
// summary was added for it; otherwise its routes answer 404.
bool BridgeService::lists_for(const std::string& provider) const {
  std::lock_guard lock(mutex_);
  return provider == provider_ || listed_elsewhere_.contains(provider);
}

std::optional<std::string> BridgeService::browser_origin() const {
  std::lock_guard lock(mutex_);
  return browser_origin_;
}

std::optional<std::uint64_t> BridgeService::upload_limit() const {
  std::lock_guard lock(mutex_);
  return upload_limit_;
}

// emplace leaves an existing file untouched and reports false. Since the test and the insert share
// one lock, only one of two simultaneous uploads to the same path succeeds.
bool BridgeService::add_file_if_absent(const std::string& workspace_id, const std::string& path,
                                       std::string content) {
  std::lock_guard lock(mutex_);
  auto& files = workspaces_[workspace_id].files;
  return files.emplace(path, std::move(content)).second;
}

std::string BridgeService::provider() const {
  std::lock_guard lock(mutex_);
  return provider_;
}

namespace hs {
namespace {

using Workspace = BridgeService::Workspace;

// Errors of the file service itself. Refused tokens and unmatched routes are answered in the
// homeserver's own error form instead.
struct ServiceError {
  int status;
  std::string code;
  std::string message;
};

void reply_service_error(httplib::Response& res, const ServiceError& e) {
  reply(res, e.status,
        Value::object({{"error", Value::object({{"code", e.code}, {"message", e.message}})}}));
}

// Keys that check_query accepts on every route without requiring them. Most have no influence on
// the answer; the settings endpoint is the one that insists on "room_id".
const std::set<std::string>& context_keys() {
  static const std::set<std::string> keys = {
      "room_id",   "conversationId", "source_type",           "source_id",
      "tunnel_id", "source",         "executionEnvironmentId"};
  return keys;
}

// Strict on purpose of catching wrong requests in tests: every key in own must be there, and a key
// outside own, optional and the context keys is refused. An empty value still counts as present,
// so "path=" passes and later means the workspace root.
std::expected<std::map<std::string, std::string>, ServiceError> check_query(
    const httplib::Request& req, const std::set<std::string>& own,
    const std::set<std::string>& optional = {}) {
  std::map<std::string, std::string> pairs;
  for (const auto& [k, v] : req.params) {
    if (!own.contains(k) && !optional.contains(k) && !context_keys().contains(k)) {
      return std::unexpected(ServiceError{400, "invalid_query", "unknown key " + k});
    }
    // The parameters may hold the same key several times, but the map takes it once. For
    // "path=a&path=b" the second emplace inserts nothing and the request is refused instead of one
    // value winning.
    if (!pairs.emplace(k, v).second) {
      return std::unexpected(ServiceError{400, "invalid_query", "repeated key " + k});
    }
  }
  for (const auto& k : own) {
    if (!pairs.contains(k)) {
      return std::unexpected(ServiceError{400, "invalid_query", "missing key " + k});
    }
  }
  return pairs;
}

// The path without its trailing "/", or an error when it is absolute or climbs.
std::expected<std::string, ServiceError> clean_path(std::string path) {
  // An empty result stands for the workspace root, so "/" and "" mean the same. "src/lib/" becomes
  // "src/lib".
  if (path == "/") path.clear();
  while (!path.empty() && path.back() == '/') path.pop_back();
  // Trailing slashes are gone by now, so a slash at the front can only belong to an absolute path.
  bool bad = !path.empty() && path.front() == '/';
  // Looks at each name between slashes. In "a/../b" the second name is ".." and in "a//b" it is
  // empty, so both are refused. This holds even where the path as a whole would stay inside the
  // workspace, because nothing is resolved.
  for (std::size_t start = 0; !bad && start < path.size();) {
    std::size_t slash = path.find('/', start);
    std::string name =
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    bad = name.empty() || name == "." || name == ".." || name.find('\\') != std::string::npos;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (bad) return std::unexpected(ServiceError{400, "invalid_path", "path outside workspace"});
  return path;
}

// Directories are not stored; one exists as long as a file lies below it, and the root always
// does. lower_bound finds the first key that could start with the prefix. With "src.txt" and
// "src/a.txt" stored, asking for "src" lands on "src/a.txt", since "." sorts before "/", and gives
// true.
bool is_directory(const Workspace& ws, const std::string& path) {
  if (path.empty()) return true;
  auto it = ws.files.lower_bound(path + "/");
  return it != ws.files.end() && it->first.starts_with(path + "/");
}

// The path must be a directory or a stored file, because at() throws for anything else; callers
// check this or take the path from the map. The fixed time keeps replies the same from run to run.
Value entry_value(const Workspace& ws, const std::string& path) {
  // "src/a.txt" gives "a.txt", and a path without a slash is its own name.
  std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  bool directory = is_directory(ws, path);
  auto object = Value::object({{"name", name},
                               {"path", path},
                               {"kind", directory ? "directory" : "file"},
                               {"modifiedAt", "2026-01-02T03:04:05Z"}});
  if (!directory) {
    const std::string& content = ws.files.at(path);
    object.set("size", static_cast<std::uint64_t>(content.size()));
    object.set("mimetype", "text/plain");
    // The value a client sends back as expectedRevision when it writes the file.
    object.set("revision", BridgeService::revision_of(content));
    object.set("canReadContent", true);
    object.set("canWriteContent", true);
  }
  return object;
}

// The direct children of a directory, directories implied by deeper files.
std::vector<Value> children(const Workspace& ws, const std::string& dir) {
  // The added slash keeps "srcx/a.txt" out of the listing of "src". For the root the prefix is
  // empty and every file takes part.
  std::string prefix = dir.empty() ? "" : dir + "/";
  std::set<std::string> names;
  std::vector<Value> out;
  for (const auto& [path, content] : ws.files) {
    if (!path.starts_with(prefix)) continue;
    std::string rest = path.substr(prefix.size());
    // Cuts the rest at its next slash. For "src", the file "src/a.txt" gives itself, while
    // "src/lib/b.c" and "src/lib/c.c" both give "src/lib", which the set then lets through once.
    std::string child = prefix + rest.substr(0, rest.find('/'));
    if (names.insert(child).second) out.push_back(entry_value(ws, child));
  }
  return out;
}

// The path is used as the map key without going through clean_path, so it must match what
// put_external_file was given to the letter.
void serve_external(const Workspace& ws, const std::string& action, const httplib::Request& req,
                    httplib::Response& res) {
  auto q = check_query(req, {"path"});
  if (!q) return reply_service_error(res, q.error());
  auto file = ws.external_files.find(q->at("path"));
  if (file == ws.external_files.end()) {
    return reply_service_error(res, {404, "not_found", "no such external file"});
  }
  if (action == "metadata") {
    // Without a slash rfind returns npos, and adding 1 wraps to 0, so the whole path becomes the
    // name.
    std::string name = file->first.substr(file->first.rfind('/') + 1);
    return reply(res, 200,
                 Value::object({{"name", name},
                                {"path", file->first},
                                {"kind", "file"},
                                {"size", static_cast<std::uint64_t>(file->second.size())},
                                {"canReadContent", true},
                                {"canWriteContent", false}}));
  }
  // Both actions send the same bytes and differ in the content type alone.
  if (action == "content" || action == "download") {
    res.status = 200;
    res.set_content(file->second,
                    action == "content" ? "text/plain; charset=utf-8" : "application/octet-stream");
    return;
  }
  reply_service_error(res, {404, "not_found", "unknown external action"});
}

// Answers the reading endpoints from a copy of the workspace. The checks run from the query
// through the path to the kind of entry, so a malformed request gets its 400 before a missing file
// gets a 404.
void serve(const Workspace& ws, const std::string& endpoint, const httplib::Request& req,
           httplib::Response& res) {
  // Branches off before the common path check, which would refuse the absolute paths external
  // files may have.
  if (endpoint.starts_with("external/")) {
    return serve_external(ws, endpoint.substr(std::string_view("external/").size()), req, res);
  }
  // Serves the endpoints whose only required key is the path. Search and git status check their
  // own sets of keys and return before it is called.
  auto with_path = [&]() -> std::expected<std::string, ServiceError> {
    auto q = check_query(req, {"path"});
    if (!q) return std::unexpected(q.error());
    return clean_path(q->at("path"));
  };
  if (endpoint == "search") {
    auto q = check_query(req, {"keyword"});
    if (!q) return reply_service_error(res, q.error());
    std::vector<Value> found;
    for (const auto& [path, content] : ws.files) {
      // Matches anywhere in the full path and minds upper and lower case, so "src" also finds each
      // file below "src/". Directories are not results themselves, and an empty keyword finds
      // every file.
      if (path.find(q->at("keyword")) != std::string::npos) found.push_back(entry_value(ws, path));
    }
    return reply(res, 200, Value::object({{"entries", Value(std::move(found))}}));
  }
  if (endpoint == "git-status") {
    // The path is only checked for its form. The entries come back whole, exactly as
    // set_git_status stored them, and are not narrowed to the path.
    auto q = check_query(req, {"path"}, {"refresh_token"});
    if (!q) return reply_service_error(res, q.error());
    if (auto path = clean_path(q->at("path")); !path) return reply_service_error(res, path.error());
    return reply(res, 200, Value::object({{"entries", Value(ws.git_status)}}));
  }
  auto path = with_path();
  if (!path) return reply_service_error(res, path.error());
  if (endpoint == "settings") {
    // Elsewhere the room is optional context; for settings it is required, in addition to the path
    // already checked above.
    if (!req.has_param("room_id")) {
      return reply_service_error(res, {400, "invalid_query", "settings are read for a room"});
    }
    return reply(res, 200, ws.settings.value_or(Value::object({})));
  }
  if (endpoint == "list") {
    if (!is_directory(ws, *path)) {
      return reply_service_error(res, {404, "not_found", "no such directory"});
    }
    return reply(res, 200,
                 Value::object({{"path", *path},
                                {"workspacePath", "/srv/workspaces"},
                                {"entries", Value(children(ws, *path))}}));
  }
  // Metadata answers for files and directories alike, while the endpoints after it need a file.
  // The order matters: a path that does not exist gets a 404, and a directory gets past that and
  // is then refused with "is_directory".
  bool file = ws.files.contains(*path);
  if (!file && !is_directory(ws, *path)) {
    return reply_service_error(res, {404, "not_found", "no such file"});
  }
  if (endpoint == "metadata") return reply(res, 200, entry_value(ws, *path));
  if (!file) return reply_service_error(res, {400, "is_directory", "not a file"});
  if (endpoint == "content" || endpoint == "preview") {
    res.status = 200;
    res.set_content(ws.files.at(*path), "text/plain; charset=utf-8");
    return;
  }
  if (endpoint == "download") {
    res.status = 200;
    res.set_content(ws.files.at(*path), "application/octet-stream");
    return;
  }
  reply_service_error(res, {404, "not_found", "unknown endpoint"});
}

// Asks the service directly and does not get the workspace copy, since a write has to be judged
// against the file as it is now.
void write_content(BridgeService& service, const std::string& workspace_id,
                   const httplib::Request& req, httplib::Response& res) {
  auto q = check_query(req, {"path"});
  if (!q) return reply_service_error(res, q.error());
  auto path = clean_path(q->at("path"));
  if (!path) return reply_service_error(res, path.error());
  auto body = json_body(req);
  // A body that failed to parse leaves both pointers null and so ends in the same "invalid_body"
  // answer as a missing key.
  const Value* content = body ? body->find("content") : nullptr;
  const Value* expected = body ? body->find("expectedRevision") : nullptr;
  // The body must consist of exactly these two strings. The size is read last, when both keys have
  // been found and the body is therefore known to be an object.
  if (!content || !content->as_string() || !expected || !expected->as_string() ||
      body->as_object()->size() != 2) {
    return reply_service_error(res, {400, "invalid_body", "content and expectedRevision"});
  }
  // write_file_if returns false for a missing file and for a stale revision alike. Asking first is
  // what separates the 404 from the 409.
  if (!service.file(workspace_id, *path)) {
    return reply_service_error(res, {404, "not_found", "no such file"});
  }
  if (!service.write_file_if(workspace_id, *path, *content->as_string(), *expected->as_string())) {
    return reply_service_error(res, {409, "CONFLICT", "the file changed since it was read"});
  }
  // The revision is computed from the content just sent and not read back, so it describes this
  // write even if another follows at once. The client can use it for its next write.
  reply(res, 200,
        Value::object({{"revision", BridgeService::revision_of(*content->as_string())},
                       {"size", static_cast<std::uint64_t>(content->as_string()->size())},
                       {"modifiedAt", "2026-01-02T03:04:06Z"}}));
}

// Upload refusals carry their code at the top of the body.
void reply_upload_error(httplib::Response& res, int status, std::string code,
                        std::string message) {
  reply(res, status, Value::object({{"code", std::move(code)}, {"message", std::move(message)}}));
}

// Only the two exact words count; "1" or an empty value is refused. The result is an expected
// holding a bool, so callers must first test it for an error and then dereference it for the
// answer.
std::expected<bool, ServiceError> flag(const std::string& word, const std::string& key) {
  if (word == "true") return true;
  if (word == "false") return false;
  return std::unexpected(ServiceError{400, "invalid_query", key + " is true or false"});
}

// Refusals come in a fixed order: query and names with 400, a missing directory with 404, an
// archive with 415, size with 413 and a taken path with 409. The first kinds use the service's
// nested error form and the last three the flat one.
void upload(BridgeService& service, const std::string& workspace_id, const Workspace& ws,
            const httplib::Request& req, httplib::Response& res) {
  auto q = check_query(req, {"path", "filename", "auto_extract", "strip_first_directory"});
  if (!q) return reply_service_error(res, q.error());
  auto dir = clean_path(q->at("path"));
  if (!dir) return reply_service_error(res, dir.error());
  const std::string& name = q->at("filename");
  // The name must be a single path segment, and it is checked here because the joined path does
  // not pass through clean_path. The explicit length 3 keeps the zero byte in the set; without it
  // the string would end before that byte.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    return reply_service_error(res, {400, "invalid_filename", "bad file name"});
  }
  auto extract = flag(q->at("auto_extract"), "auto_extract");
  if (!extract) return reply_service_error(res, extract.error());
  auto strip = flag(q->at("strip_first_directory"), "strip_first_directory");
  if (!strip) return reply_service_error(res, strip.error());
  if (!is_directory(ws, *dir)) {
    return reply_service_error(res, {404, "not_found", "no such directory"});
  }
  // Unpacking is refused outright, so strip_first_directory is checked for its form but changes
  // nothing.
  if (*extract) return reply_upload_error(res, 415, "UNSUPPORTED", "archives are not unpacked");
  if (auto limit = service.upload_limit(); limit && req.body.size() > *limit) {
    return reply_upload_error(res, 413, "TOO_LARGE", "the file is too large");
  }
  // In the root the name stands alone; joining it to an empty directory would give a leading slash
  // and a key no request could reach.
  std::string path = dir->empty() ? name : *dir + "/" + name;
  // The directory test is needed because the map would accept a file "src" beside "src/a.txt". The
  // first two tests use the copy taken earlier, so the insert in the service has the last word
  // when another upload got there in between.
  if (ws.files.contains(path) || is_directory(ws, path) ||
      !service.add_file_if_absent(workspace_id, path, req.body)) {
    return reply_upload_error(res, 409, "CONFLICT", "the path exists");
  }
  std::string_view bytes = req.body;
  reply(res, 200,
        Value::object({{"mode", "file"},
                       {"path", path},
                       {"size", static_cast<std::uint64_t>(req.body.size())},
                       {"sha256", base::crypto::sha256_hex(base::crypto::ByteView(
                                      reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                      bytes.size()))},
                       {"files", Value()},
                       {"directories", Value()},
                       {"extractedBytes", Value()},
                       {"strippedFirstDirectory", Value()}}));
}

// Three outcomes: an absent key is a success without a value, which lets the caller choose its
// default, a valid number is returned, and anything else is an error.
std::expected<std::optional<std::uint32_t>, ServiceError> positive(
    const std::map<std::string, std::string>& q, const std::string& key) {
  auto it = q.find(key);
  if (it == q.end()) return std::nullopt;
  const std::string& text = it->second;
  // Nine digits reach 999999999 at most, which fits 32 bits and keeps stoul from throwing. Zero is
  // refused because list_workspaces subtracts 1 from the page. Leading zeros are fine: "007" gives
  // 7.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(text) == 0) {
    return std::unexpected(ServiceError{400, "invalid_query", key + " is a positive number"});
  }
  return static_cast<std::uint32_t>(std::stoul(text));
}

// A missing key and a value that is not a string both give an empty text, so a summary without a
// category is treated as uncategorized.
std::string text_of(const Value& summary, const char* key) {
  const Value* v = summary.find(key);
  return v && v->as_string() ? v->as_string()->str() : std::string();
}

// The listed workspaces the query's keyword, category and uncategorized filters keep.
std::expected<std::vector<Value>, ServiceError> filtered(const BridgeService& service,
                                                         const std::string& provider,
                                                         const std::map<std::string, std::string>& q) {
  // The permission is checked against the known words but does not narrow the list.
  static const std::set<std::string> kPermissions = {"can_edit", "created_by_me", "admin",
                                                     "editor",   "viewer",        "all"};
  if (q.contains("permission") && !kPermissions.contains(q.at("permission"))) {
    return std::unexpected(ServiceError{400, "invalid_query", "unknown permission"});
  }
  if (q.contains("category") && q.contains("uncategorized")) {
    return std::unexpected(ServiceError{400, "invalid_query", "category or uncategorized"});
  }
  std::vector<Value> out;
  // The service returns a copy of its list, so moving summaries out of it leaves the stored ones
  // untouched.
  for (auto& summary : service.listed_workspaces(provider)) {
    // The keyword may appear anywhere in the name, but a category has to match in full. For
    // "uncategorized" the presence of the key is enough and its value is not read.
    if (q.contains("keyword") && text_of(summary, "name").find(q.at("keyword")) == std::string::npos)
      continue;
    if (q.contains("category") && text_of(summary, "category") != q.at("category")) continue;
    if (q.contains("uncategorized") && !text_of(summary, "category").empty()) continue;
    out.push_back(std::move(summary));
  }
  return out;
}

void list_workspaces(const BridgeService& service, const std::string& provider,
                     const std::string& caller, const httplib::Request& req,
                     httplib::Response& res) {
  auto q = check_query(req, {},
                       {"permission", "keyword", "page", "pageSize", "include_created_by",
                        "category", "uncategorized"});
  if (!q) return reply_service_error(res, q.error());
  auto page = positive(*q, "page");
  if (!page) return reply_service_error(res, page.error());
  auto size = positive(*q, "pageSize");
  if (!size) return reply_service_error(res, size.error());
  // The default of 20 is always within bounds; 100 itself is still allowed.
  if (size->value_or(20) > 100) {
    return reply_service_error(res, {400, "invalid_query", "pageSize above 100"});
  }
  auto kept = filtered(service, provider, *q);
  if (!kept) return reply_service_error(res, kept.error());
  std::size_t per = size->value_or(20);
  // Pages count from 1. Page 3 with a size of 20 starts at index 40 and ends before 60. A page
  // past the end gives an empty list while "total" still counts everything the filters kept.
  std::size_t first = (page->value_or(1) - 1) * per;
  std::vector<Value> page_items;
  for (std::size_t i = first; i < kept->size() && i < first + per; ++i) {
    Value summary = (*kept)[i];
    // Whether the caller made it, for a workspace whose creator is known.
    if (auto creator = service.listed_workspace_creator(text_of(summary, "id"))) {
      // Set only when a creator was registered; otherwise the summary keeps whatever it came with,
      // so "unknown" is not reported as false.
      summary.set("created_by_current_user", *creator == caller);
    }
    page_items.push_back(std::move(summary));
  }
  auto body = Value::object({{"workspaces", Value(std::move(page_items))},
                             {"total", static_cast<std::uint64_t>(kept->size())}});
  // The origin belongs to the service's own provider, so lists of other providers go without it.
  if (auto origin = service.browser_origin(); origin && provider == service.provider()) {
    body.set("browser_origin", *origin);
  }
  reply(res, 200, body);
}

// Accepts fewer filters than the list route, so the category filters never apply and the counts
// cover all categories. They and "uncategorized" add up to "total", and the map puts the names in
// sorted order.
void list_categories(const BridgeService& service, const std::string& provider,
                     const httplib::Request& req, httplib::Response& res) {
  auto q = check_query(req, {}, {"permission", "keyword"});
  if (!q) return reply_service_error(res, q.error());
  auto kept = filtered(service, provider, *q);
  if (!kept) return reply_service_error(res, kept.error());
  std::map<std::string, std::uint64_t> counts;
  std::uint64_t uncategorized = 0;
  for (const auto& summary : *kept) {
    std::string category = text_of(summary, "category");
    if (category.empty()) {
      ++uncategorized;
    } else {
      ++counts[category];
    }
  }
  std::vector<Value> categories;
  for (const auto& [name, count] : counts) {
    categories.push_back(Value::object({{"name", name}, {"count", count}}));
  }
  reply(res, 200,
        Value::object({{"categories", Value(std::move(categories))},
                       {"total", static_cast<std::uint64_t>(kept->size())},
                       {"uncategorized", uncategorized}}));
}

// The provider's own routes: the workspace list, its categories and the browser origin.
void handle_provider(BridgeService& service, const std::string& provider,
                     const std::string& below, const std::string& caller,
                     const httplib::Request& req, httplib::Response& res) {
  // A scripted answer comes before the query check, so it is given even for a request that would
  // otherwise be refused.
  if (auto scripted = service.take_scripted(below)) {
    res.status = scripted->status;
    res.set_content(scripted->body, "application/json");
    return;
  }
  if (below == "workspaces") return list_workspaces(service, provider, caller, req, res);
  if (below == "workspaces/categories") return list_categories(service, provider, req, res);
  // handle lets through just three paths, so what remains is the browser origin. An unset origin
  // gives an empty object and not an error.
  auto q = check_query(req, {});
  if (!q) return reply_service_error(res, q.error());
  auto origin = service.browser_origin();
  reply(res, 200, origin ? Value::object({{"browser_origin", *origin}}) : Value::object({}));
}

// The homeserver's access check of every route: the caller's user id, or none with the refusal
// answered.
std::optional<std::string> authenticated(Core& core, const httplib::Request& req,
                                         httplib::Response& res) {
  // The core's mutex is held for the token check alone and is free again before the service is
  // asked anything, so the two mutexes are not held together on this path.
  std::lock_guard lock(core.mutex());
  auto caller = core.authenticate_locked(access_token_of(req));
  if (!caller) {
    reply_error(res, caller.error());
    return std::nullopt;
  }
  return caller->user_id;
}

// Every bridge route ends up here. The order is path and provider, access token, scripted answer,
// workspace, then method, and each step answers and returns when it fails. A wrong provider is
// therefore a 404 even without a valid token.
void handle(Core& core, BridgeService& service, const httplib::Request& req,
            httplib::Response& res) {
  static const Pattern kPath("/([^/]+)/workspaces/([^/]+)/(files/(?:external/)?[^/]+)");
  static const Pattern kProviderPath("/([^/]+)/(workspaces|workspaces/categories|browser-origin)");
  // Matching uses the undecoded target, so an escaped slash stays inside its segment: "a%2Fb" is
  // one workspace id and becomes "a/b" only when it is decoded after the match.
  std::string raw = req.target.substr(0, req.target.find('?'));
  std::vector<std::string> m;
  if (kProviderPath.matches(raw, m)) {
    const std::string provider = percent_decode(m[1]);
    const bool listing = m[2] != "browser-origin";
    // The two lists are open to any provider that has one, but the browser origin only to the
    // service's own.
    if (!(listing ? service.lists_for(provider) : provider == service.provider()) ||
        req.method != "GET") {
      reply_error(res, err(404, "M_UNRECOGNIZED", "Unrecognized request"));
      return;
    }
    if (auto caller = authenticated(core, req, res)) {
      handle_provider(service, provider, m[2], *caller, req, res);
    }
    return;
  }
  if (!kPath.matches(raw, m) || percent_decode(m[1]) != service.provider()) {
    reply_error(res, err(404, "M_UNRECOGNIZED", "Unrecognized request"));
    return;
  }
  if (!authenticated(core, req, res)) return;
  std::string below = percent_decode(m[3]);
  // Taken before the workspace is looked up, so a test can script an answer for a workspace that
  // does not exist. The token has already been checked, so a refused request does not use the
  // answer up.
  if (auto scripted = service.take_scripted(below)) {
    res.status = scripted->status;
    if (scripted->missing == 0) {
      res.set_content(scripted->body, "application/json");
      return;
    }
    // The library calls the content provider after this function has returned, so the body has to
    // live in shared ownership and not on the stack.
    auto body = std::make_shared<std::string>(std::move(scripted->body));
    // Announces the full length including the missing bytes. For a body of 10 with 5 missing, the
    // first call writes 10 of the promised 15; the next comes with offset 10 and returns false,
    // which breaks the transfer off.
    res.set_content_provider(body->size() + scripted->missing, "application/json",
                             [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset >= body->size()) return false;
                               sink.write(body->data() + offset, body->size() - offset);
                               return true;
                             });
    return;
  }
  auto ws = service.workspace(percent_decode(m[2]));
  if (!ws) {
    reply_service_error(res, {404, "workspace_not_found", "no such workspace"});
    return;
  }
  // Each writing method has a single endpoint and the rest get a 405. An external path differs
  // from both names, so external files cannot be written.
  if (req.method == "POST") {
    if (below != "files/upload") {
      reply_service_error(res, {405, "method_not_allowed", "only uploads are posted"});
      return;
    }
    upload(service, percent_decode(m[2]), *ws, req, res);
    return;
  }
  if (req.method == "PUT") {
    if (below != "files/content") {
      reply_service_error(res, {405, "method_not_allowed", "only content is written"});
      return;
    }
    write_content(service, percent_decode(m[2]), req, res);
    return;
  }
  // Only GET is left, as the routes are registered for three methods. The pattern guarantees the
  // "files/" prefix that is cut off.
  serve(*ws, below.substr(std::string_view("files/").size()), req, res);
}

}  // namespace

// The handlers hold references, so core and service must outlive front. The expressions here only
// bring a request to handle, which matches again on the undecoded target to get at the single
// parts; a new kind of path has to be added in both places.
void add_bridge_routes(Front& front, Core& core, BridgeService& service) {
  for (const char* method : {"GET", "PUT", "POST"}) {
    front.route(method, "/[^/]+/workspaces/[^/]+/files/(?:external/)?[^/]+",
                [&core, &service](const httplib::Request& req, httplib::Response& res,
                                  const Args&) { handle(core, service, req, res); });
  }
  front.route("GET", "/[^/]+/(?:workspaces|workspaces/categories|browser-origin)",
              [&core, &service](const httplib::Request& req, httplib::Response& res,
                                const Args&) { handle(core, service, req, res); });
}

}  // namespace hs
}  // namespace testkit
