// A real page under X11 makes pictures, menus and a tray icon through the shell's own commands:
// the toolkit decodes and copies the picture, shows the pop-up menu and tells the page what was
// chosen, writes the tray's icon, and answers the window's facts.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "gtk/gtk_test_support.hpp"
#include "gtk/real_window_support.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace {

using shell::App;
using shell::AppBuilder;
using shell::Invoke;
using namespace real_window;

// Runs one page script from start to finish inside the shell and checks what it reports, together
// with what the toolkit itself holds. The script draws a picture, passes its handle on to the
// clipboard and the tray, then opens a menu and waits for the chosen item. Two commands come back
// to the test's own handler: one makes the choice in the pop-up menu, the other delivers the
// collected answers. The handler stores what it sees in locals that outlive `run_app`, and the
// expectations are checked once that call has returned.
TEST(PageCommands, PicturesMenusTraysAndWindowFactsGoThroughTheToolkit) {
  // The process id keeps simultaneous runs apart. The path is pasted into the page's script
  // between single quotes, just as it stands.
  const auto icons =
      std::filesystem::temp_directory_path() / ("page-tray-icons-" + std::to_string(getpid()));
  AppBuilder b;
  std::string reported;
  // Starts as neither success nor failure, so a page that never sends `choose_second` is told
  // apart from a menu that was not found.
  std::string popup_chosen = "not asked";
  int clipboard_width = 0, clipboard_height = 0;
  std::string clipboard_pixel;
  b.app_scheme("tovra", serve({{"/index.html",
                                {"text/html",
                                 std::string("<body><script>") + kReport + R"(
      const call = (c, a) => api.invoke('plugin:' + c, a || {});
      (async () => {
        const out = {};
        try {
          // A PNG the page draws: 3 x 2, red with a blue top-left pixel.
          const canvas = document.createElement('canvas');
          canvas.width = 3; canvas.height = 2;
          const g = canvas.getContext('2d');
          g.fillStyle = '#ff0000'; g.fillRect(0, 0, 3, 2);
          g.fillStyle = '#0000ff'; g.fillRect(0, 0, 1, 1);
          const png = await new Promise((ok) => canvas.toBlob(ok, 'image/png'));
          const bytes = Array.from(new Uint8Array(await png.arrayBuffer()));
          const rid = await call('image|from_bytes', { bytes });
          out.size = await call('image|size', { rid });
          const rgba = await call('image|rgba', { rid });
          out.first = rgba.slice(0, 4);
          out.second = rgba.slice(4, 8);
          try { await call('image|from_bytes', { bytes: [1, 2, 3, 4] }); } catch (e) { out.garbage = 'refused'; }
          await call('clipboard-manager|write_image', { image: rid });

          out.decorated = await call('window|is_decorated');
          out.resizable = await call('window|is_resizable');
          out.closable = await call('window|is_closable');
          out.theme = await call('window|theme');
          out.webview = await call('webview|webview_size');
          out.appData = await call('path|resolve_directory', { directory: 14 });

          const [trayRid] = await call('tray|new', { options: {
              id: 'helper', icon: rid, title: '2', tempDirPath: )" +
                                     std::string("'") + icons.string() + R"(' } });
          out.tray = await call('tray|get_by_id', { id: 'helper' }) === trayRid;

          const chosen = new Promise((ok) => api.listen('shell://menu', (e) => ok(e.payload)));
          const [menuRid] = await call('menu|new', { kind: 'Menu', options: { items: [
              { id: 'first', text: 'First' }, { id: 'second', text: 'Second' }] } });
          await call('menu|popup', { rid: menuRid, kind: 'Menu', at: { Logical: { x: 20, y: 20 } } });
          await api.invoke('choose_second');
          out.chosen = await chosen;
        } catch (e) { out.error = String(e); }
        report(out);
      })();
    </script>)",
                                 {}}}}));
  b.invoke_handler([&](App& app, Invoke&& inv) {
    if (inv.request.command == "choose_second") {
      // The index counts from zero: 1 picks "second", which the page must then receive as the menu
      // event's payload.
      popup_chosen = choose_popup_item(1) ? "" : "no pop-up menu on screen";
      // The page awaits this answer before it awaits the menu event. It started listening before
      // the menu opened, so an early event is not lost.
      inv.responder.resolve("null");
      return true;
    }
    if (inv.request.command == "report") {
      GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
      // With no picture on the clipboard this gives null, the sizes stay 0 and the checks at the
      // end fail. A picture returned here is owned by the caller, hence the unref below.
      if (GdkPixbuf* image = gtk_clipboard_wait_for_image(clipboard)) {
        clipboard_width = gdk_pixbuf_get_width(image);
        clipboard_height = gdk_pixbuf_get_height(image);
        // Points at the top-left pixel and is valid only while `image` is held, so the text is
        // built before the unref.
        const guint8* p = gdk_pixbuf_read_pixels(image);
        clipboard_pixel =
            std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
        g_object_unref(image);
      }
    }
    return take_report(app, inv, reported);
  });
  int code = run_app(b, open_main_page);
  ASSERT_EQ(code, 0);
  const std::string data =
      (std::filesystem::temp_directory_path() / ("shell-gtk-test-" + std::to_string(getpid())))
          .string();
  // Compared as one string, so fields must stand in the order the script sets them. A step that
  // throws adds `error` and leaves out the later fields, which shows in the mismatch.
  EXPECT_EQ(reported,
            "{\"value\":{\"size\":{\"width\":3,\"height\":2},\"first\":[0,0,255,255],"
            "\"second\":[255,0,0,255],\"garbage\":\"refused\",\"decorated\":true,"
            "\"resizable\":true,\"closable\":true,\"theme\":\"light\","
            "\"webview\":{\"width\":480,\"height\":320},\"appData\":\"" +
                data + "\",\"tray\":true,\"chosen\":\"second\"}}");
  EXPECT_EQ(popup_chosen, "");
  EXPECT_EQ(clipboard_width, 3);
  EXPECT_EQ(clipboard_height, 2);
  EXPECT_EQ(clipboard_pixel, "0,0,255");
  // The tray's icon was written as a PNG of the page's picture, and goes with the tray.
  std::error_code ec;
  // The folder itself must remain, with only the icon gone from it. With `ec`, a missing folder
  // gives false instead of throwing.
  EXPECT_TRUE(std::filesystem::is_directory(icons, ec));
  EXPECT_TRUE(std::filesystem::is_empty(icons, ec)) << "the icon outlives the application";
  std::filesystem::remove_all(icons, ec);
}

}  // namespace
