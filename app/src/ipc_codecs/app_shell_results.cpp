#include "app/ipc_codecs/app_shell_results.hpp"

// The codecs declared in app_shell_results.hpp, generated once, here.
template struct base::json::Record<app::ipc::AppInfo>;
template struct base::json::Record<app::ipc::MessageNotificationState>;
