// The order in which a restore from the tray brings the application's windows back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/tray/restore_windows.hpp"

namespace app::tray {
namespace {

TEST(RestoreOrder, MainFirstThenByteOrder) {
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> out;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{"settings"}, {"settings"}},
      {{"settings", "minutes", "main"}, {"main", "minutes", "settings"}},
      // "code-view" sorts before "main" by bytes, yet "main" comes first.
      {{"code-view", "main", "bridge-explorer-1"}, {"main", "bridge-explorer-1", "code-view"}},
      // Only the exact label is the main window: "Main" sorts with the others, before every
      // label that begins with a lower-case letter.
      {{"minutes", "Main", "main", "amain"}, {"main", "Main", "amain", "minutes"}},
      {{"screen-capture-2", "screen-capture-10"}, {"screen-capture-10", "screen-capture-2"}},
      {{"main-x", "main"}, {"main", "main-x"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> labels = c.in;
    sort_restore_order(labels);
    EXPECT_EQ(labels, c.out);
  }
}

}  // namespace
}  // namespace app::tray
