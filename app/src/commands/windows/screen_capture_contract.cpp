// The codecs of the screen capture commands' typed requests and of the overlay's pointer
// position, generated once here.

#include "app/commands/windows/screen_capture_contract.hpp"

template struct base::json::Record<app::commands::screen_capture_contract::OpenRequest>;
template struct base::json::Record<app::commands::screen_capture_contract::SessionRequest>;
template struct base::json::Record<app::commands::screen_capture_contract::CompleteRequest>;
template struct base::json::Record<app::commands::screen_capture_contract::CursorPosition>;
