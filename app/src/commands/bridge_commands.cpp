/*
 * Withdraws work that other bridge commands started or hold: uploads, selected local files and
 * pending hosted workspace creations. Each handler finds the shared AppState and passes the ids to
 * the part of it that keeps them.
 */
#include "app/commands/bridge_commands.hpp"

#include "app/commands/app_state.hpp"
#include "app/commands/workspace_lifecycle_contract.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using ipc::Outcome;

// The reply is null once the cancel was passed on, so it does not tell whether an upload was
// waiting under the id.
Outcome bridge_explorer_cancel_upload(Call& call) {
  auto upload_id = call.args.required<std::string>("uploadId");
  if (!upload_id) return ipc::fail_text(upload_id.error());
  auto state = call.state<AppState>();
  if (!state) return ipc::fail_text(state.error());
  (*state)->workspace_uploads.cancel(*upload_id);
  return std::string("null");
}

// Releases several selections in one call; an empty list is passed on as it is.
Outcome bridge_explorer_release_local_files(Call& call) {
  auto ids = call.args.required<std::vector<std::string>>("selectionIds");
  if (!ids) return ipc::fail_text(ids.error());
  auto state = call.state<AppState>();
  if (!state) return ipc::fail_text(state.error());
  (*state)->workspace_upload_selections.release(*ids);
  return std::string("null");
}

// True when a creation or completion waited under the id and is withdrawn now.
ipc::Reply<bool> hosted_workspace_create_cancel(Call& call,
                                                workspace_lifecycle_contract::CreateCancelRequest request) {
  // The state is looked up per call and its absence is an error reply, so false keeps the one
  // meaning that nothing was withdrawn.
  auto state = call.state<AppState>();
  if (!state) return ipc::fail_text(state.error());
  return (*state)->pending_hosted_workspace_creations->cancel(request.request_id);
}

}  // namespace

// The first two handlers read their arguments from the Call, while the third gets a decoded
// request and so uses add.
void register_bridge_cancel_commands(ipc::CommandTable& table) {
  table.add_sync("bridge_explorer_cancel_upload", bridge_explorer_cancel_upload);
  table.add_sync("bridge_explorer_release_local_files", bridge_explorer_release_local_files);
  table.add(workspace_lifecycle_contract::kCancelCreateHosted, hosted_workspace_create_cancel);
}

}  // namespace app::commands
