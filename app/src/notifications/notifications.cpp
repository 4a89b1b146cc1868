/*
 * Decides whether a message leads to a desktop notification, builds its text in the user's
 * language and routes clicks back to a window. A notification passes the settings first, then the
 * focus check, then the text and presenter steps, and the first refusal ends it. Clicks arrive
 * separately through the two route functions, which work without any state kept from the
 * notification.
 */
#include "app/notifications/notifications.hpp"

#include <condition_variable>
#include <mutex>
#include <type_traits>
#include <variant>

#include "app/commands/windows/minutes_window.hpp"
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

// Only files show their name, as in "[File] report.pdf"; a type outside the listed ones gets the
// unsupported text.
std::string media_label(std::string_view msgtype, const std::optional<std::string>& file_name,
                        bool zh) {
  if (msgtype == "m.file") {
    std::string label = zh ? "[文件]" : "[File]";
    if (file_name) label += " " + *file_name;
    return label;
  }
  if (msgtype == "m.image") return zh ? "[图片]" : "[Image]";
  if (msgtype == "m.video") return zh ? "[视频]" : "[Video]";
  if (msgtype == "m.audio") return zh ? "[语音]" : "[Voice]";
  if (msgtype == "m.sticker") return zh ? "[表情]" : "[Sticker]";
  return zh ? "[暂不支持的消息]" : "[Unsupported message]";
}

// Whether the main window has the focus; nothing when that cannot be learnt in time.
std::optional<bool> main_window_focused(shell::App& app, std::chrono::milliseconds wait) {
  auto ask = [&app]() -> std::optional<bool> {
    auto main = app.window(kMainLabel);
    // Without a main window nothing can have the focus, which is a definite false, whereas a
    // failed query stays unknown.
    if (!main) return false;
    auto focused = main->is_focused();
    if (!focused) return std::nullopt;
    return *focused;
  };
  // Posting and waiting here would block the very thread that has to run the task, so the wait
  // would run out unanswered.
  if (app.main_thread().is_main_thread()) return ask();
  struct Answer {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::optional<bool> value;
  };
  // Shared ownership lets a late task still write its answer after the waiting caller has timed
  // out and returned.
  auto answer = std::make_shared<Answer>();
  app.main_thread().post([answer, ask] {
    auto value = ask();
    std::lock_guard lock(answer->mutex);
    answer->value = value;
    answer->done = true;
    answer->cv.notify_all();
  });
  std::unique_lock lock(answer->mutex);
  // The predicate covers an answer that arrives before the wait begins as well as spurious
  // wake-ups.
  if (!answer->cv.wait_for(lock, wait, [&] { return answer->done; })) return std::nullopt;
  return answer->value;
}

}  // namespace

bool is_chinese(std::string_view language) {
  return settings::is_chinese_language(language);
}

std::string body_text(const matrix_core::NotificationPreview& preview, bool zh) {
  namespace np = matrix_core::notification_preview;
  // The branch is chosen at compile time for each alternative. One added to the variant without a
  // branch here falls into the unsupported text instead of failing to build.
  return std::visit(
      [zh](const auto& p) -> std::string {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, np::Invitation>) {
          return p.inviter + (zh ? " 邀请你加入聊天" : " invited you to join the chat");
        } else if constexpr (std::is_same_v<P, np::Text>) {
          // The marker counts only at the start, after leading white space; the whole body is then
          // replaced by the label.
          if (base::text::trim_start(p.body).starts_with("[Forwarded messages]")) {
            return zh ? "[聊天记录]" : "[Chat history]";
          }
          return p.body;
        } else if constexpr (std::is_same_v<P, np::MeetingNoteReady>) {
          return zh ? "你有一篇新 AI 听记生成" : "You have a new AI meeting note";
        } else if constexpr (std::is_same_v<P, np::MeetingNoteFailed>) {
          return zh ? "AI 听记生成失败" : "AI meeting note generation failed";
        } else if constexpr (std::is_same_v<P, np::MeetingWithoutTranscript>) {
          return zh ? "本次会议无转写内容" : "This meeting has no transcript";
        } else if constexpr (std::is_same_v<P, np::Processing>) {
          return zh ? "处理中..." : "Processing...";
        } else if constexpr (std::is_same_v<P, np::Media>) {
          return media_label(p.msgtype, p.file_name, zh);
        } else if constexpr (std::is_same_v<P, np::MessageRemoved>) {
          return zh ? "[消息已撤回]" : "[Message removed]";
        } else if constexpr (std::is_same_v<P, np::Encrypted>) {
          return zh ? "[加密消息]" : "[Encrypted message]";
        } else {
          return zh ? "[暂不支持的消息]" : "[Unsupported message]";
        }
      },
      preview);
}

void show_desktop_notification(shell::App& app, const matrix_core::DesktopNotification& n,
                               std::chrono::milliseconds focus_wait) {
  // Only a setting that was read and is off stops the notification; a failed read lets it through.
  if (auto on = settings::resolve_message_notifications_enabled(app); on && !*on) return;
  if (n.agent_final) {
    if (auto on = settings::resolve_agent_message_notifications_enabled(app); on && !*on) return;
  }
  // An unknown focus counts as unfocused, so a slow main thread leads to an extra notification
  // rather than a missed one.
  if (main_window_focused(app, focus_wait).value_or(false)) return;
  // English stands when the language cannot be resolved; the failure is logged and the
  // notification still goes out.
  std::string language = "en";
  if (auto resolved = settings::resolve_language(app)) {
    language = *resolved;
  } else {
    base::log::warn(kTarget, "failed to resolve desktop notification language",
                    {{"error", resolved.error().display()}});
  }
  std::string body = body_text(n.preview, is_chinese(language));
  auto presenter = app.state<Presenter>();
  if (!presenter || !presenter->available()) return;
  // A fresh identifier each time keeps a new notification from replacing an earlier one.
  auto id = base::crypto::Uuid::generate();
  if (!id) {
    base::log::warn(kTarget, "failed to schedule macOS notification", {{"room_id", n.room_id}});
    return;
  }
  presenter->present(
      Notification{id->to_string(), n.title, std::move(body), n.room_id, n.thread_root_event_id});
}

void route_minutes_click(shell::App& app) {
  // The Minutes window tells its own story; a failure to open it has nobody to tell.
  (void)commands::show_minutes_window_with_payload(app, std::nullopt);
}

void route_click(shell::App& app, const std::optional<std::string>& room_id,
                 const std::optional<std::string>& thread_root_event_id) {
  if (!room_id) {
    base::log::warn(kTarget, "macOS notification click missing room identifier");
    return;
  }
  // Without a main window no event is emitted. Otherwise the window is restored, shown and focused
  // first, and a failure of those steps does not stop the navigation.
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
