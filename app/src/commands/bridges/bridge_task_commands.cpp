/*
 * Answers the task commands of the workspace pages: lists, details, comments, statistics and
 * conversations. Each handler moves what it needs out of its request, awaits one call of the core
 * or platform API and turns the result into an IPC reply through one shared helper. The source
 * type picks the route: for lists, comments and statistics a known platform is asked directly and
 * anything else goes through the bridge, while the Wexel detail and conversation commands refuse a
 * request without a known platform. The direct route needs a platform client built from the call's
 * core and the sessions held in the application state.
 */
#include "app/commands/bridges/bridge_task_commands.hpp"

#include "app/commands/bridges/bridge_task_contract.hpp"
#include "app/commands/core/app_state.hpp"
#include "app/commands/core/core_call.hpp"
#include "app/ipc/error_object.hpp"
#include "base/log/log.hpp"
#include "matrix_core/client/bridge_facade/task_service.hpp"
#include "matrix_core/platform_api/direct_reads.hpp"
#include "matrix_core/platform_api/direct_tasks.hpp"
#include "matrix_core/platform_api/platform_client.hpp"

namespace app::commands {
namespace {

namespace mc = matrix_core;
using namespace bridge_task_contract;
template <class T>
using Reply = ipc::Reply<T>;

// The room and source the request ends with.
template <class Request>
mc::TaskRequestPlace place_of(Request& request) {
  // The four fields are moved out, so afterwards the source type must be read from the returned
  // place and no longer from the request. The other fields, such as the provider and workspace id,
  // stay intact for the caller to move later.
  return mc::TaskRequestPlace{std::move(request.room_id), std::move(request.source_type),
                              std::move(request.source_id), std::move(request.tunnel_id)};
}

// Turns the outcome of a core call into the reply of a command; the handlers here end with it once
// their request has been awaited.
template <class T>
Reply<T> replied(mc::CoreResult<T> result) {
  // A CoreError has to pass through core_failure to become the error object the page receives; a
  // value is moved out of the result, not copied.
  if (!result) return core_failure(result.error());
  return std::move(*result);
}

base::Task<Reply<mc::TaskListResponseDto>> bridge_tasks_list(std::shared_ptr<ipc::Call> call,
                                                             TaskListRequest request) {
  auto core = core_of(*call);
  // The error of core_of already has the reply's form, so it is passed on as it is, without
  // core_failure.
  if (!core) co_return std::unexpected(core.error());
  auto place = place_of(request);
  auto listing = mc::list_bridge_tasks(*core, std::move(request.provider),
                                       std::move(request.workspace_id),
                                       std::move(request.filters), std::move(place));
  co_return replied(co_await std::move(listing));
}

// Follows the same path as the list, with the task named by its slug; the source type travels
// along in the place but picks no route here.
base::Task<Reply<mc::TaskDetailDto>> bridge_tasks_get_detail(std::shared_ptr<ipc::Call> call,
                                                             TaskDetailRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto place = place_of(request);
  auto detail = mc::get_bridge_task_detail(*core, std::move(request.provider),
                                           std::move(request.workspace_id),
                                           std::move(request.slug), std::move(place));
  co_return replied(co_await std::move(detail));
}

// The one request here without a room and source: the provider and the conversation ids are all
// that is passed on.
base::Task<Reply<std::vector<mc::ConversationLocationDto>>> wexel_conversation_locations(
    std::shared_ptr<ipc::Call> call, ConversationLocationsRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto asking = mc::get_wexel_conversation_locations(*core, std::move(request.provider),
                                                     std::move(request.conversation_ids));
  co_return replied(co_await std::move(asking));
}

base::Task<Reply<std::vector<mc::TaskConversationLinksDto>>> wexel_task_conversation_links_batch(
    std::shared_ptr<ipc::Call> call, ConversationLinksRequest request) {
  // The state is needed besides the core because the platform client takes its sessions from
  // there. A missing state is reported as plain text, hence fail_text.
  auto state = call->state<AppState>();
  if (!state) co_return ipc::fail_text(state.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // The platform client lives in this frame until the batch has ended.
  const auto platform =
      mc::platform_api::PlatformClient::for_core(*core, (*state)->platform_sessions);
  // This handler chooses no route itself: the batch receives the platform client and the place
  // together.
  auto place = place_of(request);
  auto batch = mc::get_wexel_task_conversation_links_batch(
      *core, platform, std::move(request.provider), std::move(request.workspace_id),
      std::move(request.task_item_ids), std::move(place));
  co_return replied(co_await std::move(batch));
}

constexpr std::string_view kLog = "app::commands";

// The platform a source type names for the direct route ("wexel" or "tovra", exactly); none
// for the bridge route.
std::optional<std::string> direct_platform(const mc::TaskRequestPlace& place) {
  // An empty optional equals no string, so a missing source type yields none, and so does "Wexel"
  // or " wexel", since neither case nor spaces are adjusted.
  if (place.source_type == "wexel" || place.source_type == "tovra") return place.source_type;
  return std::nullopt;
}

// Builds a client for one call from the shared platform sessions. The error is plain text, so
// callers wrap it in fail_text and not in core_failure.
std::expected<mc::platform_api::PlatformClient, std::string> platform_client(
    const ipc::Call& call, const mc::MatrixCore& core) {
  auto state = call.state<AppState>();
  if (!state) return std::unexpected(state.error());
  return mc::platform_api::PlatformClient::for_core(core, (*state)->platform_sessions);
}

// Lists tasks by keyword, phase and page over either route. Both routes end in the same page type,
// so the caller does not see which one answered.
base::Task<Reply<mc::WexelTaskListPageDto>> wexel_tasks_list(std::shared_ptr<ipc::Call> call,
                                                             WexelTaskListRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto place = place_of(request);
  auto platform = direct_platform(place);
  // Logged before the route is taken, because the calls below move the provider and workspace id
  // out of the request.
  base::log::debug(kLog, "loading workspace task list",
                   {{"provider", request.provider},
                    {"workspace_id", request.workspace_id},
                    {"source_type", place.source_type.value_or("")},
                    {"direct", platform.has_value()}});
  if (!platform) {
    // On the bridge route keyword, phase, page and page size are handed over as they came; the
    // normalizing below applies to the direct route only.
    auto listing = mc::list_wexel_tasks_through_bridge(
        *core, std::move(request.provider), std::move(request.workspace_id),
        std::move(request.keyword), std::move(request.phase), request.page, request.page_size,
        std::move(place));
    co_return replied(co_await std::move(listing));
  }
  // Filters that are refused end the command here, before a platform client is built.
  auto filters = mc::platform_api::normalize_wexel_task_list_filters(
      request.keyword, request.phase, request.page, request.page_size);
  if (!filters) co_return core_failure(filters.error());
  auto api = platform_client(*call, *core);
  if (!api) co_return ipc::fail_text(api.error());
  // The direct call gets the platform, workspace id and filters; the provider, room and tunnel of
  // the request play no part in it.
  auto listing = mc::platform_api::direct_tasks_list(
      *api, *platform, std::move(request.workspace_id), std::move(*filters));
  co_return replied(co_await std::move(listing));
}

base::Task<Reply<mc::platform_api::WexelTaskDetailDto>> wexel_tasks_get_detail(
    std::shared_ptr<ipc::Call> call, WexelTaskRequest request) {
  // The source type is checked before the core is asked for, so a request without a known platform
  // gets the invalid-argument error even when no core is available. There is no bridge route to
  // fall back on.
  auto place = place_of(request);
  auto platform = direct_platform(place);
  if (!platform) {
    co_return core_failure(
        mc::CoreError::invalid_argument("source type is required for direct task detail"));
  }
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // Has to come before the direct call, which moves the workspace id and task reference away.
  base::log::debug(kLog, "loading task detail directly",
                   {{"workspace_id", request.workspace_id},
                    {"task_ref", request.task_ref},
                    {"platform", *platform}});
  auto api = platform_client(*call, *core);
  if (!api) co_return ipc::fail_text(api.error());
  auto detail = mc::platform_api::direct_task_detail(
      *api, *platform, std::move(request.workspace_id), std::move(request.task_ref));
  co_return replied(co_await std::move(detail));
}

// Reads one page of a task's comments, with the route chosen as for the task list.
base::Task<Reply<mc::WexelTaskCommentsPageDto>> wexel_tasks_get_comments(
    std::shared_ptr<ipc::Call> call, WexelTaskCommentsRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto place = place_of(request);
  auto platform = direct_platform(place);
  base::log::debug(kLog, "loading workspace task comments",
                   {{"provider", request.provider},
                    {"workspace_id", request.workspace_id},
                    {"task_ref", request.task_ref},
                    {"source_type", place.source_type.value_or("")},
                    {"direct", platform.has_value()}});
  if (!platform) {
    auto comments = mc::wexel_task_comments_through_bridge(
        *core, std::move(request.provider), std::move(request.workspace_id),
        std::move(request.task_ref), request.page, request.page_size, std::move(place));
    co_return replied(co_await std::move(comments));
  }
  // Page and page size go to the direct call unchanged too; unlike the task list, no filter step
  // precedes it here.
  auto api = platform_client(*call, *core);
  if (!api) co_return ipc::fail_text(api.error());
  auto comments = mc::platform_api::direct_task_comments(
      *api, *platform, std::move(request.workspace_id), std::move(request.task_ref), request.page,
      request.page_size);
  co_return replied(co_await std::move(comments));
}

base::Task<Reply<std::vector<mc::platform_api::WexelTaskConversationDto>>>
wexel_tasks_get_conversations(std::shared_ptr<ipc::Call> call,
                              WexelTaskConversationsRequest request) {
  // Direct only, with the same order of checks as the task detail: the platform first, then the
  // core, then the client. The task is named by its task id here, not by a task reference.
  auto place = place_of(request);
  auto platform = direct_platform(place);
  if (!platform) {
    co_return core_failure(
        mc::CoreError::invalid_argument("source type is required for task conversations"));
  }
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto api = platform_client(*call, *core);
  if (!api) co_return ipc::fail_text(api.error());
  auto conversations = mc::platform_api::direct_task_conversations(
      *api, *platform, std::move(request.workspace_id), std::move(request.task_id));
  co_return replied(co_await std::move(conversations));
}

// Counts for a whole workspace, so beyond the route only the workspace id matters on the direct
// side; the bridge side also needs the provider and the place.
base::Task<Reply<mc::TaskStatsDto>> bridge_tasks_get_stats(std::shared_ptr<ipc::Call> call,
                                                          TaskStatsRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto place = place_of(request);
  auto platform = direct_platform(place);
  base::log::debug(kLog, "loading workspace task stats",
                   {{"provider", request.provider},
                    {"workspace_id", request.workspace_id},
                    {"source_type", place.source_type.value_or("")},
                    {"direct", platform.has_value()}});
  if (!platform) {
    auto stats = mc::get_bridge_task_stats(*core, std::move(request.provider),
                                           std::move(request.workspace_id), std::move(place));
    co_return replied(co_await std::move(stats));
  }
  auto api = platform_client(*call, *core);
  if (!api) co_return ipc::fail_text(api.error());
  auto stats =
      mc::platform_api::direct_task_stats(*api, *platform, std::move(request.workspace_id));
  co_return replied(co_await std::move(stats));
}

}  // namespace

// The handlers have internal linkage, so this table is how the rest of the program reaches them; a
// new handler must be added here under its contract constant.
void register_bridge_task_commands(ipc::CommandTable& table) {
  table.add(kListTasks, bridge_tasks_list);
  table.add(kGetTaskDetail, bridge_tasks_get_detail);
  table.add(kGetConversationLocations, wexel_conversation_locations);
  table.add(kGetConversationLinksBatch, wexel_task_conversation_links_batch);
  table.add(kGetTaskStats, bridge_tasks_get_stats);
  table.add(kListWexelTasks, wexel_tasks_list);
  table.add(kGetWexelTaskDetail, wexel_tasks_get_detail);
  table.add(kGetWexelTaskComments, wexel_tasks_get_comments);
  table.add(kGetWexelTaskConversations, wexel_tasks_get_conversations);
}

}  // namespace app::commands

// Explicit instantiations put the JSON record code of the nine request types, one for each handler
// above, into this translation unit. They stand at global scope because an instantiation must be
// in a namespace that encloses the template, which app::commands does not. A program may hold only
// one such definition per type, so none of them may be repeated in another source file.
template struct base::json::Record<app::commands::bridge_task_contract::TaskListRequest>;
template struct base::json::Record<app::commands::bridge_task_contract::TaskDetailRequest>;
template struct base::json::Record<app::commands::bridge_task_contract::TaskStatsRequest>;
template struct base::json::Record<app::commands::bridge_task_contract::WexelTaskListRequest>;
template struct base::json::Record<app::commands::bridge_task_contract::WexelTaskRequest>;
template struct base::json::Record<app::commands::bridge_task_contract::WexelTaskCommentsRequest>;
template struct base::json::Record<app::commands::bridge_task_contract::WexelTaskConversationsRequest>;
template struct base::json::Record<app::commands::bridge_task_contract::ConversationLinksRequest>;
template struct base::json::Record<app::commands::bridge_task_contract::ConversationLocationsRequest>;
