/*
 * Binds each workspace command name to one request type and one answer type at compile time, so
 * the code that answers a command and the code that calls it can share the same constant. A call
 * is described by a plain request struct, a TypedCommand constant that pairs it with its answer,
 * and a Codec specialisation that maps the struct's members to camelCase JSON keys.
 * for_each_command walks the constants for code that must treat the whole family alike. Nothing
 * here does any work or holds mutable state. A new command needs its struct, its constant, a line
 * in for_each_command and, for a new struct, a codec with its extern declaration.
 */
#pragma once
// The typed contract of the workspaces the user has at a bridge service: their lists and
// categories, visibility and name, the managed list and the hosted workspace's creation,
// preparation, delete, restore and permanent delete, the members' accounts, the web origin of
// the provider's workspace site, and the execution environment chosen for a room.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ipc/typed_command.hpp"
#include "app/ipc_codecs/workspace_results.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/bridge_workspace/records/assistants_bots.hpp"
#include "matrix_core/bridge_workspace/records/workspace_records.hpp"
#include "matrix_core/bridge_workspace/workspace_lists.hpp"
#include "matrix_core/client/bridge_facade/assistant_service.hpp"
#include "matrix_core/client/bridge_facade/client_agent_service.hpp"
#include "matrix_core/client/bridge_facade/workspace_lifecycle_service.hpp"

