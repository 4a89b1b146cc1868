#pragma once
// What pages make through the shell's own commands and name later by a resource number: pictures,
// menus and their items, tray icons. One store per application, kept as managed state.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/api/app.hpp"

namespace shell {

// The prefix of the ids the shell gives the items of a page's menus in the menus it builds; an
// activated item with such an id is the page's (see `page_menu_activated`).
inline constexpr std::string_view kPageMenuIdPrefix = "page-menu:";
// The event a page hears when an item of a menu it made is chosen (the item's id as payload), and
// the one it hears when a global shortcut it registered is pressed.
inline constexpr std::string_view kPageMenuEvent = "shell://menu";
inline constexpr std::string_view kPageShortcutEvent = "shell://global-shortcut";

// The most resources the pages of an application hold at once.
inline constexpr std::size_t kMaxPageResources = 4096;

enum class PageMenuKind { Menu, Submenu, MenuItem, Check, Predefined };

struct PageMenuNode {
  PageMenuKind kind = PageMenuKind::MenuItem;
  std::string id;  // the page's id for it
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::string accelerator;
  bool separator = false;               // a predefined separator
  MenuRole role = MenuRole::None;       // a predefined edit item
  std::vector<std::uint32_t> children;  // menus and submenus
};

struct PageTrayNode {
  PageTray tray;
  std::optional<std::uint32_t> menu;  // the resource of its menu
};

struct PageResource {
  std::string owner;  // the label of the window whose page made it
  std::variant<Image, PageMenuNode, PageTrayNode> value;
};

class PageResources {
 public:
  std::mutex mutex;
  std::uint32_t next = 1;
  std::map<std::uint32_t, PageResource> items;
  // Where menus made by pages are shown: the application menu, window menus, trays.
  std::optional<std::uint32_t> app_menu;
  std::map<std::string, std::uint32_t, std::less<>> window_menus;  // window label → menu
  // The global shortcuts pages registered: accelerator → the label of the window that did.
  std::map<std::string, std::string, std::less<>> shortcuts;
};

// An item of a page's menu was chosen (`id` as the menu builder gave it): its check mark is kept
// and the page that made it hears of it. False when the id is not a page's.
bool page_menu_activated(App& app, std::string_view id);

}  // namespace shell
