/*
 * Times how fast a web page can post messages to native code and get answers. webkit_floor_gaps
 * loads a small page whose script posts a message, awaits the answer and only then posts the next;
 * the handler stamps each arrival, and the differences between stamps are the result. The stamps
 * collect in a local Floor while the GTK main loop runs, until the handler or a timeout ends that
 * loop. window_webview finds an existing view by its window's title, and add_page_floor attaches a
 * similar stamping handler to a given view.
 */
#include "webkit_floor.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

namespace bench_ipc {
namespace {

using Clock = std::chrono::steady_clock;

struct Floor {
  int calls = 0;
  std::vector<Clock::time_point> arrivals;
};

// Each message is answered at once with the cheapest reply WebKit has (a text carried as it
// stands, which the page receives as a rejection), as the application's bridge answers.
gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* floor = static_cast<Floor*>(data);
  floor->arrivals.push_back(Clock::now());
  webkit_script_message_reply_return_error_message(reply, "null");
  // Quitting waits for an idle callback, so the loop ends after this handler has returned to
  // WebKit.
  if (static_cast<int>(floor->arrivals.size()) >= floor->calls) {
    g_idle_add([](gpointer) -> gboolean {
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }, nullptr);
  }
  return TRUE;
}

gboolean on_page_floor_message(WebKitUserContentManager*, JSCValue*,
                               WebKitScriptMessageReply* reply, gpointer data) {
  static_cast<std::vector<Clock::time_point>*>(data)->push_back(Clock::now());
  webkit_script_message_reply_return_error_message(reply, "null");
  return TRUE;
}

// The first WebKit view at or under `widget`.
WebKitWebView* find_webview(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  WebKitWebView* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) found = find_webview(GTK_WIDGET(c->data));
  // Frees the list cells only; the widgets still belong to their container.
  g_list_free(children);
  return found;
}

}  // namespace

WebKitWebView* window_webview(const char* title) {
  GList* windows = gtk_window_list_toplevels();
  WebKitWebView* found = nullptr;
  for (GList* w = windows; w && !found; w = w->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(w->data));
    if (t && std::string_view(t) == title) found = find_webview(GTK_WIDGET(w->data));
  }
  g_list_free(windows);
  return found;
}

// `arrivals` is kept as a raw pointer in the signal connection, so it must outlive the page's use
// of the handler.
void add_page_floor(WebKitWebView* view, std::vector<Clock::time_point>* arrivals) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "benchfloor",
                                                                          nullptr);
  g_signal_connect(content, "script-message-with-reply-received::benchfloor",
                   G_CALLBACK(on_page_floor_message), arrivals);
}

std::vector<double> webkit_floor_gaps(int calls, int warm_up) {
  if (!gtk_init_check(nullptr, nullptr)) return {};
  Floor floor;
  floor.calls = calls;
  floor.arrivals.reserve(static_cast<std::size_t>(calls));
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "floor",
                                                                          nullptr);
  // The handler writes to the local `floor`, which stays alive while gtk_main runs below.
  g_signal_connect(content, "script-message-with-reply-received::floor",
                   G_CALLBACK(on_message), &floor);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 200);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  // Doubled braces are fmt's escape for literal ones; the single pair takes `calls`. The catch
  // turns the rejected reply into a normal step of the loop.
  const std::string page = fmt::format(R"(<!doctype html><script>
    (async () => {{
      const floor = window.webkit.messageHandlers.floor;
      for (let i = 0; i < {}; ++i) await floor.postMessage(i).catch(() => null);
    }})();
  </script>)",
                                       calls);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "about:blank");
  // A page that never finishes (no web process) gives up after two minutes.
  static guint timeout = 0;
  // `timeout` is static so that the lambda can reach it without a capture, as a C callback
  // requires. It is zeroed on firing, so the removal below touches only a source still pending.
  timeout = g_timeout_add_seconds(120, [](gpointer) -> gboolean {
    timeout = 0;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  gtk_main();
  if (timeout) g_source_remove(timeout);
  gtk_widget_destroy(window);
  g_object_unref(content);
  std::vector<double> out;
  if (static_cast<int>(floor.arrivals.size()) < calls) return out;
  // With 10 calls and a warm-up of 2, i runs from 3 to 9 and gives 7 gaps, the first between
  // arrivals 2 and 3.
  for (std::size_t i = static_cast<std::size_t>(warm_up) + 1; i < floor.arrivals.size(); ++i) {
    out.push_back(
        std::chrono::duration<double, std::micro>(floor.arrivals[i] - floor.arrivals[i - 1])
            .count());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace bench_ipc
