#pragma once
// The work platforms' HTTP API on loopback, with the login service's token exchange that the
// homeserver serves for it (HomeserverOptions::platform_token_exchange). Stateful: platform
// tokens issued per exchange and checked on every request; workspaces with their members, bots
// by scope, task items with phases, and task conversations, set by the test. Strict about what it
// accepts: only GET under /api/v1/, a valid bearer token, the query names each endpoint knows
// (each at most once, with valid values), path segments percent-decoded one by one so that an
// identifier holding "/" stays one segment. Answers carry their payload under "data".
//
// Fault hooks: expire every token issued so far, the next exchange's lifetime and API base, and
// the harness's faults on the API server (status answers, huge, truncated and dropped bodies).

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"
#include "testkit/http_server.hpp"

namespace testkit {

class TestCa;

class PlatformService {
 public:
  struct Options {
    // Serves HTTPS with the CA's server certificate when set.
    const TestCa* tls = nullptr;
    std::string organization_id = "org-1";
    std::uint64_t expires_in = 3600;
  };

  // The answer of the token exchange: status and JSON body.
  struct ExchangeAnswer {
    int status = 200;
    std::string body;
  };
  struct Exchange {
    std::string user_id;
    std::string platform;
    bool force_refresh = false;
  };

  static std::expected<std::unique_ptr<PlatformService>, std::string> start(Options options);
  static std::expected<std::unique_ptr<PlatformService>, std::string> start() {
    return start(Options{});
  }

  HttpServer& server() { return *server_; }
  // The API base the exchange names: the server's base URL and "/".
  std::string api_base() const;

  // The login service's exchange for a Matrix user the homeserver authenticated: the request's
  // body and content type as they came.
  ExchangeAnswer exchange(std::string_view user_id, std::string_view body,
                          std::string_view content_type);
  // The exchanges answered, oldest first (refused ones included).
  std::vector<Exchange> exchanges() const;

  // The platform's user id of a Matrix user (by default the Matrix user id itself).
  void set_platform_user(std::string matrix_user_id, std::string platform_user_id);
  // The "domain" of the current organisation; none: the member is null.
  void set_organization_domain(std::optional<std::string> domain);
  // A workspace: an object with at least "id" and "name"; readable by the platform users listed.
  void add_workspace(base::json::Value workspace, std::vector<std::string> members);
  // A bot under "OWNED" or "MARKETPLACE": an object with at least "id" and "name".
  void add_bot(std::string scope, base::json::Value bot);
  // A task item: "id" (its database id), "taskId", "workspaceId", "phase", "updatedAt", ...
  void add_task(base::json::Value task);
  // A conversation of a task: "id", "taskId", "workspaceId", "createdAt", "updatedAt", ...
  void add_conversation(base::json::Value conversation);

  // An execution environment the workspace can run in, listed under
  // "workspaces/{id}/execution-bindings/candidates" (sent as given).
  void add_execution_candidate(std::string workspace_id, base::json::Value candidate);
  // The status of a workspace conversation ("workspaces/{id}/chat/conversations/{c}/status").
  void set_conversation_status(std::string workspace_id, std::string conversation_id,
                               base::json::Value status);

  // A file or folder of a workspace's file API ("workspaces/{id}/files/{mode}"). `root` is
  // "PRIMARY", an execution environment id (the root "EXECUTION"), or "/" for a file served by
  // its absolute path. A link (`symlink_target`) is described by the metadata but never served
  // itself (404), as the platform does; its target type is read from the target.
  struct WorkspaceFile {
    std::string path;
    std::string content;
    bool directory = false;
    std::optional<std::string> symlink_target;
    std::string content_type = "text/plain";
    std::string version = "v1";
  };
  void add_workspace_file(std::string workspace_id, std::string root, WorkspaceFile file);
  static WorkspaceFile file(std::string path, std::string content, std::string version = "v1",
                            std::string content_type = "text/plain") {
    WorkspaceFile f;
    f.path = std::move(path);
    f.content = std::move(content);
    f.version = std::move(version);
    f.content_type = std::move(content_type);
    return f;
  }
  static WorkspaceFile folder(std::string path) {
    WorkspaceFile f;
    f.path = std::move(path);
    f.directory = true;
    return f;
  }
  static WorkspaceFile link(std::string path, std::string target) {
    WorkspaceFile f;
    f.path = std::move(path);
    f.symlink_target = std::move(target);
    return f;
  }

