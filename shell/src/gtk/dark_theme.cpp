// The toolkit's theme variant, following the app's own theme.

#include <gtk/gtk.h>

#include "gtk_app.hpp"

namespace shell::gtk {

Result<void> GtkApp::set_dark_theme(std::optional<bool> dark) {
  if (auto r = check_main("set the dark theme"); !r) return r;
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return fail("set the dark theme: the toolkit has no settings (no display)");
  constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";
  // Until the app chooses a variant the desktop's own setting stands untouched.
  if (!dark && !desktop_prefers_dark_) return {};
  if (!desktop_prefers_dark_) {
    gboolean preferred = FALSE;
    g_object_get(settings, kPreferDark, &preferred, nullptr);
    desktop_prefers_dark_ = preferred != FALSE;
  }
  const gboolean wanted = dark.value_or(*desktop_prefers_dark_) ? TRUE : FALSE;
  // GTK restyles every widget, open menus and pop-ups included, and WebKit tells its pages of
  // the new preferred colour scheme.
  g_object_set(settings, kPreferDark, wanted, nullptr);
  return {};
}

}  // namespace shell::gtk