namespace app::commands::workspace_lifecycle_contract {

namespace mc = matrix_core;

// Shared by kGetBrowserOrigin and kListManagedWorkspaces, so a member added for one of them also
// enters the other's request.
struct ProviderRequest {
  std::string provider;
};
struct VisibilityRequest {
  std::string provider;
  std::string workspace_id;
  // The initialiser gives a request built in C++ a definite value; without it a
  // default-initialised request would hold an indeterminate enum. The codec below lists this field
  // without a `defaulted` mark, so don't read the initialiser as a promise about JSON that lacks
  // the key.
  mc::WorkspaceVisibility visibility = mc::WorkspaceVisibility::Private;
  std::optional<std::string> source_type, source_id, tunnel_id;
};
// Has the same addressing members as VisibilityRequest: provider and workspace id are plain
// strings, while the source and the tunnel may be absent. `name` is the new name, not a key to
// find the workspace by.
struct RenameRequest {
  std::string provider;
  std::string workspace_id;
  std::string name;
  std::optional<std::string> source_type, source_id, tunnel_id;
};
// The caller supplies `request_id` with the creation itself, so it already knows the id while the
// answer is still pending. That is what lets a cancel refer to a creation that has not returned
// yet.
struct CreateHostedRequest {
  std::string provider;
  std::string name;
  std::vector<std::string> repository_urls;
  mc::HostedWorkspaceImageProfile image_profile = mc::HostedWorkspaceImageProfile::Basic;
  // The id hosted_workspace_create_cancel withdraws the creation by.
  std::string request_id;
};
// Carries no provider or workspace id, so the id alone has to single out the creation. It must
// equal the `request_id` sent in CreateHostedRequest.
struct CreateCancelRequest {
  std::string request_id;
};
// One shape for delete, restore and permanent delete: the payload does not say which is meant,
// only the command name does. Sending the same request through another constant therefore compiles
// and asks for a different action. Unlike the visibility and rename requests, it has no tunnel id.
struct HostedChangeRequest {
  std::string provider;
  std::string workspace_id;
  std::optional<std::string> source_type, source_id;
};
// Holds two separate ids: `preparation_id` names the preparation to finish, `request_id` belongs
// to this call. Both are strings, so swapping them compiles.
struct PreparationCompleteRequest {
  std::string provider;
  std::string preparation_id;
  std::string request_id;
};
struct PreparationDiscardRequest {
  std::string provider;
  std::string preparation_id;
};
// Everything but the provider is optional, which keeps "not stated" apart from a real value: an
// empty `page` differs from a page of 0, and an empty `uncategorized` differs from false. No
// default page or page size is set here. Nothing in the type ties `category` to `uncategorized`
// either, so both can be present at once.
struct WorkspaceListRequest {
  std::string provider;
  std::optional<mc::bridge_workspace::WorkspacePermissionFilter> permission_filter;
  std::optional<std::string> keyword;
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> page_size;
  std::optional<bool> include_created_by;
  std::optional<std::string> category;
  std::optional<bool> uncategorized;
  std::optional<std::string> source_type;
};
// The narrowing members of WorkspaceListRequest without paging or category choice. Passing the
// same permission filter, keyword and source type to both asks for categories under the same
// conditions as the list.
struct CategoriesRequest {
  std::string provider;
  std::optional<mc::bridge_workspace::WorkspacePermissionFilter> permission_filter;
  std::optional<std::string> keyword;
  std::optional<std::string> source_type;
};
struct WorkspaceRequest {
  std::string provider;
  std::string workspace_id;
};
// Used to read and to clear a room's environment. The room id is part of the key, so the choice is
// addressed per room and workspace, not per workspace alone.
struct RoomWorkspaceRequest {
  std::string provider;
  std::string workspace_id;
  std::string room_id;
};
struct SetEnvironmentRequest {
  std::string provider;
  std::string workspace_id;
  std::string room_id;
  // A plain string, not an optional: this request has no way to say "no environment". Removing the
  // choice goes through kClearExecutionEnvironment instead.
  std::string execution_environment_id;
};

// The web origin of the provider's workspace site; left out when the provider names none.
struct BrowserOriginAnswer {
  std::optional<std::string> browser_origin;
};

namespace bw = mc::bridge_workspace;
// The constants are `inline` so that every translation unit refers to the same object;
// for_each_command is a template in a header and names them, and its definition must mean the same
// thing everywhere. They also come before the codecs, which works only while instantiating
// TypedCommand itself does not need a request's Codec: a specialisation declared after its first
// implicit instantiation is ill-formed.
inline constexpr ipc::TypedCommand<WorkspaceListRequest, bw::BridgeWorkspaceListDto>
    kListWorkspaces{"bridge_workspaces_list"};
inline constexpr ipc::TypedCommand<CategoriesRequest, mc::BridgeWorkspaceCategoryListDto>
    kListCategories{"bridge_workspace_categories_list"};
inline constexpr ipc::TypedCommand<ProviderRequest, BrowserOriginAnswer> kGetBrowserOrigin{
    "bridge_workspace_browser_origin"};
inline constexpr ipc::TypedCommand<WorkspaceRequest, mc::WorkspaceMembersProvisionDto>
    kProvisionMembers{"bridge_workspace_members_provision"};
inline constexpr ipc::TypedCommand<VisibilityRequest, mc::SetWorkspaceVisibilityResponseDto>
    kSetVisibility{"workspace_set_visibility"};
// The answer is an `ipc` type, whereas the neighbouring commands answer with `matrix_core`
// records.
inline constexpr ipc::TypedCommand<RenameRequest, ipc::WorkspaceResponseDto> kRename{
    "workspace_rename"};
inline constexpr ipc::TypedCommand<ProviderRequest, mc::ManagedWorkspaceListDto>
    kListManagedWorkspaces{"managed_workspaces_list"};
inline constexpr ipc::TypedCommand<CreateHostedRequest, mc::CreateHostedWorkspaceResponseDto>
    kCreateHosted{"hosted_workspace_create"};
// Answers with a bool, unlike discarding a preparation, which answers nothing. A caller can thus
// tell two outcomes of a cancel apart without treating either as an error.
inline constexpr ipc::TypedCommand<CreateCancelRequest, bool> kCancelCreateHosted{
    "hosted_workspace_create_cancel"};
// Answers with the same type as kCreateHosted, so a caller can handle a finished preparation and a
// direct creation through one path.
inline constexpr ipc::TypedCommand<PreparationCompleteRequest,
                                   mc::CreateHostedWorkspaceResponseDto>
    kCompletePreparation{"hosted_workspace_preparation_complete"};
inline constexpr ipc::TypedCommand<PreparationDiscardRequest, void> kDiscardPreparation{
    "hosted_workspace_preparation_discard"};
// This and the next two constants differ only in their name string, as their request and answer
// types are identical. The compiler cannot notice if two of the strings are exchanged.
inline constexpr ipc::TypedCommand<HostedChangeRequest, void> kDeleteHosted{
    "hosted_workspace_delete"};
inline constexpr ipc::TypedCommand<HostedChangeRequest, void> kRestoreHosted{
    "hosted_workspace_restore"};
inline constexpr ipc::TypedCommand<HostedChangeRequest, void> kPermanentlyDeleteHosted{
    "hosted_workspace_permanent_delete"};
inline constexpr ipc::TypedCommand<RoomWorkspaceRequest, mc::ExecutionEnvironmentSettingsDto>
    kGetExecutionEnvironment{"bridge_execution_environment_get"};
inline constexpr ipc::TypedCommand<SetEnvironmentRequest, mc::SetExecutionEnvironmentResponseDto>
    kSetExecutionEnvironment{"bridge_execution_environment_set"};
inline constexpr ipc::TypedCommand<RoomWorkspaceRequest, void> kClearExecutionEnvironment{
    "bridge_execution_environment_clear"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  // Each constant may have its own type, so `visit` must be a generic callable, such as a lambda
  // taking `const auto&`. It is called many times and hence never forwarded, which could move from
  // it on the first call. The list is kept by hand in declaration order: a constant missing here
  // still compiles, but whoever relies on this walk does not see it.
  visit(kListWorkspaces);
  visit(kListCategories);
  visit(kGetBrowserOrigin);
  visit(kProvisionMembers);
  visit(kSetVisibility);
  visit(kRename);
  visit(kListManagedWorkspaces);
  visit(kCreateHosted);
  visit(kCancelCreateHosted);
  visit(kCompletePreparation);
  visit(kDiscardPreparation);
  visit(kDeleteHosted);
  visit(kRestoreHosted);
  visit(kPermanentlyDeleteHosted);
  visit(kGetExecutionEnvironment);
  visit(kSetExecutionEnvironment);
  visit(kClearExecutionEnvironment);
}

}  // namespace app::commands::workspace_lifecycle_contract

