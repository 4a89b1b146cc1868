#pragma once
// Results of the workspace explorer commands: a folder listing, one file's metadata and a folder's
// git status, written as the bridge workspace readers make them.

#include "matrix_core/bridge_workspace/explorer_answers.hpp"

namespace app::ipc {

using BridgeExplorerEntryKind = matrix_core::BridgeExplorerEntryKind;
using BridgeExplorerEntryDto = matrix_core::bridge_workspace::BridgeExplorerEntry;
using BridgeExplorerListingDto = matrix_core::bridge_workspace::BridgeExplorerListing;
using BridgeExplorerMetadataDto = matrix_core::bridge_workspace::BridgeExplorerMetadata;
using BridgeExplorerGitStatusDto = matrix_core::bridge_workspace::BridgeExplorerGitStatus;

}  // namespace app::ipc
