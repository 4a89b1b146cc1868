// The order in which a restore from the tray brings the application's windows back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/tray/restore_windows.hpp"

namespace app::tray {
namespace {

TEST(RestoreOrder, LabelsInAscendingByteOrder) {
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> out;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{"settings"}, {"settings"}},
      {{"settings", "minutes", "main"}, {"main", "minutes", "settings"}},
      // "main" has no place of its own: "code-view" sorts before it.
      {{"code-view", "main", "bridge-explorer-1"}, {"bridge-explorer-1", "code-view", "main"}},
      // Upper-case letters sort before lower-case ones.
      {{"minutes", "Main", "main", "amain"}, {"Main", "amain", "main", "minutes"}},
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
