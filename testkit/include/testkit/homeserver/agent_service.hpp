#pragma once
// The agent service of the bridge providers beside the test homeserver, served below
// "/{provider}/..." for the providers it knows ("wexel" and "tovra" unless a test says
// otherwise): a room's memory with its items, each user's agent switch for a room, and for every
// agent bot the test adds its models and the user's and the rooms' choices of model and effort.
// It takes the homeserver's access tokens, serves the rooms the caller has joined only, and
// refuses what a real service refuses: unknown, missing or repeated query keys, bodies that are
// not JSON objects of exactly the expected members with the expected types, unknown bots, models
// the bot does not offer, runtimes that do not match the model, effort names outside the levels,
// a room scope without a room. Errors are Matrix error objects.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/json/value.hpp"

namespace testkit {

class AgentService {
 public:
  struct Answer {
    int status = 200;
    base::json::Value body;
  };
  struct Model {
    std::string id;
    // "claude-code" or "codex"; none for a model without a fixed runtime.
    std::optional<std::string> runtime_type;
  };
  struct Bot {
    // "codex" or "claude".
    std::string agent_type = "codex";
    // The first model is the bot's default.
    std::vector<Model> models;
    // Whether the model list carries the runtimes ("model_options").
    bool model_options = true;
    // Whether a room-scope model choice is accepted.
    bool room_scope = true;
  };

  // Test hooks.
  void set_providers(std::set<std::string> providers);
  void add_bot(std::string bot_id, Bot bot);
  // An item object as the service answers it (camelCase, with "id"); a later one with the id
  // of an earlier one replaces it in place.
  void put_memory_item(std::string_view room_id, base::json::Value item);
  void set_memory_context(std::string_view room_id, std::string context);
  // The user's switch for the room; none while the user never changed it (it reads as on).
  std::optional<bool> room_agent_enabled(std::string_view room_id, std::string_view user_id) const;
  // The effort the user chose for the bot, at user scope or (with a room) at room scope.
  std::optional<std::string> chosen_effort(std::string_view bot_id,
                                           std::optional<std::string_view> room_id,
                                           std::string_view user_id) const;

  // A bot of "wexel" or "tovra" that the bridge can connect: `bot` is the record it answers
  // (with "connected" set true on connecting), `bot_user_id` the bot's Matrix user.
  void add_connectable_bot(std::string platform, std::string bot_id, base::json::Value bot,
                           std::string bot_user_id);
  // DingTalk: the user of the session approves it at DingTalk; the next poll binds the account.
  // Sessions are the caller's own: another user's session id is unknown to the caller.
  void approve_dingtalk_session(std::string_view session_id, std::string display_name,
                                std::string tenant_id, std::string dingtalk_user_id);
  std::optional<std::string> last_dingtalk_session() const;

  // A workspace's assistant, an object as the service lists it ("id", "name", "description",
  // "avatarUrl", "userId", "connected"); ensuring it fails with `ensure_error` when one is given.
  void add_workspace_assistant(std::string workspace_id, base::json::Value assistant,
                               std::optional<std::string> ensure_error = std::nullopt);
  // The answer the service gives to provisioning the workspace's members.
  void set_member_provision(std::string workspace_id, base::json::Value answer);
  // The assistants the service invited into the room, in order.
  std::vector<std::string> invited_assistants(std::string_view room_id) const;

  // A task of a workspace: its summary as the service lists it (with "slug", "title", "status",
  // ...) and its documents (an object of name -> null, text or {"error": text}). Tasks are
  // listed in the order they were put.
  void put_task(std::string workspace_id, base::json::Value summary, base::json::Value docs);
  // The statistics the service answers for a workspace ("total", "byStatus", ...).
  void set_task_stats(std::string workspace_id, base::json::Value stats);

  // The Wexel task items the bridge answers for a workspace (a page object in the front end's
  // shape), and the comments of one of its tasks.
  void set_wexel_task_page(std::string workspace_id, base::json::Value page);
  void set_wexel_task_comments(std::string workspace_id, std::string task_ref,
                               base::json::Value page);

  // Where a conversation lives, as the service answers it (a "conversationId", "roomId",
  // "threadRootEventId", "eventId", "lastActiveAt" object); a later one replaces an earlier.
  void put_conversation_location(base::json::Value location);

