// The bridge workspace's task requests, answers and operations.
#include <map>
#include <set>

#include "base/log/log.hpp"
#include "base/text/text.hpp"
#include "matrix_core/client/bridge_facade/bot_service.hpp"
#include "matrix_core/client/bridge_facade/task_recency.hpp"
#include "matrix_core/client/bridge_facade/task_service.hpp"
#include "matrix_core/client/room_rules/room_rules.hpp"
#include "matrix_core/platform_api/direct_reads.hpp"
#include "matrix_core/platform_api/direct_tasks.hpp"
#include "service_call.hpp"

namespace matrix_core {
namespace bridge_workspace {
namespace {

using client::bridge_facade::read_answer;

void add_present(QueryPairs& query, std::string name, const std::optional<std::string>& value) {
  if (!value) return;
  auto trimmed = base::text::trim(*value);
  if (!trimmed.empty()) query.emplace_back(std::move(name), std::string(trimmed));
}

void add_context(QueryPairs& query, const BridgeWorkspaceRequestContext& context) {
  for (auto& pair : context.query_pairs()) query.push_back(std::move(pair));
}

}  // namespace

BridgeWorkspaceRequestContext request_context(const TaskRequestPlace& place) {
  BridgeWorkspaceRequestContext context;
  context.room_id = place.room_id;
  context.source_type = place.source_type;
  context.source_id = place.source_id;
  context.tunnel_id = place.tunnel_id;
  return context;
}

namespace requests {

CoreResult<AuthedCustomRequest> bridge_workspace_tasks_request(
    std::string_view provider, std::string_view workspace_id,
    const std::optional<std::string>& endpoint) {
  if (auto ok = validate_bridge_provider(provider); !ok) return std::unexpected(ok.error());
  if (base::text::is_blank(workspace_id)) {
    return std::unexpected(CoreError::invalid_argument("workspace id is required"));
  }
  std::vector<std::string> rest{"tasks"};
  if (endpoint) {
    if (*endpoint != "detail" && *endpoint != "stats") {
      return std::unexpected(
          CoreError::invalid_argument("invalid bridge workspace tasks endpoint"));
    }
    rest.push_back(*endpoint);
  }
  return client::bridge_facade::workspace_request("GET", provider, workspace_id, std::move(rest));
}

CoreResult<AuthedCustomRequest> bridge_workspace_tasks_request_with_context(
    std::string_view provider, std::string_view workspace_id,
    const std::optional<std::string>& endpoint, const BridgeWorkspaceRequestContext& context) {
  auto request = bridge_workspace_tasks_request(provider, workspace_id, endpoint);
  if (!request) return request;
  return AuthedCustomRequest::create(request->method(), request->segments(),
                                     context.query_pairs());
}

CoreResult<AuthedCustomRequest> bridge_workspace_task_list_request_with_context(
    std::string_view provider, std::string_view workspace_id, const TaskListFilterDto& filters,
    const BridgeWorkspaceRequestContext& context) {
  QueryPairs query;
  add_present(query, "query", filters.query);
  add_present(query, "created_after", filters.created_after);
  add_present(query, "created_before", filters.created_before);
  add_present(query, "updated_after", filters.updated_after);
  add_present(query, "updated_before", filters.updated_before);
  for (const auto& status : filters.status) add_present(query, "status", status);
  if (filters.limit) query.emplace_back("limit", std::to_string(*filters.limit));
  add_present(query, "cursor", filters.cursor);
  add_context(query, context);
  auto request = bridge_workspace_tasks_request(provider, workspace_id, std::nullopt);
  if (!request) return request;
  return AuthedCustomRequest::create(request->method(), request->segments(), std::move(query));
}

CoreResult<AuthedCustomRequest> bridge_workspace_task_detail_request_with_context(
    std::string_view provider, std::string_view workspace_id, std::string_view slug,
    const BridgeWorkspaceRequestContext& context) {
  std::string trimmed(base::text::trim(slug));
  if (trimmed.empty()) return std::unexpected(CoreError::invalid_argument("task slug is required"));
  QueryPairs query{{"slug", std::move(trimmed)}};
  add_context(query, context);
  auto request = bridge_workspace_tasks_request(provider, workspace_id, std::string("detail"));
  if (!request) return request;
  return AuthedCustomRequest::create(request->method(), request->segments(), std::move(query));
}

CoreResult<AuthedCustomRequest> wexel_task_list_request_with_context(
    std::string_view provider, std::string_view workspace_id,
    const std::optional<std::string>& keyword, const std::optional<std::string>& phase,
    std::optional<std::uint32_t> page, std::optional<std::uint32_t> page_size,
    const BridgeWorkspaceRequestContext& context) {
  QueryPairs query;
  add_context(query, context);
  auto checked = bridge_workspace_tasks_request(provider, workspace_id, std::nullopt);
  if (!checked) return checked;
  auto filters = platform_api::normalize_wexel_task_list_filters(keyword, phase, page, page_size);
  if (!filters) return std::unexpected(std::move(filters.error()));
  if (filters->keyword) query.emplace_back("keyword", *filters->keyword);
  if (filters->phase) query.emplace_back("phase", *filters->phase);
  if (page) query.emplace_back("page", std::to_string(*page));
  if (page_size) query.emplace_back("pageSize", std::to_string(*page_size));
  auto segments = checked->segments();
  segments.back() = "task-items";
  return AuthedCustomRequest::create("GET", std::move(segments), std::move(query));
}

CoreResult<AuthedCustomRequest> wexel_task_comments_request_with_context(
    std::string_view provider, std::string_view workspace_id, std::string_view task_ref,
    std::optional<std::uint32_t> page, std::optional<std::uint32_t> page_size,
    const BridgeWorkspaceRequestContext& context) {
  QueryPairs query;
  add_context(query, context);
  if (page) query.emplace_back("page", std::to_string(*page));
  if (page_size) query.emplace_back("pageSize", std::to_string(*page_size));
  auto checked = bridge_workspace_tasks_request(provider, workspace_id, std::nullopt);
  if (!checked) return checked;
  std::string reference(base::text::trim(task_ref));
  if (reference.empty()) {
    return std::unexpected(CoreError::invalid_argument("task reference is required"));
  }
  auto segments = checked->segments();
  segments.back() = "task-items";
  segments.push_back(std::move(reference));
  segments.push_back("comments");
  return AuthedCustomRequest::create("GET", std::move(segments), std::move(query));
}

CoreResult<AuthedCustomRequest> wexel_task_conversation_locations_request(
    std::string_view provider, const std::vector<std::string>& conversation_ids) {
  if (auto valid = validate_bridge_provider(provider); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  if (conversation_ids.empty() || conversation_ids.size() > 100) {
    return std::unexpected(
        CoreError::invalid_argument("conversation IDs must contain between 1 and 100 entries"));
  }
  base::json::Value ids = base::json::Value::array({});
  for (const auto& id : conversation_ids) {
    auto trimmed = base::text::trim(id);
    if (trimmed.empty() || base::text::scalar_count(trimmed) > 256) {
      return std::unexpected(CoreError::invalid_argument("invalid conversation ID"));
    }
    ids.push_back(std::string(trimmed));
  }
  auto request = AuthedCustomRequest::create(
      "POST", {bridge_provider_segment(provider), "conversation-locations"});
  if (!request) return request;
  // Only looks the conversations up.
  return std::move(*request).as_read_only().with_json_body(
      base::json::Value::object({{"conversation_ids", std::move(ids)}}));
}

}  // namespace requests

CoreResult<std::vector<ConversationLocationDto>> parse_conversation_locations(AuthedResponse answer) {
  auto read = read_answer<ConversationLocationsResponseDto>(answer.body, "conversation locations: ");
  if (!read) return std::unexpected(std::move(read.error()));
  return std::move(read->links);
}

CoreResult<WexelTaskListPageDto> parse_wexel_task_list(AuthedResponse answer) {
  return read_answer<WexelTaskListPageDto>(answer.body, "wexel task list: ");
}

CoreResult<WexelTaskCommentsPageDto> parse_wexel_task_comments(AuthedResponse answer) {
  return read_answer<WexelTaskCommentsPageDto>(answer.body, "wexel task comments: ");
}

CoreResult<TaskListResponseDto> parse_bridge_task_list(AuthedResponse answer) {
  return read_answer<TaskListResponseDto>(answer.body, "bridge task list: ");
}

CoreResult<TaskStatsDto> parse_bridge_task_stats(AuthedResponse answer) {
  return read_answer<TaskStatsDto>(answer.body, "bridge task stats: ");
}

CoreResult<TaskDetailDto> parse_bridge_task_detail(AuthedResponse answer) {
  return read_answer<TaskDetailDto>(answer.body, "bridge task detail: ");
}

}  // namespace bridge_workspace

using client::bridge_facade::ask;

base::Task<CoreResult<TaskListResponseDto>> list_bridge_tasks(MatrixCore core, std::string provider,
                                                              std::string workspace_id,
                                                              TaskListFilterDto filters,
                                                              TaskRequestPlace place) {
  return ask(
      std::move(core),
      [provider, workspace_id, filters, place] {
        return bridge_workspace::requests::bridge_workspace_task_list_request_with_context(
            provider, workspace_id, filters, bridge_workspace::request_context(place));
      },
      std::string("bridge task list"), bridge_workspace::parse_bridge_task_list);
}

base::Task<CoreResult<TaskDetailDto>> get_bridge_task_detail(MatrixCore core, std::string provider,
                                                             std::string workspace_id,
                                                             std::string slug,
                                                             TaskRequestPlace place) {
  return ask(
      std::move(core),
      [provider, workspace_id, slug, place] {
        return bridge_workspace::requests::bridge_workspace_task_detail_request_with_context(
            provider, workspace_id, slug, bridge_workspace::request_context(place));
      },
      std::string("bridge task detail"), bridge_workspace::parse_bridge_task_detail);
}

namespace {

// The active client, the request, the bridge sender with its label, then the parser.
template <class T, class Build>
base::Task<CoreResult<T>> through_bridge(MatrixCore core, Build build, std::string label,
                                         CoreResult<T> (*parse)(AuthedResponse)) {
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  CoreResult<AuthedCustomRequest> request = build();
  if (!request) co_return std::unexpected(std::move(request.error()));
  auto sending = client::bridge_facade::send_bridge_request_with_context(
      std::move(active->client), std::move(*request), label);
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return parse(std::move(*answer));
}

}  // namespace

base::Task<CoreResult<std::vector<ConversationLocationDto>>> get_wexel_conversation_locations(
    MatrixCore core, std::string provider, std::vector<std::string> conversation_ids) {
  return through_bridge(
      std::move(core),
      [provider, conversation_ids] {
        return bridge_workspace::requests::wexel_task_conversation_locations_request(
            provider, conversation_ids);
      },
      "conversation locations", bridge_workspace::parse_conversation_locations);
}

base::Task<CoreResult<TaskStatsDto>> get_bridge_task_stats(MatrixCore core, std::string provider,
                                                           std::string workspace_id,
                                                           TaskRequestPlace place) {
  auto asking = ask(
      core,
      [provider, workspace_id, place] {
        return bridge_workspace::requests::bridge_workspace_tasks_request_with_context(
            provider, workspace_id, std::string("stats"), bridge_workspace::request_context(place));
      },
      std::string("bridge task stats"), bridge_workspace::parse_bridge_task_stats);
  auto stats = co_await std::move(asking);
  if (!stats || !stats->recent_active_tasks.empty()) co_return stats;
  constexpr std::string_view kTarget = "matrix_core::client::bridge_facade";
  auto take = core.active_client();
  auto active = co_await std::move(take);
  auto listing = bridge_workspace::requests::bridge_workspace_task_list_request_with_context(
      provider, workspace_id, TaskListFilterDto{}, bridge_workspace::request_context(place));
  // The list could not be sent: the statistics stay as the bridge answered them.
  auto not_loaded = [&](const CoreError& error) {
    base::log::warn(
        kTarget, "failed to load recent active tasks",
        {{"error", error.display()}, {"provider", provider}, {"workspace_id", workspace_id}});
  };
  if (!active) {
    not_loaded(active.error());
    co_return stats;
  }
  if (!listing) {
    not_loaded(listing.error());
    co_return stats;
  }
  auto sending =
      active->client->api().send(listing->method(), custom_request_target(*listing), std::nullopt);
  auto answered = co_await std::move(sending);
  if (!answered) {
    not_loaded(from_mxc("bridge task list", answered.error()));
    co_return stats;
  }
  auto list = bridge_workspace::parse_bridge_task_list(
      client::bridge_facade::answer_record(std::move(*answered)));
  if (!list) {
    base::log::warn(kTarget, "failed to parse recent active tasks",
                    {{"error", list.error().display()},
                     {"provider", provider},
                     {"workspace_id", workspace_id}});
    co_return stats;
  }
  stats->recent_active_tasks = bridge_workspace::task_recency::recent_active_tasks(
      std::move(list->tasks), bridge_workspace::task_recency::current_epoch_seconds(core.clock()));
  co_return stats;
}

base::Task<CoreResult<WexelTaskListPageDto>> list_wexel_tasks_through_bridge(
    MatrixCore core, std::string provider, std::string workspace_id,
    std::optional<std::string> keyword, std::optional<std::string> phase,
    std::optional<std::uint32_t> page, std::optional<std::uint32_t> page_size,
    TaskRequestPlace place) {
  return through_bridge(
      std::move(core),
      [=] {
        return bridge_workspace::requests::wexel_task_list_request_with_context(
            provider, workspace_id, keyword, phase, page, page_size,
            bridge_workspace::request_context(place));
      },
      "wexel task list", bridge_workspace::parse_wexel_task_list);
}

base::Task<CoreResult<WexelTaskCommentsPageDto>> wexel_task_comments_through_bridge(
    MatrixCore core, std::string provider, std::string workspace_id, std::string task_ref,
    std::optional<std::uint32_t> page, std::optional<std::uint32_t> page_size,
    TaskRequestPlace place) {
  return through_bridge(
      std::move(core),
      [=] {
        return bridge_workspace::requests::wexel_task_comments_request_with_context(
            provider, workspace_id, task_ref, page, page_size,
            bridge_workspace::request_context(place));
      },
      "wexel task comments", bridge_workspace::parse_wexel_task_comments);
}

base::Task<CoreResult<std::vector<TaskConversationLinksDto>>>
get_wexel_task_conversation_links_batch(MatrixCore core,
                                        const platform_api::PlatformClient& platform,
                                        std::string provider, std::string workspace_id,
                                        std::vector<std::string> task_item_ids,
                                        TaskRequestPlace place) {
  constexpr std::string_view kTarget = "matrix_core::client::bridge_facade";
  const auto& source = place.source_type;
  if (!source || (*source != "wexel" && *source != "tovra")) {
    co_return std::unexpected(
        CoreError::invalid_argument("source type is required for task conversation links"));
  }
  auto reading = platform_api::latest_task_conversations(platform, *source, std::move(workspace_id),
                                                         std::move(task_item_ids));
  auto latest = co_await std::move(reading);
  if (!latest) co_return std::unexpected(std::move(latest.error()));
  // The conversations to place, in the order their tasks' reads finished.
  std::vector<std::string> to_resolve;
  std::set<std::string> queued;
  for (std::size_t place : latest->finished) {
    const auto& conversation = latest->tasks[place].second;
    if (conversation && queued.insert(conversation->id).second) {
      to_resolve.push_back(conversation->id);
    }
  }
  std::map<std::string, ConversationLocationDto> locations;
  for (std::size_t start = 0; start < to_resolve.size(); start += 100) {
    std::vector<std::string> chunk(
        to_resolve.begin() + static_cast<std::ptrdiff_t>(start),
        to_resolve.begin() + static_cast<std::ptrdiff_t>(std::min(start + 100, to_resolve.size())));
    auto asking = get_wexel_conversation_locations(core, provider, std::move(chunk));
    auto found = co_await std::move(asking);
    if (!found) {
      base::log::warn(kTarget, "failed to resolve conversation locations for an active task batch",
                      {{"error", found.error().display()}});
      continue;
    }
    for (auto& location : *found) {
      std::string id = location.conversation_id;
      locations.insert_or_assign(std::move(id), std::move(location));
    }
  }
  std::vector<TaskConversationLinksDto> out;
  for (auto& [task, conversation] : latest->tasks) {
    TaskConversationLinksDto links{.task_item_id = task, .conversations = {}};
    if (conversation) {
      if (auto it = locations.find(conversation->id); it != locations.end()) {
        links.conversations.push_back(TaskConversationLinkDto{.conversation_id = conversation->id,
                                                              .title = conversation->title,
                                                              .location = it->second});
      }
    }
    out.push_back(std::move(links));
  }
  co_return out;
}

}  // namespace matrix_core

template struct base::json::Record<matrix_core::TaskListFilterDto>;
template struct base::json::Record<matrix_core::TaskConversationLinkDto>;
template struct base::json::Record<matrix_core::TaskConversationLinksDto>;
