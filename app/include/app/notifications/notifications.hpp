#pragma once
// Desktop notifications: what the core asks to show becomes a notification of the desktop
// (title, body text in the user's language, the room and thread it belongs to), unless the
// user turned them off or is looking at the main window; a click opens that room or thread.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "matrix_core/client/event_sink/event_sink.hpp"
#include "shell/api/app.hpp"

namespace app::notifications {

// True when the language, with ASCII letters lowered, begins with "zh".
bool is_chinese(std::string_view language);

// The body text of a notification (English or Chinese).
std::string body_text(const matrix_core::NotificationPreview& preview, bool chinese);

// One notification as the desktop shows it.
struct Notification {
  std::string id;  // a fresh version-4 UUID, lower-case, hyphenated
  std::string title;
  std::string body;
  std::string room_id;
  std::optional<std::string> thread_root_event_id;

  friend bool operator==(const Notification&, const Notification&) = default;
};

// What hands notifications to the desktop. Registered as managed state by the setup step; with
// none registered (or one that is not available) nothing is shown.
class Presenter {
 public:
  virtual ~Presenter() = default;
  virtual bool available() const = 0;
  // Shows `n`. The desktop's notification service gives no word back, so a notification it
  // does not show goes unreported.
  virtual void present(const Notification& n) = 0;
};

// The whole path of a core notification: the two settings (an unreadable store counts as on),
// the main window's focus (asked on the main thread; when it cannot be asked in `focus_wait`,
// the notification goes on), the language, the body, the presenter.
void show_desktop_notification(shell::App& app, const matrix_core::DesktopNotification& n,
                               std::chrono::milliseconds focus_wait = std::chrono::seconds(2));

// A click on a notification: brings the main window to the front and asks it to open the room
// or thread ("app:deep-link-navigation-requested" with `source` "notification"). Call on the
// main thread. A click without a room, or without a main window, is logged and ignored.
void route_click(shell::App& app, const std::optional<std::string>& room_id,
                 const std::optional<std::string>& thread_root_event_id);

// A click on a notification whose user info holds a `minutes` text: opens the Minutes window
// (without a payload). Call on the main thread.
void route_minutes_click(shell::App& app);

}  // namespace app::notifications
