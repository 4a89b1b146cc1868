#pragma once
// A bridge's workspace file service beside the test homeserver, served below
// "{provider}/workspaces/{workspace}/files/{list|search|metadata|content|preview|download|
// git-status}" and "files/external/{content|metadata|download}"
// for the configured provider. It takes the homeserver's access tokens (401 M_UNKNOWN_TOKEN like
// every route), keeps each workspace's files in memory (directories are implied by the paths),
// and refuses what a real service refuses: unknown workspaces (404), unknown or repeated query
// keys, and paths that are absolute or climb out of the workspace (400). Errors are
// {"error": {"code", "message"}}.
//
// A write (PUT "files/content" with {"content", "expectedRevision"}) replaces an existing file
// only while its revision is the expected one, and answers 409 "CONFLICT" otherwise.
//
// An upload (POST "files/upload" with the bytes as its body) stores one new file in an existing
// folder of the workspace; a file already there is a 409 "CONFLICT", a body past the upload limit
// a 413 "TOO_LARGE", an archive to unpack a 415 "UNSUPPORTED" (errors of uploads carry their code
// at the top: {"code", "message"}).
//
// The account's workspaces are listed below "{provider}/workspaces" (with the filters of the
// workspace pages, paged), their categories below "{provider}/workspaces/categories", and the
// provider's browser origin below "{provider}/browser-origin".
//
// Hostile answers are scripted: a request is answered with any status and body, or with a body
// cut off after some bytes while the declared length promises more.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"

namespace testkit {

class BridgeService {
 public:
  // The provider segment the service answers under ("wexel" unless set).
  void set_provider(std::string provider);
  // A file at a relative path ("src/main.cpp"); a later one at the same path replaces it.
  void put_file(std::string_view workspace_id, std::string path, std::string content);
  // A file outside the workspace's tree that the bridge serves under "files/external/{action}"
  // ("content", "metadata", "download"), at any path it names ("/tmp/report.txt").
  void put_external_file(std::string_view workspace_id, std::string path, std::string content);
  // A workspace with no files yet.
  void add_workspace(std::string_view workspace_id);
  // The answer of "files/settings" (any JSON value); {} unless set.
  void set_settings(std::string_view workspace_id, base::json::Value settings);
  // The git status answer's entries ({"name", "status", "type"} objects, sent as given).
  void set_git_status(std::string_view workspace_id, std::vector<base::json::Value> entries);

  // A workspace of the account's list: an object with at least "id" and "name", sent as given
  // (its "category" and "name" are what the filters look at).
  void add_listed_workspace(base::json::Value summary);
  // A workspace listed under another provider's "{provider}/workspaces", which the service then
  // answers too: a platform's own provider, whose workspaces' files the platform serves (its
  // workspaces stay out of this service's file routes).
  void add_listed_workspace(std::string provider, base::json::Value summary);
  // The user who made the listed workspace `workspace_id`: its listing then answers
  // "created_by_current_user" true to that user and false to everyone else, as the platform does.
  void set_listed_workspace_creator(std::string workspace_id, std::string user_id);
  void set_browser_origin(std::optional<std::string> origin);
  // Uploads longer than this are refused (unlimited unless set).
  void set_upload_limit(std::uint64_t bytes);

  // The next request whose path below the workspace ("files/list", "files/content", ...) matches
  // the ECMAScript regex `pattern` is answered with `status` and `body` after the access check.
  void answer_once(std::string pattern, int status, std::string body);
  // The same, but the answer declares `body.size() + missing` bytes and the connection closes
  // after `body`.
  void truncate_once(std::string pattern, std::string body, std::size_t missing);

  // Used by the routes.
  struct Scripted {
    std::string pattern;
    int status = 200;
    std::string body;
    std::size_t missing = 0;
  };
  struct Workspace {
    std::map<std::string, std::string> files;
    std::vector<base::json::Value> git_status;
    std::map<std::string, std::string> external_files;
    std::optional<base::json::Value> settings;
  };
  std::vector<base::json::Value> listed_workspaces(const std::string& provider) const;
  std::optional<std::string> listed_workspace_creator(const std::string& workspace_id) const;
  std::optional<std::string> browser_origin() const;
  std::optional<std::uint64_t> upload_limit() const;
  // Stores a new file; false when one is there already.
  bool add_file_if_absent(const std::string& workspace_id, const std::string& path,
                          std::string content);
  std::optional<Scripted> take_scripted(const std::string& below);
  std::optional<Workspace> workspace(const std::string& id) const;
  // A file's revision: a digest of its content.
  static std::string revision_of(std::string_view content);
  // Replaces an existing file's content when its revision is still `expected`; false otherwise.
  bool write_file_if(const std::string& workspace_id, const std::string& path, std::string content,
                     std::string_view expected);
  std::optional<std::string> file(std::string_view workspace_id, const std::string& path) const;
  std::string provider() const;
  // Whether the account's workspace list is answered under `provider`.
  bool lists_for(const std::string& provider) const;

 private:
  mutable std::mutex mutex_;
  std::string provider_ = "wexel";
  std::map<std::string, Workspace> workspaces_;
  std::vector<Scripted> scripted_;
  std::vector<base::json::Value> listed_;
  std::map<std::string, std::vector<base::json::Value>> listed_elsewhere_;
  std::map<std::string, std::string> listed_creators_;
  std::optional<std::string> browser_origin_;
  std::optional<std::uint64_t> upload_limit_;
};

}  // namespace testkit
