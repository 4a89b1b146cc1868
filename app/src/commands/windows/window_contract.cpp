// The codecs of the auxiliary windows' typed requests, generated once here.

#include "app/commands/windows/window_contract.hpp"

template struct base::json::Record<app::commands::window_contract::OpenCodeViewWindowArgs>;
template struct base::json::Record<app::commands::window_contract::OpenEventSourceWindowArgs>;
template struct base::json::Record<app::commands::window_contract::OpenMediaPreviewWindowArgs>;
template struct base::json::Record<app::commands::window_contract::OpenMinutesWindowArgs>;
template struct base::json::Record<app::commands::window_contract::OpenScheduleWindowArgs>;
template struct base::json::Record<app::commands::window_contract::OpenSettingsWindowArgs>;
template struct base::json::Record<app::commands::window_contract::OpenTaskBoardWindowArgs>;
template struct base::json::Record<app::commands::window_contract::OpenBridgeExplorerWindowArgs>;
template struct base::json::Record<app::commands::window_contract::OpenToolCallDetailWindowArgs>;
template struct base::json::Record<app::commands::window_contract::UpdateToolCallDetailWindowArgs>;
template struct base::json::Record<app::commands::window_contract::OpenWexelTaskListWindowArgs>;
template struct base::json::Record<app::commands::window_contract::OpenWexelTaskDetailWindowArgs>;
template struct base::json::Record<app::commands::window_contract::SetWindowPinArgs>;
