// Records the front end passes into the auxiliary windows' commands, two of which the core hands
// on in the window's initial payload: the workspace file a media preview shows, the workspace of a
// code view, and what group room creation does with the workspace's group alias.
#pragma once

#include <optional>
#include <string>

#include "base/json/codec.hpp"

namespace matrix_core {

struct MediaPreviewOpenWith {
  std::string provider;
  std::string workspace_id;
  std::string path;
  std::optional<std::string> room_id;
  std::optional<std::string> conversation_id;
  std::optional<std::string> source_type;
  std::optional<std::string> source_id;
  std::optional<std::string> tunnel_id;
  std::optional<std::string> source;
  std::optional<std::string> execution_environment_id;
};

struct CodeViewBridgeWorkspacePayload {
  std::string id;
  std::string name;
  std::string bridge_provider;
};

// An absent policy behaves as Reuse.
enum class WorkspaceAliasPolicy { Reuse, Reclaim, None };

inline WorkspaceAliasPolicy effective_alias_policy(std::optional<WorkspaceAliasPolicy> policy) {
  return policy.value_or(WorkspaceAliasPolicy::Reuse);
}

}  // namespace matrix_core

namespace base::json {

template <>
struct Codec<matrix_core::MediaPreviewOpenWith> : Record<matrix_core::MediaPreviewOpenWith> {
  using R = matrix_core::MediaPreviewOpenWith;
  static constexpr std::string_view name = "MediaPreviewOpenWith";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("workspaceId", &R::workspace_id),
      field("path", &R::path),
      field("roomId", &R::room_id),
      field("conversationId", &R::conversation_id),
      field("sourceType", &R::source_type),
      field("sourceId", &R::source_id),
      field("tunnelId", &R::tunnel_id),
      field("source", &R::source),
      field("executionEnvironmentId", &R::execution_environment_id),
  };
};
extern template struct Record<matrix_core::MediaPreviewOpenWith>;

template <>
struct Codec<matrix_core::CodeViewBridgeWorkspacePayload>
    : Record<matrix_core::CodeViewBridgeWorkspacePayload> {
  using R = matrix_core::CodeViewBridgeWorkspacePayload;
  static constexpr std::string_view name = "CodeViewBridgeWorkspacePayload";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("name", &R::name),
      field("bridgeProvider", &R::bridge_provider),
  };
};
extern template struct Record<matrix_core::CodeViewBridgeWorkspacePayload>;

template <>
struct Codec<matrix_core::WorkspaceAliasPolicy> : UnitEnum<matrix_core::WorkspaceAliasPolicy> {
  using E = matrix_core::WorkspaceAliasPolicy;
  static constexpr std::string_view name = "WorkspaceAliasPolicy";
  static constexpr std::array texts = {text(E::Reuse, "reuse"), text(E::Reclaim, "reclaim"),
                                       text(E::None, "none")};
};
extern template struct UnitEnum<matrix_core::WorkspaceAliasPolicy>;

}  // namespace base::json
