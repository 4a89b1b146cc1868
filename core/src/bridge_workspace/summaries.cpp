/*
 * Writes single named fields of a JSON object into a caller's string, each function forwarding to
 * write_field with the type it serves. The functions share no state of their own: out and first
 * belong to the caller, who passes the same pair to successive calls so that the fields follow one
 * another in call order.
 */
#include "matrix_core/bridge_workspace/summaries.hpp"

#include "matrix_core/dto/json_fields.hpp"

namespace matrix_core {

// The caller picks the key here, so task lists can appear under different names; the other writers
// fix theirs.
void write_task_summaries(std::string& out, bool& first, std::string_view key,
                          const std::vector<TaskSummaryDto>& tasks) {
  write_field(out, first, key, tasks);
}

void write_workspace_summaries(std::string& out, bool& first,
                               const std::vector<BridgeWorkspaceSummaryDto>& workspaces) {
  write_field(out, first, "workspaces", workspaces);
}

void write_hosted_quota(std::string& out, bool& first, const HostedWorkspaceQuotaDto& quota) {
  write_field(out, first, "hostedQuota", quota);
}

void write_visibility(std::string& out, bool& first, WorkspaceVisibility visibility) {
  write_field(out, first, "visibility", visibility);
}

void write_entry_kind(std::string& out, bool& first, BridgeExplorerEntryKind kind) {
  write_field(out, first, "kind", kind);
}

void write_environment_candidates(std::string& out, bool& first,
                                  const std::vector<base::json::Value>& candidates) {
  write_field(out, first, "environmentCandidates", candidates);
}

}  // namespace matrix_core

// The codecs declared in summaries.hpp, generated once, here.
template struct base::json::Record<matrix_core::BridgeWorkspaceSummaryDto>;
template struct base::json::Record<matrix_core::HostedWorkspaceQuotaDto>;
template struct base::json::UnitEnum<matrix_core::BridgeExplorerEntryKind>;
