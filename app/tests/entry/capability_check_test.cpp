// The application's permission check as the shell asks it for a page's call: the table's grants,
// and for the opener the URL scopes of the grant that matched the page.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/context/context.hpp"
#include "app/entry/entry.hpp"
#include "app/entry/plugins.hpp"
#include "shell/api/builder.hpp"

namespace {

constexpr const char* kLocal = "tovra://localhost/index.html";

// No window is opened. The context is applied to a builder, and the check left in its
// configuration is called directly with made-up requests, so each row of the table tests the
// permission decision alone.
TEST(EntryCapabilities, TheOpenerOpensOnlyWhatTheScopesOfTheCallingPageAllow) {
  auto context = app::build_app_context();
  ASSERT_TRUE(context) << context.error();
  auto plugins = std::make_shared<app::RegisteredPlugins>();
  // Only the names are entered and nothing is installed. They tell the check which plugins count
  // as present, so they must cover each plugin whose command is expected to be allowed below.
  plugins->names = {"opener", "clipboard-manager", "dialog", "global-shortcut"};
  shell::AppBuilder builder;
  const std::string data_home = testing::TempDir() + "capability-check";
  // Every other variable reads as unset, so the result does not depend on the machine's
  // environment. The lambda holds a reference to data_home, which has to outlive it.
  auto getenv = [&data_home](const char* name) {
    return std::string_view(name) == "XDG_DATA_HOME" ? std::optional<std::string>(data_home)
                                                     : std::nullopt;
  };
  auto applied = app::apply_context(builder, std::make_shared<app::AppContext>(std::move(*context)),
                                    plugins, getenv);
  ASSERT_TRUE(applied) << applied.error().message;
  const shell::CapabilityCheck& check = builder.config().capability_check;
  // The loop below calls the check, so an empty one has to stop the test here.
  ASSERT_TRUE(check);
  struct Case {
    const char* label;
    const char* page;
    const char* command;
    const char* args;
    bool allowed;
  };
  // The opener rows vary one thing at a time. For the main window, web and mail addresses pass,
  // while a file, the application's own page, a missing url and a url that is not text are
  // refused. The meeting rows send the same url from the same label: it passes from the remote
  // page and is refused from the local one, so a grant depends on the page's address as well as
  // the window's label.
  const Case cases[] = {
      {"main", kLocal, "plugin:opener|open_url", R"({"url":"https://example.org/a"})", true},
      {"main", kLocal, "plugin:opener|open_url", R"({"url":"mailto:someone@example.org"})", true},
      {"main", kLocal, "plugin:opener|open_url", R"({"url":"file:///etc/passwd"})", false},
      {"main", kLocal, "plugin:opener|open_url", R"({"url":"tovra://localhost/index.html"})",
       false},
      {"main", kLocal, "plugin:opener|open_url", R"({})", false},
      {"main", kLocal, "plugin:opener|open_url", R"({"url":7})", false},
      {"tamsi-meeting", "https://meet.example.org/", "plugin:opener|open_url",
       R"({"url":"https://wexel.tovra.chat/spaces/1"})", true},
      {"tamsi-meeting", kLocal, "plugin:opener|open_url",
       R"({"url":"https://wexel.tovra.chat/spaces/1"})", false},
      {"minutes-detail", kLocal, "plugin:opener|open_url", R"({"url":"https://example.org/"})",
       false},
      {"main", kLocal, "plugin:clipboard-manager|write_text", R"({"text":"x"})", true},
      {"minutes-detail", kLocal, "plugin:event|listen", R"({"event":"x"})", false},
      {"bridge-explorer-w1", kLocal, "plugin:event|listen", R"({"event":"x"})", true},
      // The shell core's components need no plugin; only the table's windows reach them.
      {"main", kLocal, "plugin:tray|new", R"({})", true},
      {"main", kLocal, "plugin:menu|popup", R"({})", true},
      {"task-board-!r:x", kLocal, "plugin:image|from_bytes", R"({})", true},
      {"settings", kLocal, "plugin:path|resolve_directory", R"({})", true},
      {"main", kLocal, "plugin:resources|close", R"({})", true},
      {"main", kLocal, "plugin:global-shortcut|register", R"({})", true},
      {"main", kLocal, "plugin:global-shortcut|unregister", R"({})", false},
      {"minutes-detail", kLocal, "plugin:menu|new", R"({})", false},
      {"tamsi-meeting", "https://meet.example.org/", "plugin:tray|new", R"({})", false},
  };
  for (const Case& c : cases) {
    // The request is filled by position, and the label goes in twice.
    shell::CapabilityRequest request{c.command, c.label, c.label, c.page, true, c.args};
    EXPECT_EQ(check(request), c.allowed) << c.label << " " << c.command << " " << c.args;
  }
}

}  // namespace
