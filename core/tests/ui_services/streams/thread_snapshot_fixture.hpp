// The fixture of the thread snapshot writer tests: bob's room with threads, alice's client with
// its thread list service, and the writer's state around the core's read model.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "client/testing/core_fixture.hpp"
#include "matrix_core/ui_services/thread_snapshot.hpp"
#include "mxc/ui/thread_list.hpp"

namespace matrix_core::ui_services::thread_snapshot_testing {

class ThreadSnapshotTest : public matrix_core::testing::CoreFixture {
 protected:
  void SetUp() override;
  ThreadSnapshotState& state() { return *held_; }
  void TearDown() override;

  void sync();
  std::string send(const std::string& sender, base::json::Value content,
                   const std::string& type = "m.room.message");
  std::string reply(const std::string& sender, const std::string& root, const std::string& body,
                    const std::string& msgtype = "m.text");
  void topic(const std::string& sender, const std::string& root, const std::string& text);
  // The room's thread list as the library's service holds it after its first page.
  std::vector<mxc::ui::ThreadListItemPtr> thread_items();
  void write();
  std::optional<RoomThreadSummary> thread(const std::string& root);
  std::optional<TimelineMessage> root_message(const std::string& root);
  std::size_t requests_matching(const std::string& fragment) const;

  std::shared_ptr<mxc::Client> client_;
  std::shared_ptr<mxc::ui::ThreadListService> service_;
  std::string room_;
  std::optional<ThreadSnapshotState> held_;
};

}  // namespace matrix_core::ui_services::thread_snapshot_testing