  // The details the bridges' services keep, below "/{service}/diff" and "/{service}/reasoning"
  // with the one query parameter "path"; the services are "{provider}-bridge".
  void put_diff(std::string service, std::string path, base::json::Value document);
  void put_reasoning(std::string service, std::string path, base::json::Value detail);
  // The answer of a detail request; none when the service is not one of the providers'.
  std::optional<Answer> detail(std::string_view service, std::string_view kind,
                               const std::multimap<std::string, std::string>& query) const;

  // The routes' side: the answer's status and body for one request of a known caller.
  struct Request {
    std::string method;
    std::string provider;
    // The path below the provider, split on "/" (already decoded).
    std::vector<std::string> rest;
    std::multimap<std::string, std::string> query;
    std::string content_type;
    std::string body;
    std::string user_id;
  };
  // `joined` tells whether the caller has joined a room.
  using JoinedFn = std::function<bool(const std::string&)>;
  Answer handle(const Request& request, const JoinedFn& joined);
  bool knows_provider(std::string_view provider) const;

 private:
  struct Memory {
    std::int64_t version = 1;
    std::string context;
    std::vector<base::json::Value> items;
  };
  struct Choice {
    std::optional<std::string> model;
    std::optional<std::string> runtime_type;
  };
  // The room's choices are kept per user, as every user picks for themselves.
  struct BotChoices {
    std::map<std::string, std::string> user_effort;
    std::map<std::pair<std::string, std::string>, std::string> room_effort;
    std::map<std::string, Choice> user_model;
    std::map<std::pair<std::string, std::string>, Choice> room_model;
  };

  Answer handle_locked(const Request& request, const JoinedFn& joined);
  Answer memory_answer(const std::string& room_id);
  Answer room_settings_answer(const std::string& room_id, const std::string& user_id) const;
  Answer effort_answer(const std::string& bot_id, const std::optional<std::string>& room_id,
                       const std::string& user_id) const;
  Answer model_answer(const std::string& bot_id, const std::optional<std::string>& room_id,
                      const std::string& user_id) const;
  Answer models_answer(const std::string& bot_id) const;

  mutable std::mutex mutex_;
  std::set<std::string> providers_{"wexel", "tovra"};
  std::map<std::string, Bot> bots_;
  std::map<std::string, BotChoices> choices_;
  std::map<std::string, Memory> memories_;
  std::map<std::pair<std::string, std::string>, bool> room_switches_;
  std::vector<base::json::Value> conversation_locations_;
  Answer task_items_locked(const Request& request, const JoinedFn& joined);
  std::map<std::string, base::json::Value> wexel_task_pages_;
  std::map<std::pair<std::string, std::string>, base::json::Value> wexel_task_comments_;
  struct StoredTask {
    base::json::Value summary;
    base::json::Value docs;
  };
  Answer tasks_locked(const Request& request, const JoinedFn& joined);
  std::map<std::string, std::vector<StoredTask>> tasks_;
  std::map<std::string, base::json::Value> task_stats_;
  struct Assistant {
    base::json::Value record;
    std::optional<std::string> ensure_error;
  };
  Answer workspace_locked(const Request& request, const JoinedFn& joined);
  std::map<std::string, std::vector<Assistant>> assistants_;
  std::map<std::string, base::json::Value> provisions_;
  std::map<std::string, std::vector<std::string>> invited_;
  struct DingtalkSession {
    std::string user_id;
    std::optional<base::json::Value> account;
  };
  Answer dingtalk_locked(const Request& request);
  Answer dingtalk_status_locked(const std::string& user_id) const;
  std::map<std::pair<std::string, std::string>, std::pair<base::json::Value, std::string>>
      connectable_bots_;
  std::map<std::string, DingtalkSession> dingtalk_sessions_;
  std::vector<std::string> dingtalk_session_order_;
  // user -> the bound account.
  std::map<std::string, base::json::Value> dingtalk_bindings_;
  // (service, kind, path) -> the document.
  std::map<std::tuple<std::string, std::string, std::string>, base::json::Value> details_;
};

}  // namespace testkit
