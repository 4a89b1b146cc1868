// Closing the secondary windows on a change of session: the windows open when it is asked are
// closed, except the main window and those kept; a window opened afterwards stays open.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/account/session_commands.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::commands {
namespace {

void open(shell::FakeApp& app, std::string label) {
  shell::WindowOptions o;
  o.label = std::move(label);
  o.visible = false;
  ASSERT_TRUE(app.build_window(o));
}

TEST(CloseSecondaryWindows, ClosesTheWindowsOpenWhenAskedAndKeepsTheNamedOnes) {
  shell::FakeApp app{shell::AppConfig{}};
  for (const char* label : {"main", "settings", "code-view", "tamsi-meeting"}) open(app, label);
  const std::string_view keep[] = {"settings"};
  close_secondary_windows_except(app, keep);
  // Opened after the call, before the closing runs on the main thread.
  open(app, "agent-settings");
  app.fake_main_thread().run_pending();
  auto labels = app.window_labels();
  std::ranges::sort(labels);
  EXPECT_EQ(labels, (std::vector<std::string>{"agent-settings", "main", "settings"}));
}

}  // namespace
}  // namespace app::commands
