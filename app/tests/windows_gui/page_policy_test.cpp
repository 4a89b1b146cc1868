// The application's own content security policy in a real page: a frame of the HTML preview
// scheme loads, the same frame from another custom scheme is never asked for, an inline script is
// blocked and an inline style attribute applies.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "app/context/config.hpp"
#include "gtk/real_window_support.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace {

using shell::App;
using shell::AppBuilder;
using shell::Invoke;
using namespace real_window;

TEST(PagePolicy, PreviewFramesLoadOtherSchemesStayOutAndOnlyInlineStylesApply) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto config = app::make_app_config();
  ASSERT_TRUE(config) << config.error();
  const std::string policy = config->security.content_security_policy();

  std::atomic<int> preview_asked{0}, other_asked{0};
  std::string reported;
  AppBuilder b;
  b.app_scheme("tovra", serve({{"/index.html",
                                {"text/html",
                                 R"html(<p id="styled" style="color: rgb(1, 2, 3)">styled</p>
                  <script>window.__inline = true;</script>
                  <iframe id="preview" src="html-preview://localhost/page"></iframe>
                  <iframe id="other" src="elsewhere://localhost/page"></iframe>
                  <script src="app.js"></script>)html",
                                 {{"Content-Security-Policy", policy}}}},
                               {"/app.js",
                                {"text/javascript",
                                 R"js(const api = window.__TOVRA__;
                  const preview = document.getElementById('preview');
                  const done = () => api.invoke('report', {
                    inline: !!window.__inline,
                    color: getComputedStyle(document.getElementById('styled')).color,
                  });
                  if (preview.dataset.loaded) done(); else preview.addEventListener('load', done);)js",
                                 {}}}}));
  auto counted = [](std::atomic<int>& asked) {
    return [&asked](shell::SchemeRequest, shell::SchemeResponder responder) {
      ++asked;
      responder.respond(shell::SchemeResponse::text(200, "<p>framed</p>"));
    };
  };
  b.register_scheme("html-preview", counted(preview_asked));
  b.register_scheme("elsewhere", counted(other_asked));
  b.invoke_handler([&](App& app, Invoke&& inv) {
    if (inv.request.command != "report") return false;
    reported = inv.request.payload.json;
    inv.responder.resolve("null");
    // Past the frame's load: a blocked frame would have been asked for by now.
    app.scheduler().schedule(std::chrono::milliseconds(200), [&app] { app.exit(0); });
    return true;
  });
  int code = run_app(b, open_main_page);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(reported, R"json({"inline":false,"color":"rgb(1, 2, 3)"})json");
  EXPECT_EQ(preview_asked.load(), 1);
  EXPECT_EQ(other_asked.load(), 0);
}

}  // namespace