  // The user's avatar picture on the platform, served to anyone at /avatars/{id} with this
  // content type (the platform's label, which need not match the picture). A new picture gets a
  // new id, as the platform's avatar URLs change with the picture.
  void set_avatar(std::string matrix_user_id, std::string bytes,
                  std::string content_type = "image/png");
  // The avatar URL the source names for the user instead of the platform's own (another server,
  // a redirect, a bad URL, ...); "" names none.
  void set_avatar_url(std::string matrix_user_id, std::string url);
  // The login service's avatar source for a Matrix user the homeserver authenticated: status and
  // JSON body {"source", "source_id", "avatar_url" (absent without an avatar), "fetched_at"}.
  std::pair<int, std::string> avatar_source(std::string_view user_id);
  // How many times an avatar picture was fetched.
  std::size_t avatar_downloads() const;

  // Every token issued so far is rejected from now on (401), as after a revocation.
  void expire_tokens();
  // The next exchange answers with this lifetime / API base instead of the configured ones.
  void set_next_expires_in(std::uint64_t seconds);
  void set_next_api_base(std::string api_base);
  // The next request whose raw query holds `query_part` gets this status and JSON body instead,
  // for telling apart requests of one path (the two bot listings).
  void fail_query(std::string query_part, int status, std::string body);

 private:
  struct Token {
    std::string user_id;
    std::string platform;
    bool valid = true;
  };
  struct Workspace {
    base::json::Value record;
    std::vector<std::string> members;
  };
  struct Request;
  std::map<std::string, std::vector<base::json::Value>> execution_candidates_;
  std::map<std::pair<std::string, std::string>, base::json::Value> conversation_statuses_;
  // By (workspace id, root), then by path.
  std::map<std::pair<std::string, std::string>, std::map<std::string, WorkspaceFile>> files_;

  explicit PlatformService(Options options) : options_(std::move(options)) {}
  void add_routes();
  // Answers one API request with the lock held: status and JSON body.
  std::pair<int, base::json::Value> answer(const Request& request);
  std::pair<int, base::json::Value> answer_workspaces(const Request& request);
  std::pair<int, base::json::Value> answer_bots(const Request& request);
  std::pair<int, base::json::Value> answer_task_items(const Request& request,
                                                      const std::string& workspace_id);
  std::pair<int, base::json::Value> answer_counts(const Request& request);
  // The file API; a file's bytes go into `raw` instead of a JSON answer.
  struct RawFile {
    std::string bytes;
    std::string content_type;
    std::string version;
  };
  std::pair<int, base::json::Value> answer_files(const Request& request,
                                                 std::optional<RawFile>& raw);
  // 404 for an unknown workspace, 403 when the caller is no member; nothing when readable.
  std::optional<std::pair<int, base::json::Value>> refuse_workspace(const std::string& workspace_id,
                                                                    const std::string& user) const;
  std::string platform_user_of(const std::string& matrix_user_id) const;

  struct Avatar {
    std::string id;
    std::string bytes;
    std::string content_type;
  };
  std::map<std::string, Avatar> avatars_;            // by Matrix user id
  std::map<std::string, std::string> avatar_urls_;  // by Matrix user id
  std::size_t avatar_downloads_ = 0;
  std::uint64_t avatar_serial_ = 0;

  Options options_;
  std::unique_ptr<HttpServer> server_;
  mutable std::mutex mutex_;
  std::map<std::string, Token> tokens_;
  std::vector<Exchange> exchanges_;
  std::map<std::string, std::string> platform_users_;
  std::optional<std::string> organization_domain_;
  std::vector<Workspace> workspaces_;
  std::vector<std::pair<std::string, base::json::Value>> bots_;
  std::vector<base::json::Value> tasks_;
  std::vector<base::json::Value> conversations_;
  std::optional<std::uint64_t> next_expires_in_;
  std::optional<std::string> next_api_base_;
  struct QueryFault {
    std::string query_part;
    int status;
    std::string body;
  };
  std::vector<QueryFault> query_faults_;
};

}  // namespace testkit