namespace base::json {

// The pattern all codecs below follow: the specialisation supplies `name` and `fields`, and the
// Record base is given the struct type. The fields are pointers to members, so renaming a member
// breaks the build here, while a member added to the struct and not listed goes unnoticed by the
// compiler and stays unknown to the codec.
template <>
struct Codec<app::commands::workspace_lifecycle_contract::ProviderRequest> : Record<app::commands::workspace_lifecycle_contract::ProviderRequest> {
  using R = app::commands::workspace_lifecycle_contract::ProviderRequest;
  // The string carries no namespace, so it is more specific than the C++ name ProviderRequest.
  // Other codecs below do the same, for instance WorkspaceRequest as "BridgeWorkspaceRequest".
  static constexpr std::string_view name = "WorkspaceProviderRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
  };
};
// Keeps files that include this header from instantiating Record's non-inline members themselves.
// One source file must hold the matching `template struct` definition, or uses of those members
// fail to link; the same goes for each extern line below.
extern template struct Record<app::commands::workspace_lifecycle_contract::ProviderRequest>;

template <>
struct Codec<app::commands::workspace_lifecycle_contract::VisibilityRequest> : Record<app::commands::workspace_lifecycle_contract::VisibilityRequest> {
  using R = app::commands::workspace_lifecycle_contract::VisibilityRequest;
  static constexpr std::string_view name = "WorkspaceVisibilityRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("workspaceId", &R::workspace_id),
      field("visibility", &R::visibility),
      field("sourceType", &R::source_type),
      field("sourceId", &R::source_id),
      field("tunnelId", &R::tunnel_id),
  };
};
extern template struct Record<app::commands::workspace_lifecycle_contract::VisibilityRequest>;

