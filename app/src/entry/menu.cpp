#include "app/entry/menu.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/windows/window_open_commands.hpp"
#include "app/context/context.hpp"
#include "app/events/events.hpp"
#include "app/settings/ui_texts.hpp"
#include "app/startup/window_events.hpp"
#include "app/tray/restore_windows.hpp"
#include "app/tray/tray.hpp"
#include "app/windows/edit_targets.hpp"
#include "base/json/value.hpp"
#include "base/log/log.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/spawn.hpp"

namespace app {
namespace {

using shell::MenuItem;
using shell::MenuRole;

constexpr std::string_view kAbout = "about";
constexpr std::string_view kQuit = "quit";
constexpr std::string_view kHide = "hide";
constexpr std::string_view kHideOthers = "hide_others";
constexpr std::string_view kShowAll = "show_all";
constexpr std::string_view kCheckForUpdates = "check_for_update";
constexpr std::string_view kSettings = "settings";
constexpr std::string_view kCloseWindow = "close_window";
constexpr std::string_view kToggleFullscreen = "toggle_fullscreen";
constexpr std::string_view kMinimize = "minimize";
constexpr std::string_view kToggleDevtools = "toggle_devtools";
constexpr std::string_view kEditUndo = "edit_undo";
constexpr std::string_view kEditRedo = "edit_redo";
constexpr std::string_view kEditSelectAll = "edit_select_all";

// The menu's words in the two languages of the interface. "{}" is the product's name; a Chinese
// label carries its mnemonic in brackets, as GTK menus do (before a closing ellipsis). The update
// item keeps one key through the states in which it can be chosen.
enum class Word {
  About,
  AboutTitle,  // the About dialog's title
  AboutClose,  // the About dialog's close button
  Settings,
  CheckForUpdates,
  CheckingForUpdates,
  DownloadingUpdate,
  RestartToUpdate,
  UpdateAndRestart,
  Hide,
  HideOthers,
  ShowAll,
  Quit,
  File,
  CloseWindow,
  Edit,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  View,
  FullScreen,
  Window,
  Minimize,
  Help,
  ToggleDevtools,
};

struct Words {
  std::string_view en, zh;
};

Words words_of(Word word) {
  switch (word) {
    case Word::About:
      return {"_About {}", "关于 {}(_A)"};
    case Word::AboutTitle:
      return {"About {}", "关于 {}"};
    case Word::AboutClose:
      return {"_Close", "关闭(_C)"};
    case Word::Settings:
      return {"_Settings", "设置(_S)"};
    case Word::CheckForUpdates:
      return {"Check for Updates...", "检查更新(_U)..."};
    case Word::CheckingForUpdates:
      return {"Checking for Updates...", "正在检查更新..."};
    case Word::DownloadingUpdate:
      return {"Downloading Update...", "正在下载更新..."};
    case Word::RestartToUpdate:
      return {"Restart to Update", "重新启动以更新(_U)"};
    case Word::UpdateAndRestart:
      return {"Update and Restart", "更新并重新启动(_U)"};
    case Word::Hide:
      return {"_Hide {}", "隐藏 {}(_H)"};
    case Word::HideOthers:
      return {"Hide _Others", "隐藏其他(_O)"};
    case Word::ShowAll:
      return {"Show A_ll", "全部显示(_L)"};
    case Word::Quit:
      return {"_Quit {}", "退出 {}(_Q)"};
    case Word::File:
      return {"_File", "文件(_F)"};
    case Word::CloseWindow:
      return {"_Close Window", "关闭窗口(_C)"};
    case Word::Edit:
      return {"_Edit", "编辑(_E)"};
    case Word::Undo:
      return {"_Undo", "撤销(_U)"};
    case Word::Redo:
      return {"_Redo", "重做(_R)"};
    case Word::Cut:
      return {"Cu_t", "剪切(_T)"};
    case Word::Copy:
      return {"_Copy", "复制(_C)"};
    case Word::Paste:
      return {"_Paste", "粘贴(_P)"};
    case Word::SelectAll:
      return {"Select _All", "全选(_A)"};
    case Word::View:
      return {"_View", "视图(_V)"};
    case Word::FullScreen:
      return {"_Full Screen", "全屏(_F)"};
    case Word::Window:
      return {"_Window", "窗口(_W)"};
    case Word::Minimize:
      return {"_Minimize", "最小化(_M)"};
    case Word::Help:
      return {"_Help", "帮助(_H)"};
    case Word::ToggleDevtools:
      return {"Toggle _Developer Tools", "切换开发者工具(_D)"};
  }
  return {"", ""};
}

std::string word(Word w, std::string_view language, std::string_view product = {}) {
  const Words words = words_of(w);
  std::string out(settings::is_chinese_language(language) ? words.zh : words.en);
  if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, product);
  return out;
}

std::string product_or_default(std::string_view product_name) {
  return product_name.empty() ? std::string("Tovra") : std::string(product_name);
}

// The product's name, as the application's configuration gives it.
std::string configured_product(shell::App& app) {
  auto context = app.state<AppContext>();
  return product_or_default(context ? context->config.package.product_name : std::string());
}

// What the menu shows now: it is built again from this when the interface's language changes;
// a new state of the updater changes its update item alone.
struct MenuInputs {
  std::mutex mutex;
  std::string product_name;
  std::string language;
  updater::UpdaterState update;
  shell::Menu installed;
};

void set_menu(shell::App& app, shell::Menu menu) {
  if (auto r = app.set_app_menu(std::move(menu)); !r) {
    base::log::warn(base::log::targets::kApp, "failed to set the application menu",
                    {{"error", r.error().message}});
  }
}

void install_menu(shell::App& app, MenuInputs& inputs) {
  shell::Menu menu;
  {
    std::lock_guard lock(inputs.mutex);
    inputs.installed = application_menu(inputs.product_name, inputs.update, inputs.language);
    menu = inputs.installed;
  }
  set_menu(app, std::move(menu));
}

// The plain item of the update item's id, as `menu::set_update_menu_item` finds it.
const MenuItem* update_item_of(const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    if (item.id == kCheckForUpdates) {
      return item.kind == shell::MenuItemKind::Normal ? &item : nullptr;
    }
    if (item.kind == shell::MenuItemKind::Submenu) {
      if (const MenuItem* found = update_item_of(item.children)) return found;
    }
  }
  return nullptr;
}

