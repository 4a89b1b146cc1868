#include "matrix_core/platform_api/direct_file_request.hpp"

#include <chrono>
#include <variant>

#include "base/json/codec.hpp"
#include "base/log/log.hpp"
#include "base/text/text.hpp"
#include "matrix_core/platform_api/platform_urls.hpp"

namespace matrix_core::client::workspace_files_direct {
namespace {

using base::json::Value;
using platform_api::PlatformAccess;
using platform_api::PlatformClient;
using platform_api::PlatformRawResponse;
using platform_api::PlatformResult;
namespace log = base::log;
constexpr std::string_view kTarget = log::targets::kCore;
using Kind = WorkspaceFileFailureKind;

std::optional<std::string> trimmed_member(const Value& object, std::string_view key) {
  const Value* v = object.is_object() ? object.find(key) : nullptr;
  if (!v || !v->as_string()) return std::nullopt;
  std::string_view trimmed = base::text::trim(v->as_string()->view());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> present(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view trimmed = base::text::trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string workspace_path(const std::string& workspace_id) {
  return "api/v1/workspaces/" + platform_api::path_segment(workspace_id);
}

bool under_tmp(std::string_view path) {
  return path.starts_with("/tmp/") || path.starts_with("/private/tmp/");
}

struct Mode {
  std::string name;
  std::chrono::seconds time_limit{60};
  std::optional<std::uint64_t> byte_limit;
};

Mode mode_of(std::string_view action, std::optional<std::uint64_t> max_bytes) {
  auto file_limit = [&] {
    return max_bytes && *max_bytes < kMaxFileBytes ? *max_bytes : kMaxFileBytes;
  };
  if (action == "list") return {"tree", std::chrono::seconds(60), std::nullopt};
  if (action == "search") return {"search", std::chrono::seconds(120), std::nullopt};
  if (action == "metadata") return {"metadata", std::chrono::seconds(60), std::nullopt};
  if (action == "preview") return {"stream", std::chrono::seconds(60), file_limit()};
  if (action == "content") return {"content", std::chrono::seconds(60), file_limit()};
  if (action == "download") return {"download", std::chrono::seconds(60), file_limit()};
  return {std::string(action), std::chrono::seconds(60), std::nullopt};
}

struct Inputs {
  std::string workspace_id;
  std::string action;
  std::string path;
  std::optional<std::string> keyword;
  std::optional<std::string> conversation_id;
  // The context named a conversation at all, blank or not (only a non-blank one scopes the
  // request).
  bool conversation_given = false;
  std::optional<std::string> source;
  std::optional<std::string> environment_id;
  std::optional<std::uint64_t> max_bytes;
};

base::Task<PlatformResult<PlatformRawResponse>> send_file_request(
    const PlatformClient& api, const PlatformAccess& access, const Inputs& in, const Mode& mode,
    const ReadonlyWorkspaceFileRequest& request) {
  auto sending = api.platform_get_response(
      access, workspace_path(in.workspace_id) + "/files/" + mode.name,
      workspace_file_query(mode.name, request, in.keyword), mode.time_limit, mode.byte_limit);
  co_return co_await std::move(sending);
}

// The request the explorer's path resolves to, or the failure that ends the call.
base::Task<PlatformResult<ReadonlyWorkspaceFileRequest>> resolve_request(
    const WorkspaceFileLookup& lookup, const PlatformClient& api, const PlatformAccess& access,
    const Inputs& in) {
  const bool scoped = in.conversation_id.has_value();
  const std::string_view trimmed = base::text::trim(in.path);
  if (!is_absolute_workspace_path(in.path)) {
    if (scoped && !in.source) {
      auto asking =
          fetch_conversation_execution_root(api, access, in.workspace_id, in.conversation_id);
      auto found = co_await std::move(asking);
      if (!found) co_return std::unexpected(std::move(found.error()));
      if (*found && (*found)->execution_environment_id) {
        auto request =
            readonly_workspace_file_request(in.action, in.path, std::string(kExecutionRoot),
                                            (*found)->execution_environment_id);
        if (!request) co_return std::unexpected(failure_of(Kind::InvalidWorkspaceContext));
        co_return std::move(*request);
      }
    }
    auto request =
        readonly_workspace_file_request(in.action, in.path, in.source, in.environment_id);
    if (!request) co_return std::unexpected(failure_of(Kind::InvalidWorkspaceContext));
    co_return std::move(*request);
  }

  // An absolute path: its own request form when the platform serves one, else made relative
  // to the root of the conversation's environment.
  std::optional<ReadonlyWorkspaceFileRequest> kept;
  const Kind remembered = Kind::OutsideWorkspace;
  if (trimmed.starts_with('/')) {
    auto built = readonly_absolute_workspace_file_request(in.action, in.path, in.source,
                                                          in.environment_id);
    if (auto* refused = std::get_if<Kind>(&built)) co_return std::unexpected(failure_of(*refused));
    kept = std::get<std::optional<ReadonlyWorkspaceFileRequest>>(std::move(built));
  }
  auto kept_or_remembered = [&]() -> PlatformResult<ReadonlyWorkspaceFileRequest> {
    if (kept) return std::move(*kept);
    return std::unexpected(failure_of(remembered));
  };
  if (!scoped) co_return kept_or_remembered();

  std::optional<WorkspaceRoot> found;
  if (in.environment_id) {
    auto asking =
        fetch_execution_binding_local_path(api, access, in.workspace_id, *in.environment_id);
    auto answer = co_await std::move(asking);
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    found = std::move(*answer);
  } else {
    auto asking =
        fetch_conversation_execution_root(api, access, in.workspace_id, in.conversation_id);
    auto answer = co_await std::move(asking);
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    found = std::move(*answer);
  }
  if (found && is_absolute_workspace_path(found->root)) {
    const auto& found_id = found->execution_environment_id;
    const std::string root_name(found_id ? kExecutionRoot : kPrimaryRoot);
    if ((in.environment_id && in.environment_id != found_id) ||
        (in.source && *in.source != root_name)) {
      co_return std::unexpected(failure_of(Kind::InvalidWorkspaceContext));
    }
    auto relative = resolve_workspace_relative_path(in.path, base::text::trim(found->root));
    std::optional<ReadonlyWorkspaceFileRequest> request;
    if (relative) request = readonly_workspace_file_request(in.action, *relative, root_name, found_id);
    if (request) co_return std::move(*request);
    co_return kept_or_remembered();
  }
  if (in.source != std::optional<std::string>(kExecutionRoot) && !in.environment_id) {
    auto asking = lookup.primary_root();
    auto primary = co_await std::move(asking);
    if (!primary) co_return std::unexpected(std::move(primary.error()));
    if (is_absolute_workspace_path(*primary)) {
      auto relative = resolve_workspace_relative_path(in.path, *primary);
      std::optional<ReadonlyWorkspaceFileRequest> request;
      if (relative) {
        request = readonly_workspace_file_request(in.action, *relative, std::string(kPrimaryRoot),
                                                  std::nullopt);
      }
      if (request) co_return std::move(*request);
    }
  }
  // No environment of the conversation holds the path; a temporary file may still be served.
  if (under_tmp(trimmed)) co_return kept_or_remembered();
  co_return std::unexpected(failure_of(Kind::ConversationEnvironmentUnavailable));
}

// After a failed content, preview or download: the link target's path when the entry is a
// symbolic link the platform did not follow; a failure for a broken link or one to a folder.
base::Task<std::optional<PlatformResult<std::string>>> probe_link(
    const PlatformClient& api, const PlatformAccess& access, const Inputs& in,
    const ReadonlyWorkspaceFileRequest& request) {
  using Probe = std::optional<PlatformResult<std::string>>;
  if (base::text::trim_start(request.path).empty()) co_return Probe{};
  Mode metadata{"metadata", std::chrono::seconds(60), std::nullopt};
  auto sending = send_file_request(api, access, in, metadata, request);
  auto answer = co_await std::move(sending);
  if (!answer) co_return Probe{};
  auto document = base::json::parse(answer->body);
  if (!document) co_return Probe{};
  const Value* record = &*document;
  if (const Value* data = document->is_object() ? document->find("data") : nullptr;
      data && data->is_object()) {
    record = data;
  }
  if (!record->is_object()) co_return Probe{};
  const Value* type = record->find("type");
  if (!type) type = record->find("kind");
  const Value* target = record->find("symlinkTarget");
  const bool link = (type && type->as_string() && type->as_string()->view() == "symlink") ||
                    (target && target->as_string() && !target->as_string()->empty());
  if (!link) co_return Probe{};
  const Value* broken = record->find("isBrokenSymlink");
  const Value* target_type = record->find("symlinkTargetType");
  std::string_view target_kind =
      target_type && target_type->as_string() ? target_type->as_string()->view() : "";
  if ((broken && broken->as_bool() && *broken->as_bool()) || target_kind == "broken") {
    co_return Probe{std::unexpected(failure_of(Kind::SymlinkBroken))};
  }
  if (target_kind == "directory") co_return Probe{std::unexpected(failure_of(Kind::SymlinkDirectory))};
  std::string_view target_text = target && target->as_string() ? target->as_string()->view() : "";
  auto resolved = resolve_workspace_symlink_target_path(request.path, target_text);
  if (!resolved) co_return Probe{};
  co_return Probe{std::move(*resolved)};
}

base::Task<PlatformResult<DirectFileResponse>> run_request(const PlatformClient& api,
                                                           PlatformAccess access, Inputs in) {
  log::debug(kTarget, "loading workspace file directly",
             {{"workspace_id", in.workspace_id},
              {"action", in.action},
              {"source", in.source.value_or("")},
              {"execution_environment_id", in.environment_id.value_or("")},
              {"conversation_scoped", in.conversation_given}});
  DirectWorkspaceFileLookup lookup(api, access, in.workspace_id);
  auto resolving = resolve_request(lookup, api, access, in);
  auto request = co_await std::move(resolving);
  if (!request) co_return std::unexpected(std::move(request.error()));
  const Mode mode = mode_of(in.action, in.max_bytes);
  auto sending = send_file_request(api, access, in, mode, *request);
  auto answer = co_await std::move(sending);
  if (answer) co_return DirectFileResponse{std::move(*request), std::move(*answer)};
  auto mapped = [&](const platform_api::PlatformApiFailure& failure) {
    return map_file_failure(failure, request->absolute, in.path);
  };
  if (answer.error().status == std::optional<std::uint16_t>(401)) {
    co_return std::unexpected(mapped(answer.error()));
  }
  if (in.action == "content" || in.action == "preview" || in.action == "download") {
    auto probing = probe_link(api, access, in, *request);
    auto probe = co_await std::move(probing);
    if (probe) {
      if (!*probe) co_return std::unexpected(std::move(probe->error()));
      ReadonlyWorkspaceFileRequest followed = *request;
      followed.path = std::move(**probe);
      auto resending = send_file_request(api, access, in, mode, followed);
      auto second = co_await std::move(resending);
      if (second) co_return DirectFileResponse{std::move(followed), std::move(*second)};
      co_return std::unexpected(mapped(second.error()));
    }
  }
  co_return std::unexpected(mapped(answer.error()));
}

}  // namespace

std::optional<WorkspaceRoot> conversation_execution_root(const Value& status) {
  const Value* object = &status;
  if (const Value* data = status.is_object() ? status.find("data") : nullptr;
      data && data->is_object()) {
    object = data;
  }
  if (!object->is_object()) return std::nullopt;
  const Value* environment = object->find("executionEnvironment");
  std::optional<std::string> root;
  const Value* local = environment && environment->is_object() ? environment->find("localPath")
                                                               : nullptr;
  if (local && local->as_string()) {
    root = trimmed_member(*environment, "localPath");
    if (!root) return std::nullopt;
  } else if (const Value* primary = object->find("primaryWorkspaceRoot");
             primary && primary->as_string()) {
    root = trimmed_member(*object, "primaryWorkspaceRoot");
    if (!root) return std::nullopt;
  } else {
    return std::nullopt;
  }
  std::optional<std::string> environment_id;
  if (environment && environment->is_object()) {
    environment_id = trimmed_member(*environment, "executionEnvironmentId");
  }
  return WorkspaceRoot{std::move(*root), std::move(environment_id)};
}

base::Task<PlatformResult<std::string>> DirectWorkspaceFileLookup::primary_root() const {
  return fetch_workspace_primary_root(*api_, access_, workspace_id_);
}

base::Task<PlatformResult<std::string>> fetch_workspace_primary_root(const PlatformClient& api,
                                                                     PlatformAccess access,
                                                                     std::string workspace_id) {
  auto reading = api.platform_get_json<Value>(access, workspace_path(workspace_id), {});
  auto record = co_await std::move(reading);
  if (!record) co_return std::unexpected(std::move(record.error()));
  co_return workspace_primary_root(*record);
}

base::Task<PlatformResult<std::optional<WorkspaceRoot>>> fetch_execution_binding_local_path(
    const PlatformClient& api, PlatformAccess access, std::string workspace_id,
    std::string environment_id) {
  auto reading = api.platform_get_json<Value>(
      access, workspace_path(workspace_id) + "/execution-bindings/candidates",
      {{"page", "1"}, {"pageSize", "100"}});
  auto answer = co_await std::move(reading);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  const Value* list = nullptr;
  if (answer->is_object()) {
    const Value* data = answer->find("data");
    if (data && data->is_object()) list = data->find("list");
    if (!list) list = answer->find("list");
  }
  if (!list || !list->as_array()) co_return std::optional<WorkspaceRoot>{};
  for (const auto& element : *list->as_array()) {
    const Value* id = element.is_object() ? element.find("id") : nullptr;
    if (!id || !id->as_string() || id->as_string()->view() != environment_id) continue;
    auto local = trimmed_member(element, "localPath");
    if (!local) co_return std::optional<WorkspaceRoot>{};
    co_return std::optional<WorkspaceRoot>{WorkspaceRoot{std::move(*local), environment_id}};
  }
  co_return std::optional<WorkspaceRoot>{};
}

base::Task<PlatformResult<std::optional<WorkspaceRoot>>> fetch_conversation_execution_root(
    const PlatformClient& api, PlatformAccess access, std::string workspace_id,
    std::optional<std::string> conversation_id) {
  if (!conversation_id) co_return std::optional<WorkspaceRoot>{};
  auto reading = api.platform_get_json<Value>(
      access,
      workspace_path(workspace_id) + "/chat/conversations/" +
          platform_api::path_segment(*conversation_id) + "/status",
      {});
  auto status = co_await std::move(reading);
  if (!status) co_return std::unexpected(std::move(status.error()));
  co_return conversation_execution_root(*status);
}

base::Task<CoreResult<DirectFileResponse>> direct_readonly_file_request(
    const PlatformClient& api, std::string platform, std::string workspace_id, std::string action,
    std::string path, std::optional<std::string> keyword,
    bridge_workspace::BridgeWorkspaceRequestContext context, std::optional<std::uint64_t> max_bytes) {
  Inputs inputs{.workspace_id = std::move(workspace_id),
                .action = std::move(action),
                .path = std::move(path),
                .keyword = std::move(keyword),
                .conversation_id = present(context.conversation_id),
                .conversation_given = context.conversation_id.has_value(),
                .source = present(context.source),
                .environment_id = present(context.execution_environment_id),
                .max_bytes = max_bytes};
  platform_api::PlatformOperation<DirectFileResponse> operation =
      [&api, inputs](PlatformAccess access) { return run_request(api, std::move(access), inputs); };
  auto running = api.with_platform_access(std::move(platform), std::move(operation));
  co_return co_await std::move(running);
}

}  // namespace matrix_core::client::workspace_files_direct
