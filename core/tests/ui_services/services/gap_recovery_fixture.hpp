#pragma once
// The fixture and helpers shared by the test files of gap_recovery_test, defined in
// thread_gap_recovery_test.cpp.

#include <gtest/gtest.h>

#include "base/json/value.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/testing.hpp"
#include "base/runtime/time.hpp"
#include "client/testing/null_sink.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/ui_services/gap_recovery.hpp"
#include "matrix_core/ui_services/snapshot_generations.hpp"

namespace matrix_core::ui_services {
namespace gap_recovery_testing {

using Ids = std::vector<std::string>;
using IdSet = std::unordered_set<std::string>;

const TimelineKey kMain = TimelineKey::main("!r:x");
const TimelineKey kThread = TimelineKey::thread("!r:x", "$root");

TimelineItemDto message(std::string event_id, bool local = false, bool process = false);

// Records the timelines a sink was told of.
class Sink final : public matrix_core::testing::NullEventSink {
 public:
  void timeline_updated(std::string room, std::optional<std::string> root) override;
  std::vector<std::string> lines;
};

}  // namespace gap_recovery_testing
}  // namespace matrix_core::ui_services
