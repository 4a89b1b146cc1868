// The bridge service's records of hosted workspaces: a pending preparation (public key and the
// repositories to fill the workspace from), a deleted hosted workspace, and the creation and
// managed-list answers that carry them beside the live workspaces and the quota.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/bridge_workspace/records/workspace_records.hpp"

namespace matrix_core {

// Groups the hosted workspace answers around two outer records, one for creation and one for the
// managed list, which share the quota and live workspace types with the other workspace records. A
// creation answer can carry a workspace or a preparation, and a preparation in turn owns its list
// of repositories. The managed list keeps live and deleted workspaces in separate lists of
// different types. The codecs below map all of these to JSON keys, inner types ahead of the outer
// ones that contain them.
struct WorkspacePreparationRepositoryDto {
  std::string url;
  std::string directory;
};

struct WorkspacePreparationDto {
  std::string id;
  std::string name;
  std::string public_key;
  std::string fingerprint;
  // A plain vector, so no repositories is simply an empty list; there is no separate unset state
  // as there is for the lists in the managed answer.
  std::vector<WorkspacePreparationRepositoryDto> repositories;
};

struct RawDeletedHostedWorkspace {
  std::optional<std::string> id;
  std::optional<std::string> name;
  // A number, with no unit fixed here. Being optional, it keeps an unstated time apart from a time
  // of 0.
  std::optional<std::uint64_t> deleted_at;
  // Set independently of source_id, so code that needs the pair has to check both.
  std::optional<std::string> source_type;
  std::optional<std::string> source_id;
};

// Neither a workspace nor a preparation is accepted here; the API client refuses that answer.
struct RawCreateHostedWorkspaceResponse {
  // The two optionals allow four combinations, and the type rules out none of them, both set
  // included. A consumer has to test each before dereferencing it.
  std::optional<RawBridgeWorkspaceSummary> workspace;
  std::optional<WorkspacePreparationDto> preparation;
  RawHostedWorkspaceQuota hosted_quota;
};

struct RawManagedWorkspaceListResponse {
  std::optional<std::vector<RawBridgeWorkspaceSummary>> workspaces;
  // Unset and empty are different here: an empty list says there are no deleted workspaces, while
  // an unset one says nothing about them.
  std::optional<std::vector<RawDeletedHostedWorkspace>> deleted_workspaces;
  RawHostedWorkspaceQuota hosted_quota;
};

}  // namespace matrix_core

template <>
struct base::json::Codec<matrix_core::WorkspacePreparationRepositoryDto>
    : base::json::Record<matrix_core::WorkspacePreparationRepositoryDto> {
  using R = matrix_core::WorkspacePreparationRepositoryDto;
  static constexpr std::string_view name = "WorkspacePreparationRepositoryDto";
  static constexpr auto fields = Fields{
      field("url", &R::url),
      field("directory", &R::directory),
  };
};
extern template struct base::json::Record<matrix_core::WorkspacePreparationRepositoryDto>;

template <>
struct base::json::Codec<matrix_core::WorkspacePreparationDto>
    : base::json::Record<matrix_core::WorkspacePreparationDto> {
  using R = matrix_core::WorkspacePreparationDto;
  static constexpr std::string_view name = "WorkspacePreparationDto";
  // This record uses a camelCase key with a snake_case alias, so {"publicKey": "k"} and
  // {"public_key": "k"} both put "k" in public_key. The deleted workspace, creation and
  // managed-list records below use snake_case keys with no alias.
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("name", &R::name),
      field("publicKey", &R::public_key, alias("public_key")),
      field("fingerprint", &R::fingerprint),
      field("repositories", &R::repositories),
  };
};
extern template struct base::json::Record<matrix_core::WorkspacePreparationDto>;

template <>
struct base::json::Codec<matrix_core::RawDeletedHostedWorkspace>
    : base::json::Record<matrix_core::RawDeletedHostedWorkspace> {
  using R = matrix_core::RawDeletedHostedWorkspace;
  static constexpr std::string_view name = "RawDeletedHostedWorkspace";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("name", &R::name),
      field("deleted_at", &R::deleted_at),
      field("source_type", &R::source_type),
      field("source_id", &R::source_id),
  };
};
// Tells each including source file not to instantiate this Record itself, so the program needs one
// matching explicit instantiation definition. A new record that copies this pattern needs that
// definition as well as the declaration.
extern template struct base::json::Record<matrix_core::RawDeletedHostedWorkspace>;

template <>
struct base::json::Codec<matrix_core::RawCreateHostedWorkspaceResponse>
    : base::json::Record<matrix_core::RawCreateHostedWorkspaceResponse> {
  using R = matrix_core::RawCreateHostedWorkspaceResponse;
  static constexpr std::string_view name = "RawCreateHostedWorkspaceResponse";
  static constexpr auto fields = Fields{
      field("workspace", &R::workspace),
      field("preparation", &R::preparation),
      field("hosted_quota", &R::hosted_quota),
  };
};
extern template struct base::json::Record<matrix_core::RawCreateHostedWorkspaceResponse>;

template <>
struct base::json::Codec<matrix_core::RawManagedWorkspaceListResponse>
    : base::json::Record<matrix_core::RawManagedWorkspaceListResponse> {
  using R = matrix_core::RawManagedWorkspaceListResponse;
  static constexpr std::string_view name = "RawManagedWorkspaceListResponse";
  // The quota key is the same "hosted_quota" as in the creation answer, and both map to the same
  // quota type; keep the two tables in step if the key changes.
  static constexpr auto fields = Fields{
      field("workspaces", &R::workspaces),
      field("deleted_workspaces", &R::deleted_workspaces),
      field("hosted_quota", &R::hosted_quota),
  };
};
extern template struct base::json::Record<matrix_core::RawManagedWorkspaceListResponse>;
