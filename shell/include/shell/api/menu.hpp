#pragma once
// A menu as plain data, for window menu bars and the tray. Activating an item with an `id`
// reaches the application's menu listener with that id; items with an edit role act on the
// focused webview instead.

#include <string>
#include <vector>

namespace shell {

enum class EditAction { Cut, Copy, Paste, SelectAll, Undo, Redo };

enum class MenuItemKind { Normal, Check, Separator, Submenu };

enum class MenuRole { None, Cut, Copy, Paste, SelectAll, Undo, Redo };

struct MenuItem {
  MenuItemKind kind = MenuItemKind::Normal;
  std::string id;
  std::string label;        // with "_" marking a mnemonic
  std::string accelerator;  // "CmdOrCtrl+Shift+9" form; empty for none
  bool enabled = true;
  bool checked = false;
  MenuRole role = MenuRole::None;
  std::vector<MenuItem> children;  // for submenus

  static MenuItem item(std::string id, std::string label, std::string accelerator = {}) {
    MenuItem m;
    m.id = std::move(id);
    m.label = std::move(label);
    m.accelerator = std::move(accelerator);
    return m;
  }
  static MenuItem separator() {
    MenuItem m;
    m.kind = MenuItemKind::Separator;
    return m;
  }
  static MenuItem submenu(std::string label, std::vector<MenuItem> children) {
    MenuItem m;
    m.kind = MenuItemKind::Submenu;
    m.label = std::move(label);
    m.children = std::move(children);
    return m;
  }
  static MenuItem edit(MenuRole role, std::string label, std::string accelerator) {
    MenuItem m;
    m.role = role;
    m.label = std::move(label);
    m.accelerator = std::move(accelerator);
    return m;
  }
};

struct Menu {
  std::vector<MenuItem> items;
};

}  // namespace shell