template <>
struct Codec<app::commands::workspace_lifecycle_contract::RenameRequest> : Record<app::commands::workspace_lifecycle_contract::RenameRequest> {
  using R = app::commands::workspace_lifecycle_contract::RenameRequest;
  static constexpr std::string_view name = "WorkspaceRenameRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("workspaceId", &R::workspace_id),
      field("name", &R::name),
      field("sourceType", &R::source_type),
      field("sourceId", &R::source_id),
      field("tunnelId", &R::tunnel_id),
  };
};
extern template struct Record<app::commands::workspace_lifecycle_contract::RenameRequest>;

template <>
struct Codec<app::commands::workspace_lifecycle_contract::CreateHostedRequest> : Record<app::commands::workspace_lifecycle_contract::CreateHostedRequest> {
  using R = app::commands::workspace_lifecycle_contract::CreateHostedRequest;
  static constexpr std::string_view name = "HostedWorkspaceCreateRequest";
  // `repositoryUrls` and `imageProfile` have no `defaulted` mark, although the struct can be
  // default-built with an empty list and the Basic profile.
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("name", &R::name),
      field("repositoryUrls", &R::repository_urls),
      field("imageProfile", &R::image_profile),
      field("requestId", &R::request_id),
  };
};
extern template struct Record<app::commands::workspace_lifecycle_contract::CreateHostedRequest>;

template <>
struct Codec<app::commands::workspace_lifecycle_contract::CreateCancelRequest> : Record<app::commands::workspace_lifecycle_contract::CreateCancelRequest> {
  using R = app::commands::workspace_lifecycle_contract::CreateCancelRequest;
  static constexpr std::string_view name = "HostedWorkspaceCreateCancelRequest";
  static constexpr auto fields = Fields{
      field("requestId", &R::request_id),
  };
};
extern template struct Record<app::commands::workspace_lifecycle_contract::CreateCancelRequest>;

template <>
struct Codec<app::commands::workspace_lifecycle_contract::HostedChangeRequest> : Record<app::commands::workspace_lifecycle_contract::HostedChangeRequest> {
  using R = app::commands::workspace_lifecycle_contract::HostedChangeRequest;
  static constexpr std::string_view name = "HostedWorkspaceChangeRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("workspaceId", &R::workspace_id),
      field("sourceType", &R::source_type),
      field("sourceId", &R::source_id),
  };
};
extern template struct Record<app::commands::workspace_lifecycle_contract::HostedChangeRequest>;

template <>
struct Codec<app::commands::workspace_lifecycle_contract::PreparationCompleteRequest> : Record<app::commands::workspace_lifecycle_contract::PreparationCompleteRequest> {
  using R = app::commands::workspace_lifecycle_contract::PreparationCompleteRequest;
  static constexpr std::string_view name = "HostedWorkspacePreparationCompleteRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("preparationId", &R::preparation_id),
      field("requestId", &R::request_id),
  };
};
extern template struct Record<app::commands::workspace_lifecycle_contract::PreparationCompleteRequest>;

template <>
struct Codec<app::commands::workspace_lifecycle_contract::PreparationDiscardRequest> : Record<app::commands::workspace_lifecycle_contract::PreparationDiscardRequest> {
  using R = app::commands::workspace_lifecycle_contract::PreparationDiscardRequest;
  static constexpr std::string_view name = "HostedWorkspacePreparationDiscardRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("preparationId", &R::preparation_id),
  };
};
extern template struct Record<app::commands::workspace_lifecycle_contract::PreparationDiscardRequest>;

