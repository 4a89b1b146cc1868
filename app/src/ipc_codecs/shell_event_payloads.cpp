/*
 * Instantiates the JSON codecs for two shell event payloads.
 */
#include "app/ipc_codecs/shell_event_payloads.hpp"

template struct base::json::Record<app::ipc::SettingsSectionPayload>;
template struct base::json::Record<app::ipc::BridgeExplorerUploadProgress>;
