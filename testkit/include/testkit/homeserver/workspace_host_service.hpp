#pragma once
// The bridge service's side for the workspaces a user owns, beside the test homeserver, below
// "/{provider}/workspaces/..." for "wexel" and "tovra": hosted workspaces (created at once, or
// through a preparation when repositories are asked for; a preparation is completed or
// discarded once, after that it is unknown), their visibility and name, delete, restore and
// permanent delete with the managed list and the hosting quota; client agents and their folders;
// the execution environment chosen per workspace and room. It takes the homeserver's access
// tokens and refuses what a real service refuses: unknown, missing, repeated or empty query
// keys, bodies that are not JSON objects of exactly the expected members and types, names the
// service would not store, unknown ids (404), a creation past the quota (403), and a selection by
// a user the workspace does not let choose. Errors are Matrix error objects.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json/value.hpp"

namespace testkit {

class WorkspaceHostService {
 public:
  struct Answer {
    int status = 200;
    base::json::Value body;
  };
  struct Candidate {
    std::string id;
    std::string name;
    bool online = true;
  };

  // Test hooks.
  void set_hosted_limit(std::uint64_t limit);
  // A live hosted workspace as the service stores it (raw summary keys are added by the service).
  void add_hosted_workspace(std::string id, std::string name);
  void set_client_agent_limit(std::uint64_t limit);
  // The environments a workspace's rooms may choose from; `selectors` are the users allowed to
  // choose (everyone when empty).
  void set_environments(std::string workspace_id, std::vector<Candidate> candidates,
                        std::set<std::string> selectors = {});
  // What the service holds now.
  std::vector<std::string> hosted_ids() const;
  std::vector<std::string> deleted_ids() const;
  std::vector<std::string> preparation_ids() const;
  std::vector<std::string> tunnel_ids() const;
  std::optional<std::string> selected_environment(const std::string& workspace_id,
                                                  const std::string& room_id) const;
  // How many creations (POST "workspaces") and completions reached the service.
  std::size_t creations() const;
  std::size_t completions() const;

  struct Request {
    std::string method;
    std::string provider;
    std::vector<std::string> rest;  // decoded segments below the provider, "workspaces" first
    std::multimap<std::string, std::string> query;
    std::string content_type;
    std::string body;
    std::string user_id;
  };
  Answer handle(const Request& request);

 private:
  struct Hosted {
    std::string name;
    std::string visibility = "private";
    std::optional<std::uint64_t> deleted_at;
  };
  struct Preparation {
    std::string name;
    std::vector<std::string> urls;
  };
  struct Folder {
    std::string id;
    std::string name;
    std::string path;
  };
  struct Agent {
    std::vector<Folder> folders;
    std::uint64_t created_at = 0;
  };
  struct Environments {
    std::vector<Candidate> candidates;
    std::set<std::string> selectors;
    std::map<std::string, std::string> selected;  // room -> environment
  };
  Answer hosted_locked(const Request& request);
  Answer agents_locked(const Request& request);
  Answer environment_locked(const Request& request);
  base::json::Value hosted_summary(const std::string& id, const Hosted& h) const;
  base::json::Value quota_locked() const;
  std::uint64_t live_count_locked() const;

  mutable std::mutex mutex_;
  std::uint64_t hosted_limit_ = 5;
  std::uint64_t agent_limit_ = 3;
  std::uint64_t clock_ = 1000;
  std::uint64_t next_id_ = 1;
  std::size_t creations_ = 0;
  std::size_t completions_ = 0;
  std::map<std::string, Hosted> hosted_;
  std::map<std::string, Preparation> preparations_;
  std::map<std::string, Agent> agents_;
  std::map<std::string, Environments> environments_;
};

}  // namespace testkit
