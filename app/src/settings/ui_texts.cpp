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
