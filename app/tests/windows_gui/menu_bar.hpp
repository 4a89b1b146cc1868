// The menu bar of a real window, read and used as a person would use it: its submenus' titles and
// items as GTK shows them, and the activation of one item.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>
#include <vector>

namespace app::testing {

// The first menu bar inside `widget`, null when there is none.
inline GtkWidget* menu_bar_in(GtkWidget* widget) {
  if (GTK_IS_MENU_BAR(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) found = menu_bar_in(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

// The menu bar of the toplevel window titled `title`, null when it shows none.
inline GtkWidget* menu_bar_of(std::string_view title) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* t = toplevels; t && !found; t = t->next) {
    const gchar* shown = gtk_window_get_title(GTK_WINDOW(t->data));
    if (shown && title == shown) found = menu_bar_in(GTK_WIDGET(t->data));
  }
  g_list_free(toplevels);
  return found;
}

// The items of a menu shell as "label" (with its mnemonic), "-" for a separator, and a submenu's
// items after its own label as "label/item".
inline std::vector<std::string> menu_labels(GtkWidget* shell, const std::string& prefix = {}) {
  std::vector<std::string> out;
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* c = children; c; c = c->next) {
    GtkWidget* item = GTK_WIDGET(c->data);
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      out.push_back(prefix + "-");
      continue;
    }
    if (!GTK_IS_MENU_ITEM(item)) continue;
    const gchar* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    std::string text = prefix + (label ? label : "");
    if (!gtk_widget_get_sensitive(item)) text += " (disabled)";
    out.push_back(text);
    if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) {
      auto inner = menu_labels(sub, prefix + (label ? label : "") + "/");
      out.insert(out.end(), inner.begin(), inner.end());
    }
  }
  g_list_free(children);
  return out;
}

// The item `path` ("submenu/item", labels with their mnemonics) of a menu shell, null when there
// is none.
inline GtkMenuItem* menu_item_at(GtkWidget* shell, std::string_view path) {
  const auto slash = path.find('/');
  const std::string_view head = path.substr(0, slash);
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  GtkMenuItem* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) {
    if (!GTK_IS_MENU_ITEM(c->data) || GTK_IS_SEPARATOR_MENU_ITEM(c->data)) continue;
    GtkMenuItem* item = GTK_MENU_ITEM(c->data);
    const gchar* label = gtk_menu_item_get_label(item);
    if (!label || head != label) continue;
    if (slash == std::string_view::npos) {
      found = item;
    } else if (GtkWidget* sub = gtk_menu_item_get_submenu(item)) {
      found = menu_item_at(sub, path.substr(slash + 1));
    }
  }
  g_list_free(children);
  return found;
}

// The About dialog on the screen now: its title and the name it shows; empty when there is none.
inline std::pair<std::string, std::string> about_dialog_shown() {
  GList* toplevels = gtk_window_list_toplevels();
  std::pair<std::string, std::string> out;
  for (GList* t = toplevels; t; t = t->next) {
    if (!GTK_IS_ABOUT_DIALOG(t->data) || !gtk_widget_get_visible(GTK_WIDGET(t->data))) continue;
    const gchar* title = gtk_window_get_title(GTK_WINDOW(t->data));
    const gchar* name = gtk_about_dialog_get_program_name(GTK_ABOUT_DIALOG(t->data));
    out = {title ? title : "", name ? name : ""};
  }
  g_list_free(toplevels);
  return out;
}

}  // namespace app::testing
