/*
 * Holds the English and Chinese wording of native texts and turns an item plus a language into a
 * finished string. The lookup replaces "{}" with the display name first, and the overload that
 * takes a name then fills "{name}" in that result. The same templates are used backwards, to
 * recognise a title or to cut the name out of one. The overloads that take the app only resolve
 * the language and pass it on to the others.
 */
#include "app/settings/ui_texts.hpp"

#include "app/settings/settings.hpp"
#include "base/log/log.hpp"

namespace app::settings {
namespace {

constexpr std::string_view kDisplayName = "Tovra";

struct Texts {
  std::string_view en;
  std::string_view zh;
};

Texts texts_of(UiText text) {
  switch (text) {
    // Each item keeps its mnemonic; Chinese labels carry it in brackets, as GTK menus do.
    case UiText::TrayOpen:
      return {"_Open {}", "打开 {}(_O)"};
    case UiText::TrayQuit:
      return {"_Quit", "退出(_Q)"};
    case UiText::SettingsWindowTitle:
      return {"Settings", "设置"};
    case UiText::MeetingInvitationsWindowTitle:
      return {"{} Meeting invitations", "{} 会议邀请"};
    case UiText::MinutesWindowTitle:
      return {"Listening notes", "听记"};
    case UiText::MinutesDetailWindowTitle:
      return {"Listening note details", "听记详情"};
    case UiText::MeetingWindowTitle:
      return {"{} Meeting", "{} 会议"};
    case UiText::MediaPreviewWindowTitle:
      return {"Media Preview", "媒体预览"};
    case UiText::FilePreviewWindowTitle:
      return {"File Preview", "文件预览"};
    case UiText::ToolCallDetailsWindowTitle:
      return {"Tool Call Details", "工具调用详情"};
    case UiText::CodeViewWindowTitle:
      return {"Code View", "代码视图"};
    case UiText::EventSourceWindowTitle:
      return {"Event Source", "事件源"};
    case UiText::ScreenCaptureWindowTitle:
      return {"Screen Capture", "截图"};
    case UiText::MeetingInviteePickerWindowTitle:
      return {"Add meeting participants", "添加参会成员"};
    case UiText::MeetingMemberInviteWindowTitle:
      return {"Invite members", "邀请成员"};
    case UiText::AuthenticationWindowTitle:
      return {"{} Authentication", "{} 身份验证"};
    case UiText::ScheduleWindowTitle:
      return {"Schedules - {name}", "定时任务 - {name}"};
    case UiText::TasksWindowTitle:
      return {"Tasks - {name}", "任务 - {name}"};
    case UiText::TaskDetailWindowTitle:
      return {"Task - {name}", "任务详情 - {name}"};
    case UiText::WorkspaceWindowTitle:
      return {"Workspace - {name}", "工作区 - {name}"};
  }
  // Reached only by a value that no case above names; the text is then empty in both languages.
  return {"", ""};
}

// The overload without a name leaves this placeholder in its result, which is what lets
// ui_text_name find it there.
constexpr std::string_view kName = "{name}";

}  // namespace

bool is_chinese_language(std::string_view language) {
  // Only the first two letters count, in either case, so "zh", "zh-CN" and "ZH-TW" all match. The
  // size test must come first, as it guards both index reads.
  return language.size() >= 2 && (language[0] == 'z' || language[0] == 'Z') &&
         (language[1] == 'h' || language[1] == 'H');
}

std::string ui_text(UiText text, std::string_view language) {
  const Texts t = texts_of(text);
  std::string out(is_chinese_language(language) ? t.zh : t.en);
  // "{}" does not match inside "{name}", so a title that carries a name passes through here with
  // its placeholder intact.
  if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, kDisplayName);
  return out;
}

bool is_ui_text(UiText text, std::string_view title) {
  // Two languages cover every wording, since ui_text knows just the Chinese and the other column.
  return title == ui_text(text, "en") || title == ui_text(text, "zh-CN");
}

std::string ui_text(UiText text, std::string_view language, std::string_view name) {
  std::string out = ui_text(text, language);
  // The name goes in last and is not scanned again, so braces within a name stay as typed.
  if (auto at = out.find(kName); at != std::string::npos) out.replace(at, kName.size(), name);
  return out;
}

std::optional<std::string> ui_text_name(UiText text, std::string_view title) {
  // The title may have been built in either language, so both templates are tried. With
  // TaskDetailWindowTitle, "Task - Build" fits the English prefix "Task - " and gives "Build".
  for (std::string_view language : {"en", "zh-CN"}) {
    const std::string shape = ui_text(text, language);
    const auto at = shape.find(kName);
    // Stopping at the first language is enough: a template has the placeholder in both languages
    // or in neither.
    if (at == std::string::npos) return std::nullopt;
    const std::string_view before = std::string_view(shape).substr(0, at);
    const std::string_view after = std::string_view(shape).substr(at + kName.size());
    // The length test keeps prefix and suffix from overlapping in a short title. A title that is
    // just the prefix yields an empty name, not nullopt.
    if (title.size() >= before.size() + after.size() && title.starts_with(before) &&
        title.ends_with(after)) {
      return std::string(title.substr(before.size(), title.size() - before.size() - after.size()));
    }
  }
  return std::nullopt;
}

std::string chosen_language(shell::App& app) {
  auto language = resolve_language(app);
  // A language that cannot be resolved costs a warning and English wording; callers get a text
  // either way.
  if (language) return *language;
  base::log::warn("app::settings", "failed to resolve the language of native texts",
                  {{"error", language.error().display()}});
  return "en";
}

std::string ui_text(shell::App& app, UiText text) {
  return ui_text(text, chosen_language(app));
}

std::string ui_text(shell::App& app, UiText text, std::string_view name) {
  return ui_text(text, chosen_language(app), name);
}

}  // namespace app::settings
