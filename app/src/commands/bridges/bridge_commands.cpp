/*
 * Gives the window a way to give up work that the shared application state still holds: an upload,
 * a set of chosen local files, or a hosted workspace creation. A handler takes AppState from the
 * call, answers with a text failure when it cannot be had, and otherwise passes the request's ids
 * to the registry concerned. The registration function binds the handlers to their contract names.
 */
#include "app/commands/bridges/bridge_commands.hpp"

#include "app/commands/bridges/bridge_explorer_contract.hpp"
#include "app/commands/core/app_state.hpp"
#include "app/commands/workspaces/workspace_lifecycle_contract.hpp"

namespace app::commands {
namespace {

using ipc::Call;

ipc::Reply<void> bridge_explorer_cancel_upload(
    Call& call, bridge_explorer_contract::CancelUploadRequest request) {
  auto state = call.state<AppState>();
  if (!state) return ipc::fail_text(state.error());
  (*state)->workspace_uploads.cancel(request.upload_id);
  // The reply is the same whether or not the id was known, so the window learns nothing about the
  // upload from it.
  return {};
}

ipc::Reply<void> bridge_explorer_release_local_files(
    Call& call, bridge_explorer_contract::ReleaseLocalFilesRequest request) {
  auto state = call.state<AppState>();
  if (!state) return ipc::fail_text(state.error());
  (*state)->workspace_upload_selections.release(request.selection_ids);
  return {};
}

// True when a creation or completion waited under the id and is withdrawn now.
ipc::Reply<bool> hosted_workspace_create_cancel(Call& call,
                                                workspace_lifecycle_contract::CreateCancelRequest request) {
  auto state = call.state<AppState>();
  if (!state) return ipc::fail_text(state.error());
  return (*state)->pending_hosted_workspace_creations->cancel(request.request_id);
}

}  // namespace

void register_bridge_cancel_commands(ipc::CommandTable& table) {
  table.add(bridge_explorer_contract::kCancelUpload, bridge_explorer_cancel_upload);
  table.add(bridge_explorer_contract::kReleaseLocalFiles, bridge_explorer_release_local_files);
  table.add(workspace_lifecycle_contract::kCancelCreateHosted, hosted_workspace_create_cancel);
}

}  // namespace app::commands

// Explicit instantiation, so the record's code is emitted in this translation unit.
template struct base::json::Record<app::commands::bridge_explorer_contract::CancelUploadRequest>;
template struct base::json::Record<app::commands::bridge_explorer_contract::ReleaseLocalFilesRequest>;
