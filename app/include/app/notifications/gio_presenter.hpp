#pragma once
// Desktop notifications through GNotification: sent by the running GApplication (the shell's, or
// the one a test registers) to the desktop's notification server. The click comes back as the
// application action "app.open-notification" with the notification's user info (`room_id`, and
// `thread_root_event_id` for a thread), which opens the room or thread in the main window.

#include <memory>

#include "app/notifications/notifications.hpp"
#include "shell/api/app.hpp"

typedef struct _GApplication GApplication;

namespace app::notifications {

inline constexpr const char* kOpenNotificationAction = "open-notification";

class GioPresenter final : public Presenter {
 public:
  // `gapp` must be registered on the session bus; call on the main thread. Adds the click action
  // to it, removed again by the destructor.
  GioPresenter(shell::App& app, GApplication* gapp);
  ~GioPresenter() override;
  GioPresenter(const GioPresenter&) = delete;
  GioPresenter& operator=(const GioPresenter&) = delete;

  bool available() const override;
  // Hands the notification to GIO on the main thread.
  void present(const Notification& n) override;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// The setup step's part: registers a GioPresenter over the process's default GApplication when
// there is one registered with an identifier (otherwise no notifications are shown, quietly).
void install_desktop_notifications(shell::App& app);

}  // namespace app::notifications
