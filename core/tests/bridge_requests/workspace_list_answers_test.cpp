#include "matrix_core/bridge_workspace/workspace_lists.hpp"

#include <gtest/gtest.h>

namespace {

using namespace matrix_core;
using namespace matrix_core::bridge_workspace;

TEST(BridgeWorkspaceListAnswer, SummariesAreNormalisedLikeEveryOtherWorkspaceAnswer) {
  auto list = parse_bridge_workspaces(R"({"workspaces":[
      {"id":"   ","name":"dropped"},
      {"id":" w1 ","name":" One ","tunnel_id":" \t ","upload_max_bytes":0,"visibility":"PUBLIC",
       "category":" design"},
      {"id":"w2","name":"Two","upload_max_bytes":1,"visibility":"public","member_count":0},
      {"id":"w3","name":"Three","visibility":" public"}],"total":4})");
  ASSERT_TRUE(list) << list.error().text();
  ASSERT_EQ(list->workspaces.size(), 3u);
  const auto& one = list->workspaces[0];
  EXPECT_EQ(one.id, "w1");
  EXPECT_EQ(one.name, "One");
  EXPECT_FALSE(one.tunnel_id);
  EXPECT_FALSE(one.upload_max_bytes);
  EXPECT_EQ(one.visibility, WorkspaceVisibility::Private);
  EXPECT_EQ(one.category, "design");
  const auto& two = list->workspaces[1];
  EXPECT_EQ(two.upload_max_bytes, 1u);
  EXPECT_EQ(two.visibility, WorkspaceVisibility::Public);
  EXPECT_EQ(two.member_count, 0u);
  EXPECT_EQ(list->workspaces[2].visibility, WorkspaceVisibility::Private);
  EXPECT_EQ(list->total, 4u);
}

}  // namespace
