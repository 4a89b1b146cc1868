// The codecs declared in matrix_core/bridge_workspace/records/explorer.hpp, generated once, here (see docs/json.md).
#include "matrix_core/bridge_workspace/records/explorer.hpp"

// Instantiates the JSON codecs for explorer listings and git status; the list response goes
// through UntaggedEnum, while BridgeExplorerListObject has a Record codec of its own, as do the
// entries.
template struct base::json::UnitEnum<matrix_core::BridgeExplorerClassification>;
template struct base::json::Record<matrix_core::RawBridgeExplorerEntry>;
template struct base::json::Record<matrix_core::BridgeExplorerListObject>;
template struct base::json::UntaggedEnum<matrix_core::BridgeExplorerListResponse>;
template struct base::json::Record<matrix_core::RawBridgeExplorerGitStatusEntry>;
template struct base::json::Record<matrix_core::RawBridgeExplorerGitStatusResponse>;