// The update item of the menu set last takes the text and enabled flag of the updater's state;
// nothing is set again while they stay as they are (a download reports every chunk).
void refresh_update_menu_item(shell::App& app, MenuInputs& inputs,
                              const updater::UpdaterState& state) {
  shell::Menu menu;
  {
    std::lock_guard lock(inputs.mutex);
    inputs.update = state;
    const UpdateItem item = update_menu_item(state, inputs.language);
    const MenuItem* shown = update_item_of(inputs.installed.items);
    if (shown && shown->label == item.label && shown->enabled == item.enabled) return;
    if (!menu::set_update_menu_item(inputs.installed.items, item.label, item.enabled)) return;
    menu = inputs.installed;
  }
  set_menu(app, std::move(menu));
}

// The language a "settings:language-changed" payload names; none when it names none.
std::optional<std::string> language_of(std::string_view payload) {
  auto value = base::json::parse(payload);
  if (!value || !value->is_object()) return std::nullopt;
  const auto* language = value->find("language");
  const auto* text = language ? language->as_string() : nullptr;
  if (!text) return std::nullopt;
  return *text;
}

// The window a window item acts on: the one last focused, else "main".
std::shared_ptr<shell::Window> focused_window(shell::App& app) {
  if (auto label = startup::last_focused_window_label()) {
    if (auto window = app.window(*label)) return window;
  }
  return app.window("main");
}

// The window that has the focus now (one whose focus cannot be read is passed over), else "main".
std::shared_ptr<shell::Window> window_with_focus(shell::App& app) {
  for (const std::string& label : app.window_labels()) {
    auto window = app.window(label);
    if (window && window->is_focused().value_or(false)) return window;
  }
  return app.window("main");
}

void warn_if_failed(std::string_view what, const std::string& label, const shell::Result<void>& r) {
  if (!r) {
    base::log::warn(base::log::targets::kApp, what,
                    {{"error", r.error().message}, {"label", label}});
  }
}

// Installs what is there to install, else looks for an update; the updater publishes its
// own state, so the outcome is not needed here.
base::Task<void> run_update_action(shell::App& app, std::shared_ptr<updater::UpdaterManager> manager,
                                   std::shared_ptr<updater::UpdaterEnvironment> env) {
  if (manager->state().update_downloaded || manager->state().update_available) {
    (void)co_await updater::apply_update(app, manager, env, std::nullopt);
  } else {
    (void)co_await updater::check_and_download_update(app, manager, env);
  }
}

