#include "app/tray/tray.hpp"

#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "app/settings/ui_texts.hpp"
#include "app/tray/restore_windows.hpp"
#include "app/tray/tray_badge.hpp"
#include "base/fs/fs.hpp"

namespace app::tray {
namespace {

constexpr unsigned char kIconPng[] = {
#include "tray_icon_png.inc"
};

constexpr unsigned char kDisconnectedIconPng[] = {
#include "tray_disconnected_icon_png.inc"
};

shell::Result<void> write_icon(const std::filesystem::path& file, const unsigned char* png,
                               std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(png), size);
  if (auto written = base::fs::write_atomic(file, bytes); !written) {
    return shell::fail("write tray icon: " + written.error().message);
  }
  return {};
}

}  // namespace

shell::Menu tray_menu(std::string_view language) {
  using settings::UiText;
  shell::Menu menu;
  menu.items.push_back(shell::MenuItem::item(std::string(kOpenItem),
                                             settings::ui_text(UiText::TrayOpen, language)));
  menu.items.push_back(shell::MenuItem::separator());
  menu.items.push_back(shell::MenuItem::item(std::string(kQuitItem),
                                             settings::ui_text(UiText::TrayQuit, language)));
  return menu;
}

shell::Result<void> retitle_tray_menu(shell::App& app, std::string_view language) {
  auto state = app.state<TrayState>();
  if (!state) return {};
  {
    std::lock_guard lock(state->mutex);
    if (!state->built) return {};
  }
  return app.set_tray_menu(tray_menu(language));
}

shell::Result<void> setup_tray(shell::App& app, const std::filesystem::path& icon_folder) {
  const std::filesystem::path icon = icon_folder / kIconFileName;
  if (auto made = base::fs::create_private_dirs(icon_folder); !made) {
    return shell::fail("create tray icon folder: " + made.error().message);
  }
  const std::filesystem::path disconnected = icon_folder / kDisconnectedIconFileName;
  if (auto r = write_icon(icon, kIconPng, sizeof kIconPng); !r) return r;
  if (auto r = write_icon(disconnected, kDisconnectedIconPng, sizeof kDisconnectedIconPng); !r) {
    return r;
  }
  shell::TrayOptions options;
  options.id = "tray";
  options.icon_path = icon.string();
  options.disconnected_icon_path = disconnected.string();
  options.tooltip = std::string(kDisplayName);
  options.menu = tray_menu(settings::chosen_language(app));
  if (auto created = app.create_tray(std::move(options)); !created) return created;
  // The panel the application was left in went away (it was stopped or crashed): with no window
  // on the screen nothing would lead back to it, so its windows come back.
  app.on_tray_shown_changed([&app](bool shown) {
    if (shown) return;
    for (const std::string& label : app.window_labels()) {
      auto window = app.window(label);
      if (window && window->is_visible().value_or(false)) return;
    }
    restore_application_windows(app);
  });
  // The badge command draws on the tray only once it exists.
  auto state = app.state<TrayState>();
  if (!state) {
    state = std::make_shared<TrayState>();
    app.manage(state);
  }
  std::lock_guard lock(state->mutex);
  state->built = true;
  return {};
}

shell::Result<void> activate_window(shell::Window& window) {
  if (auto r = window.show(); !r) return r;
  if (auto r = window.unminimize(); !r) return r;
  // Focusing presents the window: raised, and given the keyboard with the desktop's consent
  // (a server timestamp on X11, an activation token on Wayland).
  return window.focus();
}

void activate_window_lossy(shell::Window& window) {
  (void)window.show();
  (void)window.unminimize();
  (void)window.focus();
}

}  // namespace app::tray
