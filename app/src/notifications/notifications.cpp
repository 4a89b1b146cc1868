#include "app/notifications/notifications.hpp"

#include <condition_variable>
#include <mutex>

#include "app/events/events.hpp"
#include "app/settings/settings.hpp"
#include "app/settings/ui_texts.hpp"
#include "base/crypto/uuid.hpp"
#include "base/log/log.hpp"
#include "base/text/text.hpp"

namespace app::notifications {
namespace {

constexpr std::string_view kTarget = "app::event_sink";
constexpr std::string_view kMainLabel = "main";

std::string media_label(std::string_view msgtype, const std::optional<std::string>& file_name,
                        bool zh) {
  if (msgtype == "m.file") {
    std::string label = zh ? "[文件]" : "[File]";
    if (file_name && !file_name->empty()) label += " " + *file_name;
    return label;
  }
  if (msgtype == "m.image") return zh ? "[图片]" : "[Image]";
  if (msgtype == "m.video") return zh ? "[视频]" : "[Video]";
  if (msgtype == "m.audio") return zh ? "[语音]" : "[Voice]";
  if (msgtype == "m.sticker") return zh ? "[表情]" : "[Sticker]";
  return zh ? "[暂不支持的消息]" : "[Unsupported message]";
}

bool is_text_type(std::string_view msgtype) {
  return msgtype.empty() || msgtype == "m.text" || msgtype == "m.notice" || msgtype == "m.emote";
}

// Whether the main window has the focus; nothing when that cannot be learnt in time.
std::optional<bool> main_window_focused(shell::App& app, std::chrono::milliseconds wait) {
  auto ask = [&app]() -> std::optional<bool> {
    auto main = app.window(kMainLabel);
    if (!main) return false;
    auto focused = main->is_focused();
    if (!focused) return std::nullopt;
    return *focused;
  };
  if (app.main_thread().is_main_thread()) return ask();
  struct Answer {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::optional<bool> value;
  };
  auto answer = std::make_shared<Answer>();
  app.main_thread().post([answer, ask] {
    auto value = ask();
    std::lock_guard lock(answer->mutex);
    answer->value = value;
    answer->done = true;
    answer->cv.notify_all();
  });
  std::unique_lock lock(answer->mutex);
  if (!answer->cv.wait_for(lock, wait, [&] { return answer->done; })) return std::nullopt;
  return answer->value;
}

}  // namespace

bool is_chinese(std::string_view language) {
  return settings::is_chinese_language(language);
}

std::string body_text(const matrix_core::NotificationBody& body, bool zh) {
  using Kind = matrix_core::NotificationBody::Kind;
  switch (body.kind) {
    case Kind::Invitation:
      return body.inviter_display_name.value_or("") +
             (zh ? " 邀请你加入聊天" : " invited you to join the chat");
    case Kind::Encrypted:
      return zh ? "[加密消息]" : "[Encrypted message]";
    case Kind::Message:
      break;
  }
  if (is_text_type(body.msgtype)) {
    if (!body.text) return zh ? "[暂不支持的消息]" : "[Unsupported message]";
    if (base::text::trim_start(*body.text).starts_with("[Forwarded messages]")) {
      return zh ? "[聊天记录]" : "[Chat history]";
    }
    return *body.text;
  }
  return media_label(body.msgtype, body.text, zh);
}

void show_desktop_notification(shell::App& app, const matrix_core::DesktopNotification& n,
                               std::chrono::milliseconds focus_wait) {
  if (auto on = settings::resolve_message_notifications_enabled(app); on && !*on) return;
  if (n.agent_final) {
    if (auto on = settings::resolve_agent_message_notifications_enabled(app); on && !*on) return;
  }
  if (main_window_focused(app, focus_wait).value_or(false)) return;
  std::string language = "en";
  if (auto resolved = settings::resolve_language(app)) {
    language = *resolved;
  } else {
    base::log::warn(kTarget, "failed to resolve desktop notification language",
                    {{"error", resolved.error().display()}});
  }
  std::string body = body_text(n.body, is_chinese(language));
  auto presenter = app.state<Presenter>();
  if (!presenter || !presenter->available()) return;
  auto id = base::crypto::Uuid::generate();
  if (!id) {
    base::log::warn(kTarget, "failed to schedule desktop notification", {{"room_id", n.room_id}});
    return;
  }
  presenter->present(
      Notification{id->to_string(), n.title, std::move(body), n.room_id, n.thread_root_event_id});
}

void route_click(shell::App& app, const std::optional<std::string>& room_id,
                 const std::optional<std::string>& thread_root_event_id) {
  if (!room_id || room_id->empty()) {
    base::log::warn(kTarget, "desktop notification click missing room identifier");
    return;
  }
  auto main = app.window(kMainLabel);
  if (!main) {
    base::log::warn(kTarget, "main window missing after desktop notification click",
                    {{"room_id", *room_id}});
    return;
  }
  (void)main->unminimize();
  (void)main->show();
  (void)main->focus();
  auto r = app.emit(events::kDeepLinkNavigationRequested,
                    events::deep_link_navigation_payload(*room_id, thread_root_event_id,
                                                         "notification"));
  if (!r) {
    base::log::warn(kTarget, "failed to navigate after desktop notification click",
                    {{"error", r.error().message}, {"room_id", *room_id}});
  }
}

}  // namespace app::notifications
