/*
 * Shows desktop notifications through GIO and routes clicks on them back into the app. The
 * constructor registers one application action; present puts the room and thread into that
 * action's target, and GIO hands the target back to the activation handler when the notification
 * is clicked. Sending is posted to the main thread, and a task that outlives the presenter does
 * nothing.
 */
#include "app/notifications/gio_presenter.hpp"

#include <gio/gio.h>

#include "base/log/log.hpp"

namespace app::notifications {
namespace {

constexpr std::string_view kTarget = "app::event_sink";

std::optional<std::string> lookup(GVariant* dict, const char* key) {
  const gchar* value = nullptr;
  // The "&s" format borrows the string from the dictionary, so it is copied before the variant can
  // go away.
  if (!g_variant_lookup(dict, key, "&s", &value) || !value) return std::nullopt;
  return std::string(value);
}

}  // namespace

// Held by shared_ptr so that its address stays fixed as signal data and posted tasks can watch it
// through a weak_ptr.
struct GioPresenter::Shared {
  shell::App& app;
  GApplication* gapp;
  GSimpleAction* action = nullptr;
  gulong handler = 0;

  static void activated(GSimpleAction*, GVariant* parameter, gpointer data) {
    auto* self = static_cast<Shared*>(data);
    if (!parameter || !g_variant_is_of_type(parameter, G_VARIANT_TYPE("a{ss}"))) {
      base::log::warn(kTarget, "macOS notification click missing room identifier");
      return;
    }
    // Only the presence of this key counts, whatever its value, and it wins over a room
    // identifier.
    if (lookup(parameter, "minutes")) {
      route_minutes_click(self->app);
      return;
    }
    route_click(self->app, lookup(parameter, "room_id"), lookup(parameter, "thread_root_event_id"));
  }
};

GioPresenter::GioPresenter(shell::App& app, GApplication* gapp)
    : shared_(std::make_shared<Shared>(Shared{app, gapp})) {
  g_object_ref(gapp);
  shared_->action = g_simple_action_new(kOpenNotificationAction, G_VARIANT_TYPE("a{ss}"));
  shared_->handler = g_signal_connect(shared_->action, "activate",
                                      G_CALLBACK(&Shared::activated), shared_.get());
  g_action_map_add_action(G_ACTION_MAP(gapp), G_ACTION(shared_->action));
}

GioPresenter::~GioPresenter() {
  g_action_map_remove_action(G_ACTION_MAP(shared_->gapp), kOpenNotificationAction);
  // The handler holds a raw pointer to Shared, so it must be disconnected before shared_ is
  // released.
  g_signal_handler_disconnect(shared_->action, shared_->handler);
  g_object_unref(shared_->action);
  g_object_unref(shared_->gapp);
}

bool GioPresenter::available() const {
  return g_application_get_application_id(shared_->gapp) != nullptr &&
         g_application_get_is_registered(shared_->gapp);
}

void GioPresenter::present(const Notification& n) {
  std::weak_ptr<Shared> weak = shared_;
  shared_->app.main_thread().post([weak, n] {
    auto self = weak.lock();
    if (!self) return;
    GNotification* notification = g_notification_new(n.title.c_str());
    g_notification_set_body(notification, n.body.c_str());
    GVariantBuilder info;
    g_variant_builder_init(&info, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&info, "{ss}", "room_id", n.room_id.c_str());
    if (n.thread_root_event_id) {
      g_variant_builder_add(&info, "{ss}", "thread_root_event_id", n.thread_root_event_id->c_str());
    }
    std::string action = std::string("app.") + kOpenNotificationAction;
    // The target is a floating variant that the notification takes over; the "app." prefix names
    // the application's action group.
    g_notification_set_default_action_and_target_value(notification, action.c_str(),
                                                       g_variant_builder_end(&info));
    g_application_send_notification(self->gapp, n.id.c_str(), notification);
    g_object_unref(notification);
  });
}

void install_desktop_notifications(shell::App& app) {
  GApplication* gapp = g_application_get_default();
  if (!gapp || !g_application_get_application_id(gapp) || !g_application_get_is_registered(gapp)) {
    return;
  }
  app.manage<Presenter>(std::make_shared<GioPresenter>(app, gapp));
}

}  // namespace app::notifications