// The windows the hide items put away, which "Show All" brings back; a window hidden otherwise
// (the main window closed to the tray) stays hidden.
std::mutex& hidden_mutex() {
  static std::mutex m;
  return m;
}
std::vector<std::string>& hidden_labels() {
  static std::vector<std::string> labels;
  return labels;
}

// Hides the application's visible windows; with `keep`, all but that one.
void hide_windows(shell::App& app, const std::shared_ptr<shell::Window>& keep) {
  for (const std::string& label : app.window_labels()) {
    auto window = app.window(label);
    if (!window || window == keep || !window->is_visible().value_or(false)) continue;
    if (auto r = window->hide(); !r) {
      warn_if_failed("failed to hide window", label, r);
      continue;
    }
    std::lock_guard lock(hidden_mutex());
    auto& labels = hidden_labels();
    if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
  }
}

void show_hidden_windows(shell::App& app) {
  std::vector<std::string> labels;
  {
    std::lock_guard lock(hidden_mutex());
    labels.swap(hidden_labels());
  }
  for (const std::string& label : labels) {
    if (auto window = app.window(label)) warn_if_failed("failed to show window", label, window->show());
  }
}

void start_update_action(shell::App& app) {
  auto manager = app.state<updater::UpdaterManager>();
  auto env = app.state<updater::UpdaterEnvironment>();
  auto runtime = app.state<base::Runtime>();
  // The setup step registers all three before the menu can be used; the flows publish what
  // becomes of the update themselves.
  if (!manager || !env || !runtime) return;
  base::spawn(runtime->executor(), run_update_action(app, manager, env)).detach();
}

}  // namespace

bool menu::set_update_menu_item(std::vector<MenuItem>& items, std::string_view text,
                                bool enabled) {
  for (MenuItem& item : items) {
    if (item.id == kCheckForUpdates) {
      if (item.kind == shell::MenuItemKind::Normal) {
        item.label = std::string(text);
        item.enabled = enabled;
      }
      return true;
    }
    if (item.kind == shell::MenuItemKind::Submenu &&
        set_update_menu_item(item.children, text, enabled)) {
      return true;
    }
  }
  return false;
}

UpdateItem update_menu_item(const updater::UpdaterState& state, std::string_view language) {
  if (state.downloading) return {word(Word::DownloadingUpdate, language), false};
  if (state.checking) return {word(Word::CheckingForUpdates, language), false};
  if (state.update_downloaded) return {word(Word::RestartToUpdate, language), true};
  if (state.update_available) return {word(Word::UpdateAndRestart, language), true};
  return {word(Word::CheckForUpdates, language), true};
}

void follow_menu_state(shell::App& app, std::string product_name) {
  auto inputs = std::make_shared<MenuInputs>();
  inputs->product_name = std::move(product_name);
  inputs->language = settings::chosen_language(app);
  if (auto manager = app.state<updater::UpdaterManager>()) inputs->update = manager->state();
  app.manage(inputs);
  install_menu(app, *inputs);
  app.listen(std::string(events::kUpdateStateChanged),
             [&app, weak = std::weak_ptr<MenuInputs>(inputs)](std::string_view, std::string_view) {
               app.main_thread().post([&app, weak] {
                 auto inputs = weak.lock();
                 auto manager = app.state<updater::UpdaterManager>();
                 if (!inputs || !manager) return;
                 refresh_update_menu_item(app, *inputs, manager->state());
               });
             });
  app.listen(
      std::string(events::kLanguageChanged),
      [&app, weak = std::weak_ptr<MenuInputs>(inputs)](std::string_view, std::string_view payload) {
        auto language = language_of(payload);
        if (!language) return;
        app.main_thread().post([&app, weak, language = *language] {
          auto inputs = weak.lock();
          if (!inputs) return;
          {
            std::lock_guard lock(inputs->mutex);
            inputs->language = language;
          }
          install_menu(app, *inputs);
        });
      });
}

void bring_application_back(shell::App& app) {
  tray::restore_application_windows(app);
}

