#include <cairo.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string>

#include "shell/gtk/gtk_shell.hpp"

namespace shell::gtk {

Result<void> render_badge_png(const std::filesystem::path& base_icon, std::uint32_t count,
                              bool disconnected, const std::filesystem::path& out) {
  cairo_surface_t* base = cairo_image_surface_create_from_png(base_icon.c_str());
  if (cairo_surface_status(base) != CAIRO_STATUS_SUCCESS) {
    std::string cause = cairo_status_to_string(cairo_surface_status(base));
    cairo_surface_destroy(base);
    return fail("tray badge: read " + base_icon.string() + ": " + cause);
  }
  const int w = cairo_image_surface_get_width(base);
  const int h = cairo_image_surface_get_height(base);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_surface(cr, base, 0, 0);
  if (disconnected) {
    cairo_paint_with_alpha(cr, 0.45);
  } else {
    cairo_paint(cr);
  }
  if (count > 0) {
    std::string text = count > 99 ? "99+" : std::to_string(count);
    const double d = std::max(8.0, h * 0.55);
    const double width = std::max(d, d * 0.45 * static_cast<double>(text.size()) + d * 0.3);
    const double x = w - width, y = 0;
    cairo_new_path(cr);
    const double r = d / 2;
    cairo_arc(cr, x + r, y + r, r, G_PI / 2, 3 * G_PI / 2);
    cairo_arc(cr, x + width - r, y + r, r, -G_PI / 2, G_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0.86, 0.15, 0.15);
    cairo_fill(cr);
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, d * 0.7);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text.c_str(), &ext);
    cairo_move_to(cr, x + (width - ext.width) / 2 - ext.x_bearing,
                  y + (d - ext.height) / 2 - ext.y_bearing);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_show_text(cr, text.c_str());
  }
  cairo_destroy(cr);
  cairo_surface_destroy(base);
  std::string tmp = out.string() + ".tmp";
  cairo_status_t status = cairo_surface_write_to_png(surface, tmp.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    return fail("tray badge: write " + out.string() + ": " + cairo_status_to_string(status));
  }
  std::error_code ec;
  std::filesystem::rename(tmp, out, ec);
  if (ec) return fail("tray badge: write " + out.string() + ": " + ec.message());
  return {};
}

void ensure_icon_search_path(GtkIconTheme* theme, const std::filesystem::path& folder) {
  gchar** path = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(theme, &path, &count);
  bool present = false;
  for (gint i = 0; i < count && !present; ++i) present = folder.native() == path[i];
  g_strfreev(path);
  if (!present) gtk_icon_theme_append_search_path(theme, folder.c_str());
}

}  // namespace shell::gtk
