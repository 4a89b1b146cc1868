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
      return {"Meeting invitations", "会议邀请"};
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
  }
  return {"", ""};
}

}  // namespace

bool is_chinese_language(std::string_view language) {
  return language.size() >= 2 && (language[0] == 'z' || language[0] == 'Z') &&
         (language[1] == 'h' || language[1] == 'H');
}

std::string ui_text(UiText text, std::string_view language) {
  const Texts t = texts_of(text);
  std::string out(is_chinese_language(language) ? t.zh : t.en);
  if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, kDisplayName);
  return out;
}

bool is_ui_text(UiText text, std::string_view title) {
  return title == ui_text(text, "en") || title == ui_text(text, "zh-CN");
}

std::string chosen_language(shell::App& app) {
  auto language = resolve_language(app);
  if (language) return *language;
  base::log::warn("app::settings", "failed to resolve the language of native texts",
                  {{"error", language.error().display()}});
  return "en";
}

std::string ui_text(shell::App& app, UiText text) {
  return ui_text(text, chosen_language(app));
}

}  // namespace app::settings