shell::Menu application_menu(std::string_view product_name, const updater::UpdaterState& update,
                             std::string_view language) {
  const std::string name = product_or_default(product_name);
  auto w = [language, &name](Word which) { return word(which, language, name); };
  const UpdateItem update_item = update_menu_item(update, language);
  MenuItem check = MenuItem::item(std::string(kCheckForUpdates), update_item.label);
  check.enabled = update_item.enabled;
  auto item = [&w](std::string_view id, Word which, std::string accelerator = {}) {
    return MenuItem::item(std::string(id), w(which), std::move(accelerator));
  };
  shell::Menu menu;
  menu.items = {
      MenuItem::submenu(
          name, {item(kAbout, Word::About), MenuItem::separator(), item(kSettings, Word::Settings),
                 check, MenuItem::separator(), item(kHide, Word::Hide),
                 item(kHideOthers, Word::HideOthers),
                 item(kShowAll, Word::ShowAll), MenuItem::separator(),
                 item(kQuit, Word::Quit, "CmdOrCtrl+Q")}),
      MenuItem::submenu(w(Word::File), {item(kCloseWindow, Word::CloseWindow, "CmdOrCtrl+W")}),
      // Undo, redo and select all are the application's own: a page with an editor of its own
      // (the composer, the code view) runs them on that editor's history.
      MenuItem::submenu(
          w(Word::Edit),
          {item(kEditUndo, Word::Undo, "CmdOrCtrl+Z"),
           item(kEditRedo, Word::Redo, "CmdOrCtrl+Shift+Z"), MenuItem::separator(),
           MenuItem::edit(MenuRole::Cut, w(Word::Cut), "CmdOrCtrl+X"),
           MenuItem::edit(MenuRole::Copy, w(Word::Copy), "CmdOrCtrl+C"),
           MenuItem::edit(MenuRole::Paste, w(Word::Paste), "CmdOrCtrl+V"), MenuItem::separator(),
           item(kEditSelectAll, Word::SelectAll, "CmdOrCtrl+A")}),
      MenuItem::submenu(w(Word::View), {item(kToggleFullscreen, Word::FullScreen, "F11")}),
      MenuItem::submenu(w(Word::Window), {item(kMinimize, Word::Minimize, "CmdOrCtrl+M")}),
      MenuItem::submenu(w(Word::Help), {item(kToggleDevtools, Word::ToggleDevtools)}),
  };
  return menu;
}

void handle_menu_event(shell::App& app, const std::string& id) {
  if (id == tray::kOpenItem) {
    bring_application_back(app);
    return;
  }
  if (id == tray::kQuitItem || id == kQuit) {
    app.exit(0);
    return;
  }
  if (id == kHide || id == kHideOthers) {
    hide_windows(app, id == kHideOthers ? window_with_focus(app) : nullptr);
    return;
  }
  if (id == kShowAll) {
    show_hidden_windows(app);
    return;
  }
  if (id == kSettings) {
    // A window that cannot open has nothing to tell beyond what the shell logs.
    (void)commands::open_settings_window_internal(app, std::nullopt);
    return;
  }
  if (id == kAbout) {
    const std::string name = configured_product(app);
    const auto language = settings::chosen_language(app);
    app.show_about_dialog(word(Word::AboutTitle, language, name), name,
                          word(Word::AboutClose, language, name));
    return;
  }
  if (id == kCheckForUpdates) {
    // The update's progress shows in the settings window's about section.
    (void)commands::open_settings_window_internal(app, std::string("about"));
    start_update_action(app);
    return;
  }
  if (id == kEditUndo || id == kEditRedo || id == kEditSelectAll) {
    const shell::EditAction action = id == kEditUndo   ? shell::EditAction::Undo
                                     : id == kEditRedo ? shell::EditAction::Redo
                                                       : shell::EditAction::SelectAll;
    menu::dispatch_edit_action(app, action);
    return;
  }
  if (id != kCloseWindow && id != kToggleFullscreen && id != kMinimize && id != kToggleDevtools) {
    return;
  }
  auto window = id == kToggleDevtools ? window_with_focus(app) : focused_window(app);
  if (!window) return;
  const std::string& label = window->label();
  if (id == kCloseWindow) {
    warn_if_failed("failed to close window", label, window->close());
  } else if (id == kToggleFullscreen) {
    warn_if_failed("failed to toggle full screen", label,
                   window->set_fullscreen(!window->is_fullscreen().value_or(false)));
  } else if (id == kMinimize) {
    warn_if_failed("failed to minimize window", label, window->minimize());
  } else if (window->is_devtools_open().value_or(false)) {
    warn_if_failed("failed to close developer tools", label, window->close_devtools());
  } else {
    warn_if_failed("failed to open developer tools", label, window->open_devtools());
  }
}

}  // namespace app
