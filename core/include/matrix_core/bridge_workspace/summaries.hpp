// The bridge workspace records the front end receives beside the bridge's own records: workspace
// summaries, the hosted-workspace quota and the explorer's entry kind, and the single-key writers
// that several command results share. Tasks, conversation locations, bots and the visibility are
// the records of records/.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/bridge_workspace/records/tasks.hpp"
#include "matrix_core/bridge_workspace/records/workspace_records.hpp"

namespace matrix_core {

// One workspace of the bridge service as the front end lists it. The first five optional values
// are written as null, the later ones are left out when absent.
struct BridgeWorkspaceSummaryDto {
  std::string id;
  std::string name;
  std::optional<std::string> tunnel_id;
  std::optional<std::string> source_type;
  std::optional<std::string> source_id;
  std::optional<std::uint64_t> upload_max_bytes;
  WorkspaceVisibility visibility = WorkspaceVisibility::Private;
  std::optional<std::string> browser_url;
  std::optional<std::string> last_visited_at;
  std::optional<bool> created_by_current_user;
  std::optional<std::uint64_t> member_count;
  std::optional<std::string> updated_at;
  std::optional<std::string> category;
};

struct HostedWorkspaceQuotaDto {
  std::uint64_t used = 0;
  std::uint64_t limit = 0;
  std::uint64_t remaining = 0;
};

enum class BridgeExplorerEntryKind { File, Directory };

// Single-key writers for objects the caller has opened (a comma first unless `first`).
void write_task_summaries(std::string& out, bool& first, std::string_view key,
                          const std::vector<TaskSummaryDto>& tasks);
void write_workspace_summaries(std::string& out, bool& first,
                               const std::vector<BridgeWorkspaceSummaryDto>& workspaces);
void write_hosted_quota(std::string& out, bool& first, const HostedWorkspaceQuotaDto& quota);
void write_visibility(std::string& out, bool& first, WorkspaceVisibility visibility);
void write_entry_kind(std::string& out, bool& first, BridgeExplorerEntryKind kind);
// The front end's own descriptions of execution environments, passed through as given.
void write_environment_candidates(std::string& out, bool& first,
                                  const std::vector<base::json::Value>& candidates);

}  // namespace matrix_core

namespace base::json {

template <>
struct Codec<matrix_core::BridgeWorkspaceSummaryDto>
    : Record<matrix_core::BridgeWorkspaceSummaryDto> {
  using R = matrix_core::BridgeWorkspaceSummaryDto;
  static constexpr std::string_view name = "BridgeWorkspaceSummaryDto";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("name", &R::name),
      field("tunnelId", &R::tunnel_id),
      field("sourceType", &R::source_type),
      field("sourceId", &R::source_id),
      field("uploadMaxBytes", &R::upload_max_bytes),
      field("visibility", &R::visibility),
      field("browserUrl", &R::browser_url, omit_when_absent),
      field("lastVisitedAt", &R::last_visited_at),
      field("createdByCurrentUser", &R::created_by_current_user, omit_when_absent),
      field("memberCount", &R::member_count, omit_when_absent),
      field("updatedAt", &R::updated_at, omit_when_absent),
      field("category", &R::category, omit_when_absent),
  };
};
extern template struct Record<matrix_core::BridgeWorkspaceSummaryDto>;

template <>
struct Codec<matrix_core::HostedWorkspaceQuotaDto> : Record<matrix_core::HostedWorkspaceQuotaDto> {
  using R = matrix_core::HostedWorkspaceQuotaDto;
  static constexpr std::string_view name = "HostedWorkspaceQuotaDto";
  static constexpr auto fields = Fields{
      field("used", &R::used),
      field("limit", &R::limit),
      field("remaining", &R::remaining),
  };
};
extern template struct Record<matrix_core::HostedWorkspaceQuotaDto>;

template <>
struct Codec<matrix_core::BridgeExplorerEntryKind>
    : UnitEnum<matrix_core::BridgeExplorerEntryKind> {
  using E = matrix_core::BridgeExplorerEntryKind;
  static constexpr std::string_view name = "BridgeExplorerEntryKind";
  static constexpr std::array texts = {text(E::File, "file"), text(E::Directory, "directory")};
};
extern template struct UnitEnum<matrix_core::BridgeExplorerEntryKind>;

}  // namespace base::json
