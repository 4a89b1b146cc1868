// The fixture of the thread snapshot writer tests: bob's room with threads, alice's client with
// its thread list service, and the writer's state around the core's read model. Declarations
// only: the members are defined in thread_snapshot_fixture.cpp, and a test includes the headers
// of what it uses (the thread snapshot writer, the read model).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/testing/core_fixture.hpp"

namespace base::json {
class Value;
}  // namespace base::json
namespace mxc::ui {
class ThreadListService;
struct ThreadListItem;
}  // namespace mxc::ui

namespace matrix_core {
struct RoomThreadSummary;
struct TimelineMessage;
}  // namespace matrix_core

namespace matrix_core::ui_services {

struct ThreadSnapshotState;

namespace thread_snapshot_testing {

class ThreadSnapshotTest : public matrix_core::testing::CoreFixture {
 protected:
  ThreadSnapshotTest();
  ~ThreadSnapshotTest() override;

  void SetUp() override;
  ThreadSnapshotState& state();
  void TearDown() override;

  void sync();
  std::string send(const std::string& sender, const base::json::Value& content,
                   const std::string& type = "m.room.message");
  std::string reply(const std::string& sender, const std::string& root, const std::string& body,
                    const std::string& msgtype = "m.text");
  void topic(const std::string& sender, const std::string& root, const std::string& text);
  // The room's thread list as the library's service holds it after its first page.
  std::vector<std::shared_ptr<const mxc::ui::ThreadListItem>> thread_items();
  void write();
  std::optional<RoomThreadSummary> thread(const std::string& root);
  std::optional<TimelineMessage> root_message(const std::string& root);
  std::size_t requests_matching(const std::string& fragment) const;

  std::shared_ptr<mxc::Client> client_;
  std::shared_ptr<mxc::ui::ThreadListService> service_;
  std::string room_;
  std::unique_ptr<ThreadSnapshotState> held_;
};

}  // namespace thread_snapshot_testing
}  // namespace matrix_core::ui_services