template <>
struct Codec<app::commands::workspace_lifecycle_contract::WorkspaceListRequest> : Record<app::commands::workspace_lifecycle_contract::WorkspaceListRequest> {
  using R = app::commands::workspace_lifecycle_contract::WorkspaceListRequest;
  static constexpr std::string_view name = "BridgeWorkspaceListRequest";
  // The keys are the contract with the page: changing a string here compiles on the C++ side but
  // breaks callers that still send the old key.
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("permissionFilter", &R::permission_filter),
      field("keyword", &R::keyword),
      field("page", &R::page),
      field("pageSize", &R::page_size),
      field("includeCreatedBy", &R::include_created_by),
      field("category", &R::category),
      field("uncategorized", &R::uncategorized),
      field("sourceType", &R::source_type),
  };
};
extern template struct Record<app::commands::workspace_lifecycle_contract::WorkspaceListRequest>;

template <>
struct Codec<app::commands::workspace_lifecycle_contract::CategoriesRequest> : Record<app::commands::workspace_lifecycle_contract::CategoriesRequest> {
  using R = app::commands::workspace_lifecycle_contract::CategoriesRequest;
  static constexpr std::string_view name = "BridgeWorkspaceCategoriesRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("permissionFilter", &R::permission_filter),
      field("keyword", &R::keyword),
      field("sourceType", &R::source_type),
  };
};
extern template struct Record<app::commands::workspace_lifecycle_contract::CategoriesRequest>;

template <>
struct Codec<app::commands::workspace_lifecycle_contract::WorkspaceRequest> : Record<app::commands::workspace_lifecycle_contract::WorkspaceRequest> {
  using R = app::commands::workspace_lifecycle_contract::WorkspaceRequest;
  static constexpr std::string_view name = "BridgeWorkspaceRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("workspaceId", &R::workspace_id),
  };
};
extern template struct Record<app::commands::workspace_lifecycle_contract::WorkspaceRequest>;

template <>
struct Codec<app::commands::workspace_lifecycle_contract::RoomWorkspaceRequest> : Record<app::commands::workspace_lifecycle_contract::RoomWorkspaceRequest> {
  using R = app::commands::workspace_lifecycle_contract::RoomWorkspaceRequest;
  static constexpr std::string_view name = "RoomWorkspaceRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("workspaceId", &R::workspace_id),
      field("roomId", &R::room_id),
  };
};
extern template struct Record<app::commands::workspace_lifecycle_contract::RoomWorkspaceRequest>;

template <>
struct Codec<app::commands::workspace_lifecycle_contract::SetEnvironmentRequest> : Record<app::commands::workspace_lifecycle_contract::SetEnvironmentRequest> {
  using R = app::commands::workspace_lifecycle_contract::SetEnvironmentRequest;
  static constexpr std::string_view name = "SetExecutionEnvironmentRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("workspaceId", &R::workspace_id),
      field("roomId", &R::room_id),
      field("executionEnvironmentId", &R::execution_environment_id),
  };
};
extern template struct Record<app::commands::workspace_lifecycle_contract::SetEnvironmentRequest>;

template <>
struct Codec<app::commands::workspace_lifecycle_contract::BrowserOriginAnswer> : Record<app::commands::workspace_lifecycle_contract::BrowserOriginAnswer> {
  using R = app::commands::workspace_lifecycle_contract::BrowserOriginAnswer;
  static constexpr std::string_view name = "WorkspaceBrowserOrigin";
  // The only field of this contract marked `omit_when_absent`. With an empty optional the answer
  // is an object without the key, rather than one with `browserOrigin` set to null, so a reader
  // should test for the key's absence.
  static constexpr auto fields = Fields{
      field("browserOrigin", &R::browser_origin, omit_when_absent),
  };
};
extern template struct Record<app::commands::workspace_lifecycle_contract::BrowserOriginAnswer>;

}  // namespace base::json
