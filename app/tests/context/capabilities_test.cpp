/*
 * Checks the capability table that make_capabilities builds from one web origin: the shape of its
 * command keys, which window label on which page may call which command, and which targets the
 * opener may open from there. Two of the tests walk a table of cases, each row giving a label, a
 * page address and a command or target with the expected answer. The tests share only the two
 * address constants; each builds its own table, so they can run in any order.
 */
#include "app/context/capabilities.hpp"

#include <gtest/gtest.h>

namespace app {
namespace {

constexpr const char* kLocal = "tovra://localhost/index.html";
constexpr const char* kWexel = "https://wexel.tovra.chat";

TEST(Capabilities, TableHas105CommandKeys) {
  Capabilities caps = make_capabilities(kWexel);
  // The count is exact, so adding or withdrawing a command key has to be matched here. A mismatch
  // is not fatal: the loop still checks every key.
  EXPECT_EQ(caps.allowed_commands.size(), 105u);
  for (const auto& [key, grants] : caps.allowed_commands) {
    EXPECT_TRUE(key.starts_with("plugin:")) << key;
    // A key joins plugin and command with a bar, as in "plugin:event|listen", the form in which
    // the cases below name a command.
    EXPECT_NE(key.find('|'), std::string::npos) << key;
    for (const auto& g : grants) EXPECT_TRUE(g.webviews.empty()) << key;
  }
}

TEST(Capabilities, WhoMayCallWhat) {
  Capabilities caps = make_capabilities(kWexel);
  struct Case {
    const char* label;
    const char* page;
    const char* command;
    bool allowed;
  };
  const Case cases[] = {
      {"main", kLocal, "plugin:event|listen", true},
      {"main", kLocal, "plugin:event|emit_to", true},
      {"main", "http://tovra.localhost/index.html", "plugin:window|start_dragging", true},
      {"settings", kLocal, "plugin:window|toggle_maximize", true},
      {"bridge-explorer-", kLocal, "plugin:window|close", true},
      {"bridge-explorer-42", kLocal, "plugin:window|close", true},
      {"task-board-!room:x", kLocal, "plugin:clipboard-manager|write_image", true},
      {"oauth-matrix", kLocal, "plugin:app|version", true},
      {"main", kLocal, "plugin:app|shell_version", true},
      {"main", kLocal, "plugin:dialog|open", true},
      {"main", kLocal, "plugin:deep-link|get_current", true},
      {"main", kLocal, "plugin:opener|reveal_item_in_dir", true},
      // Labels without a pattern, or longer than a pattern without a wildcard.
      {"minutes-detail", kLocal, "plugin:window|close", false},
      {"minutes", kLocal, "plugin:window|close", true},
      {"minutesx", kLocal, "plugin:window|close", false},
      {"html-preview", kLocal, "plugin:event|listen", false},
      {"auth-native-login", kLocal, "plugin:event|listen", false},
      {"uiaa-auth", kLocal, "plugin:window|close", false},
      {"sso-logout", kLocal, "plugin:window|close", false},
      {"bridge-explorer", kLocal, "plugin:window|close", false},
      // Commands nobody is granted.
      {"main", kLocal, "plugin:store|get", false},
      {"main", kLocal, "plugin:dialog|message", false},
      {"main", kLocal, "plugin:dialog|save", false},
      {"main", kLocal, "plugin:clipboard-manager|read_text", false},
      {"main", kLocal, "plugin:updater|check", false},
      {"main", kLocal, "plugin:process|restart", false},
      {"main", kLocal, "plugin:window|set_title", false},
      {"main", kLocal, "matrix_restore_session", false},
      // Remote pages get nothing from the local grants.
      {"oauth-matrix", "https://login.example.org/authorize", "plugin:event|listen", false},
      {"main", "https://evil.example.org/", "plugin:window|close", false},
      {"main", "http://tovra.localhost.evil.example/", "plugin:window|close", false},
      {"main", "tovrax://localhost/", "plugin:window|close", false},
      // The meeting window: only the opener, and only from an HTTPS page.
      {"tamsi-meeting", "https://meet.example.org/j/1", "plugin:opener|open_url", true},
      {"tamsi-meeting", "HTTPS://Meet.Example.org/", "plugin:opener|open_url", true},
      {"tamsi-meeting", kLocal, "plugin:opener|open_url", false},
      {"tamsi-meeting", "http://meet.example.org/", "plugin:opener|open_url", false},
      {"tamsi-meeting", "https://meet.example.org/", "plugin:window|close", false},
      {"tamsi-meeting", "https://meet.example.org/", "plugin:event|listen", false},
  };
  for (const auto& c : cases) {
    // Not fatal, so one run reports every wrong row; the streamed label, page and command tell
    // which row it was.
    EXPECT_EQ(caps.allowed(c.label, c.page, c.command), c.allowed)
        << c.label << " " << c.page << " " << c.command;
  }
}

TEST(Capabilities, OpenerScopes) {
  Capabilities caps = make_capabilities(kWexel);
  struct Case {
    const char* label;
    const char* page;
    const char* target;
    bool allowed;
  };
  // Here the target decides as well as the caller. Schemes compare without regard to case, so
  // "MAILTO:" passes like "mailto:". The same Wexel address may be opened by "tamsi-meeting" from
  // an HTTPS page but not from the local one.
  const Case cases[] = {
      {"main", kLocal, "https://example.org/a", true},
      {"main", kLocal, "http://example.org/a", true},
      {"main", kLocal, "mailto:someone@example.org", true},
      {"main", kLocal, "tel:+4912345", true},
      {"main", kLocal, "MAILTO:someone@example.org", true},
      {"main", kLocal, "file:///etc/passwd", false},
      {"main", kLocal, "javascript:alert(1)", false},
      {"main", kLocal, "tovra://localhost/index.html", false},
      {"html-preview", kLocal, "https://example.org/", false},
      {"tamsi-meeting", "https://meet.example.org/", "https://wexel.tovra.chat/spaces/1", true},
      {"tamsi-meeting", kLocal, "https://wexel.tovra.chat/spaces/1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(caps.opener_url_allowed(c.label, c.page, c.target), c.allowed)
        << c.label << " " << c.page << " " << c.target;
  }
}

}  // namespace
}  // namespace app
