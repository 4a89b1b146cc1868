/*
 * Emits the JSON codecs for explorer entries, listings, metadata and git status. Enums go through
 * UnitEnum and structs through Record, so a new type needs the template that fits it.
 */
#include "app/ipc_codecs/explorer_results.hpp"

// The codecs declared in explorer_results.hpp, generated once, here.
template struct base::json::UnitEnum<app::ipc::BridgeExplorerEntryKind>;
template struct base::json::Record<app::ipc::BridgeExplorerEntryDto>;
template struct base::json::Record<app::ipc::BridgeExplorerListingDto>;
template struct base::json::Record<app::ipc::BridgeExplorerMetadataDto>;
template struct base::json::UnitEnum<app::ipc::BridgeExplorerGitStatus>;
template struct base::json::Record<app::ipc::BridgeExplorerGitStatusEntryDto>;
template struct base::json::Record<app::ipc::BridgeExplorerGitStatusDto>;
