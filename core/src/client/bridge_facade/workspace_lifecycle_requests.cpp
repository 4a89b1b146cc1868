// The bridge service's owned workspaces: visibility, rename, the managed list and the hosted
// workspace's life, with the normalisation of the workspace summaries the service answers.
#include "base/runtime/time.hpp"
#include "base/text/text.hpp"
#include "matrix_core/client/bridge_facade/workspace_lifecycle_service.hpp"
#include "matrix_core/client/room_rules/room_rules.hpp"
#include "service_call.hpp"

namespace matrix_core {
namespace bridge_workspace {
namespace {

using base::json::Value;
using client::bridge_facade::checked_workspace_name;
using client::bridge_facade::read_answer;
using client::bridge_facade::with_body;
using client::bridge_facade::workspace_request;

// Builds paths that hang directly off the provider. With rest {"workspaces", "managed"} the path
// is the provider's segment, then workspaces, then managed. The provider is validated before its
// segment is derived, so a bad one never reaches the path.
CoreResult<AuthedCustomRequest> provider_request(std::string method, std::string_view provider,
                                                 std::vector<std::string> rest) {
  if (auto valid = validate_bridge_provider(provider); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  std::vector<std::string> segments{bridge_provider_segment(provider)};
  for (auto& s : rest) segments.push_back(std::move(s));
  return AuthedCustomRequest::create(std::move(method), std::move(segments));
}

// P / "workspaces" / "preparations" / {id} / rest; a blank id is "workspace id is required".
CoreResult<AuthedCustomRequest> preparation_request(std::string method, std::string_view provider,
                                                    std::string_view preparation_id,
                                                    std::vector<std::string> rest) {
  if (auto valid = validate_bridge_provider(provider); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  // Trimmed before the emptiness test, so an id of spaces alone is refused and " p1 " is sent as
  // "p1".
  std::string id(base::text::trim(preparation_id));
  if (id.empty()) return std::unexpected(CoreError::invalid_argument("workspace id is required"));
  std::vector<std::string> tail{std::move(id)};
  for (auto& s : rest) tail.push_back(std::move(s));
  // The word "preparations" takes the place of the workspace id, and the real id leads the
  // remaining segments.
  return workspace_request(std::move(method), provider, "preparations", std::move(tail));
}

// The numbers are passed by position, so used, limit and remaining must stay in the order the DTO
// expects.
HostedWorkspaceQuotaDto quota_of(const RawHostedWorkspaceQuota& raw) {
  return {raw.used, raw.limit, raw.remaining};
}

}  // namespace

namespace requests {

// The context travels as query parameters and the new visibility as the JSON body.
CoreResult<AuthedCustomRequest> set_workspace_visibility_request(
    std::string_view provider, std::string_view workspace_id, WorkspaceVisibility visibility,
    const BridgeWorkspaceRequestContext& context) {
  return with_body(
      workspace_request("PUT", provider, workspace_id, {"visibility"}, context.query_pairs()),
      Value::object({{"visibility", base::json::to_value(visibility)}}));
}

// Renames with a PATCH on the workspace's own path; the empty segment list adds nothing after the
// id. The first failing check decides the error, so a blank id is reported even when the name is
// bad too.
CoreResult<AuthedCustomRequest> rename_workspace_request(
    std::string_view provider, std::string_view workspace_id, std::string_view name,
    const BridgeWorkspaceRequestContext& context) {
  // The provider, the workspace id and the name are checked before the path segments are.
  if (auto valid = validate_bridge_provider(provider); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  if (base::text::is_blank(workspace_id)) {
    return std::unexpected(CoreError::invalid_argument("workspace id is required"));
  }
  // The trimmed name is what gets sent, so "  Docs " is stored in the body as "Docs".
  auto trimmed = checked_workspace_name(name);
  if (!trimmed) return std::unexpected(std::move(trimmed.error()));
  return with_body(workspace_request("PATCH", provider, workspace_id, {}, context.query_pairs()),
                   Value::object({{"name", *trimmed}}));
}

// Takes no context, because the list covers the provider as a whole and not one workspace.
CoreResult<AuthedCustomRequest> managed_workspaces_list_request(std::string_view provider) {
  return provider_request("GET", provider, {"workspaces", "managed"});
}

// The path is built first, so an invalid provider is reported before an invalid name. The body has
// the trimmed name and an image profile of either "developer" or "basic".
CoreResult<AuthedCustomRequest> create_hosted_workspace_request(
    std::string_view provider, std::string_view name,
    const std::vector<std::string>& repository_urls, bool developer_image) {
  auto request = provider_request("POST", provider, {"workspaces"});
  if (!request) return request;
  auto trimmed = checked_workspace_name(name);
  if (!trimmed) return std::unexpected(std::move(trimmed.error()));
  Value body = Value::object(
      {{"name", *trimmed}, {"image_profile", developer_image ? "developer" : "basic"}});
  // With no repositories the key is left out altogether, not sent as an empty array.
  if (!repository_urls.empty()) {
    Value repositories = Value::array({});
    for (const auto& url : repository_urls) {
      // Each entry is an object with a single url field. Order and duplicates are kept as given.
      repositories.push_back(Value::object({{"url", std::string(base::text::trim(url))}}));
    }
    body.set("repositories", std::move(repositories));
  }
  return with_body(std::move(request), body);
}

// Deletes through the workspace's own path. The permanent variant uses the same verb and differs
// only by a trailing "permanent" segment, so the two are easy to swap by mistake.
CoreResult<AuthedCustomRequest> delete_hosted_workspace_request(
    std::string_view provider, std::string_view workspace_id,
    const BridgeWorkspaceRequestContext& context) {
  return workspace_request("DELETE", provider, workspace_id, {}, context.query_pairs());
}

// A POST to the "restore" segment under the workspace, with no JSON body added.
CoreResult<AuthedCustomRequest> restore_hosted_workspace_request(
    std::string_view provider, std::string_view workspace_id,
    const BridgeWorkspaceRequestContext& context) {
  return workspace_request("POST", provider, workspace_id, {"restore"}, context.query_pairs());
}

// The "permanent" segment is all that separates this from the ordinary delete, so it must not be
// dropped.
CoreResult<AuthedCustomRequest> permanently_delete_hosted_workspace_request(
    std::string_view provider, std::string_view workspace_id,
    const BridgeWorkspaceRequestContext& context) {
  return workspace_request("DELETE", provider, workspace_id, {"permanent"},
                           context.query_pairs());
}

// An empty rest aims the DELETE at the preparation itself.
CoreResult<AuthedCustomRequest> discard_hosted_workspace_preparation_request(
    std::string_view provider, std::string_view preparation_id) {
  return preparation_request("DELETE", provider, preparation_id, {});
}

// Posts to "complete" beneath the preparation. The answer is read by the same parser as a
// creation's, since both can yield a workspace or a preparation.
CoreResult<AuthedCustomRequest> complete_hosted_workspace_preparation_request(
    std::string_view provider, std::string_view preparation_id) {
  return preparation_request("POST", provider, preparation_id, {"complete"});
}

}  // namespace requests

// The text passed to read_answer names the operation, so a body that cannot be read is traceable
// to this call.
CoreResult<WorkspaceVisibility> parse_workspace_visibility(AuthedResponse answer) {
  auto read = read_answer<SetWorkspaceVisibilityResponseDto>(answer.body, "set workspace visibility: ");
  if (!read) return std::unexpected(std::move(read.error()));
  return read->visibility;
}

// A body can be readable and still hold no usable workspace. The mapping then yields nothing, and
// this is reported as an error because the caller needs the renamed summary.
CoreResult<BridgeWorkspaceSummaryDto> parse_renamed_workspace(AuthedResponse answer) {
  auto read = read_answer<RawRenameWorkspaceResponse>(answer.body, "rename workspace: ");
  if (!read) return std::unexpected(std::move(read.error()));
  auto summary = map_bridge_workspace_summary(std::move(read->workspace));
  if (!summary) {
    return std::unexpected(CoreError::matrix("rename workspace response is missing workspace"));
  }
  return std::move(*summary);
}

// Lenient about single entries but strict about the whole: an unreadable body fails, an absent
// list counts as empty, and entries that cannot be normalised are dropped without failing the
// rest.
CoreResult<ManagedWorkspaceListDto> parse_managed_workspaces(AuthedResponse answer) {
  auto read = read_answer<RawManagedWorkspaceListResponse>(answer.body, "managed workspaces list: ");
  if (!read) return std::unexpected(std::move(read.error()));
  ManagedWorkspaceListDto out;
  for (auto& raw : read->workspaces.value_or(std::vector<RawBridgeWorkspaceSummary>{})) {
    if (auto summary = map_bridge_workspace_summary(std::move(raw))) {
      out.workspaces.push_back(std::move(*summary));
    }
  }
  for (auto& raw : read->deleted_workspaces.value_or(std::vector<RawDeletedHostedWorkspace>{})) {
    auto id = normalize_optional_text(std::move(raw.id));
    auto name = normalize_optional_text(std::move(raw.name));
    // A deleted workspace needs an id, a name and a deletion time to be listed. The source type
    // and source id may be missing and are then passed on as empty optionals.
    if (!id || !name || !raw.deleted_at) continue;
    out.deleted_workspaces.push_back({std::move(*id), std::move(*name), *raw.deleted_at,
                                      normalize_optional_text(std::move(raw.source_type)),
                                      normalize_optional_text(std::move(raw.source_id))});
  }
  out.hosted_quota = quota_of(read->hosted_quota);
  return out;
}

// Reads the answers of both creation and completion. The result holds a workspace, a preparation
// or both, but never neither.
CoreResult<CreateHostedWorkspaceResponseDto> parse_created_hosted_workspace(
    std::string_view body) {
  auto read = read_answer<RawCreateHostedWorkspaceResponse>(body, "create hosted workspace: ");
  if (!read) return std::unexpected(std::move(read.error()));
  CreateHostedWorkspaceResponseDto out;
  if (read->workspace) out.workspace = map_bridge_workspace_summary(std::move(*read->workspace));
  // Tests the mapped workspace, not the raw one. A workspace that does not survive mapping
  // therefore counts as missing, and the answer is accepted only if a preparation came with it.
  if (!out.workspace && !read->preparation) {
    return std::unexpected(
        CoreError::matrix("create hosted workspace response is missing workspace or preparation"));
  }
  out.preparation = std::move(read->preparation);
  out.hosted_quota = quota_of(read->hosted_quota);
  return out;
}

// Wraps the summary's own JSON by joining strings, giving {"workspace":...}. This holds only while
// to_json returns one complete JSON value.
std::string workspace_response_json(const BridgeWorkspaceSummaryDto& workspace) {
  return R"({"workspace":)" + base::json::to_json(workspace) + "}";
}

}  // namespace bridge_workspace

namespace client::bridge_facade {

// Both bounds apply after trimming and are inclusive. Length is counted in Unicode scalars, not
// bytes: with a limit of 128, a name of 128 "é" passes although it takes 256 bytes in UTF-8. Empty
// and overlong text get the same refusal.
CoreResult<std::string> trimmed_within(std::string_view text, std::size_t most,
                                       std::string_view refusal) {
  std::string trimmed(base::text::trim(text));
  std::size_t count = base::text::scalar_count(trimmed);
  if (count == 0 || count > most) {
    return std::unexpected(CoreError::invalid_argument(std::string(refusal)));
  }
  return trimmed;
}

// Rename and creation share this check, so both accept the same names.
CoreResult<std::string> checked_workspace_name(std::string_view name) {
  return trimmed_within(name, 128, "workspace name must be between 1 and 128 characters");
}

// Transport failures count as passing trouble, except a body that was too large, which would be so
// again, and a cancellation, which is a deliberate stop. Among HTTP errors only 500 and above
// qualify: 503 gives true, 404 gives false. Other kinds give false.
bool worth_another_attempt(const mxc::Error& error) {
  if (error.kind == mxc::ErrorKind::Transport) {
    return error.transport != mxc::TransportKind::BodyTooLarge &&
           error.transport != mxc::TransportKind::Cancelled;
  }
  return error.kind == mxc::ErrorKind::Http && error.status >= 500;
}

// Keeps only the status and the body. HTTP status codes have three digits, so narrowing to 16 bits
// loses nothing.
AuthedResponse answer_record(base::http::Response answer) {
  return AuthedResponse{.status = static_cast<std::uint16_t>(answer.status),
                        .body = std::move(answer.body)};
}

}  // namespace client::bridge_facade

namespace {

using client::bridge_facade::ask;
using client::bridge_facade::ignore_answer;
namespace requests = bridge_workspace::requests;

// Passed for visibility and rename only. Both set a value outright, so sending one again ends in
// the same state.
constexpr int kChangeAttempts = 3;
// Applies to each attempt and not to the whole call, so three attempts may spend up to 3 × 30 = 90
// seconds on requests alone.
constexpr std::chrono::seconds kChangeAttemptLimit{30};
// Ten minutes for deleting, restoring or permanently deleting a hosted workspace.
constexpr std::chrono::seconds kHostedChangeLimit{600};

// Sets the timeout and leaves the other options at their defaults. Limits given in seconds convert
// to milliseconds without loss.
mxc::api::RequestOptions limited(std::chrono::milliseconds per_attempt) {
  mxc::api::RequestOptions options;
  options.timeout = per_attempt;
  return options;
}

// A creation or completion, given up after the overall limit on the core's clock.
base::Task<CoreResult<CreateHostedWorkspaceResponseDto>> within_creation_limit(
    base::Clock* clock, base::Task<CoreResult<CreateHostedWorkspaceResponseDto>> exchange,
    std::string timed_out) {
  // Two results are nested here. The outer one tells whether the exchange finished within the
  // limit, the inner one how the exchange itself went.
  auto limited_exchange =
      base::timeout(*clock, kHostedWorkspaceCreationLimit, std::move(exchange));
  auto outcome = co_await std::move(limited_exchange);
  // Only an outer failure gets the timeout text. An error from the exchange is returned unchanged
  // by the line below.
  if (!outcome) co_return std::unexpected(CoreError::matrix(std::move(timed_out)));
  co_return std::move(*outcome);
}

}  // namespace

// This is not a coroutine: it returns the task that ask makes, and its parameters end with the
// call. The lambda therefore captures by value, as references would dangle if the request were
// built later. The other wrappers below do the same.
base::Task<CoreResult<WorkspaceVisibility>> set_workspace_visibility(
    MatrixCore core, std::string provider, std::string workspace_id,
    WorkspaceVisibility visibility, bridge_workspace::BridgeWorkspaceRequestContext context) {
  return ask(
      std::move(core),
      [provider, workspace_id, visibility, context] {
        return requests::set_workspace_visibility_request(provider, workspace_id, visibility,
                                                          context);
      },
      std::string("set workspace visibility"), bridge_workspace::parse_workspace_visibility,
      limited(kChangeAttemptLimit), kChangeAttempts);
}

// The name is checked inside the request builder, so a bad name comes back through the task's
// result and not from this call directly.
base::Task<CoreResult<BridgeWorkspaceSummaryDto>> rename_workspace(
    MatrixCore core, std::string provider, std::string workspace_id, std::string name,
    bridge_workspace::BridgeWorkspaceRequestContext context) {
  return ask(
      std::move(core),
      [provider, workspace_id, name, context] {
        return requests::rename_workspace_request(provider, workspace_id, name, context);
      },
      std::string("rename workspace"), bridge_workspace::parse_renamed_workspace,
      limited(kChangeAttemptLimit), kChangeAttempts);
}

// Passes neither options nor an attempt count, leaving both to the defaults of ask.
base::Task<CoreResult<ManagedWorkspaceListDto>> list_managed_workspaces(MatrixCore core,
                                                                        std::string provider) {
  return ask(
      std::move(core), [provider] { return requests::managed_workspaces_list_request(provider); },
      std::string("managed workspaces list"), bridge_workspace::parse_managed_workspaces);
}

base::Task<CoreResult<CreateHostedWorkspaceResponseDto>> create_hosted_workspace(
    MatrixCore core, std::string provider, std::string name,
    std::vector<std::string> repository_urls, HostedWorkspaceImageProfile profile) {
  // Taken before the core is moved away. Reading it inside the call below could touch a moved-from
  // core, since the order in which arguments are evaluated is not fixed. The pointer must stay
  // valid until the task ends.
  base::Clock* clock = &core.clock();
  return within_creation_limit(
      clock,
      ask(
          std::move(core),
          [provider, name, repository_urls, profile] {
            // Every profile other than Developer is sent as "basic".
            return requests::create_hosted_workspace_request(
                provider, name, repository_urls, profile == HostedWorkspaceImageProfile::Developer);
          },
          std::string("create hosted workspace"), bridge_workspace::parse_created_hosted_workspace),
      "create hosted workspace request timed out");
}

// Runs under the same overall limit and parser as a creation, but with its own label and timeout
// text.
base::Task<CoreResult<CreateHostedWorkspaceResponseDto>> complete_hosted_workspace_preparation(
    MatrixCore core, std::string provider, std::string preparation_id) {
  // Fetched ahead of the move of core, as in create_hosted_workspace.
  base::Clock* clock = &core.clock();
  return within_creation_limit(
      clock,
      ask(
          std::move(core),
          [provider, preparation_id] {
            return requests::complete_hosted_workspace_preparation_request(provider,
                                                                           preparation_id);
          },
          std::string("complete hosted workspace"),
          bridge_workspace::parse_created_hosted_workspace),
      "complete hosted workspace request timed out");
}

// Success carries no value, so the answer's body goes to ignore_answer instead of a parser.
base::Task<CoreResult<void>> discard_hosted_workspace_preparation(MatrixCore core,
                                                                  std::string provider,
                                                                  std::string preparation_id) {
  return ask(
      std::move(core),
      [provider, preparation_id] {
        return requests::discard_hosted_workspace_preparation_request(provider, preparation_id);
      },
      std::string("discard hosted workspace preparation"), ignore_answer);
}

// One entry point for three operations. The change is switched on twice: here for the label, and
// in the lambda for the request. A new kind of change has to be added to both.
base::Task<CoreResult<void>> change_hosted_workspace(
    MatrixCore core, HostedWorkspaceChange change, std::string provider, std::string workspace_id,
    bridge_workspace::BridgeWorkspaceRequestContext context) {
  std::string label;
  switch (change) {
    case HostedWorkspaceChange::Delete:
      label = "delete hosted workspace";
      break;
    case HostedWorkspaceChange::Restore:
      label = "restore hosted workspace";
      break;
    case HostedWorkspaceChange::PermanentDelete:
      label = "permanently delete hosted workspace";
      break;
  }
  // No attempt count is given, so the default of ask applies, unlike the three attempts for
  // visibility and rename.
  return ask(
      std::move(core),
      [change, provider, workspace_id, context] {
        switch (change) {
          case HostedWorkspaceChange::Restore:
            return requests::restore_hosted_workspace_request(provider, workspace_id, context);
          case HostedWorkspaceChange::PermanentDelete:
            return requests::permanently_delete_hosted_workspace_request(provider, workspace_id,
                                                                         context);
          // Delete leaves the switch for the return below it, which gives the lambda a result on
          // every path.
          case HostedWorkspaceChange::Delete:
            break;
        }
        return requests::delete_hosted_workspace_request(provider, workspace_id, context);
      },
      std::move(label), ignore_answer, limited(kHostedChangeLimit));
}

}  // namespace matrix_core

// These explicit instantiations stand outside matrix_core because C++ requires them in a namespace
// that encloses the template, and base::json is not inside matrix_core. They generate the JSON
// code for these types in this translation unit.
template struct base::json::UnitEnum<matrix_core::HostedWorkspaceImageProfile>;
template struct base::json::Record<matrix_core::DeletedHostedWorkspaceDto>;
template struct base::json::Record<matrix_core::ManagedWorkspaceListDto>;
template struct base::json::Record<matrix_core::CreateHostedWorkspaceResponseDto>;
