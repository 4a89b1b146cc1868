#pragma once
// The live gap recovery tests' fixture: alice's timelines on the test homeserver, read through the
// read model, with the limited sync filter that opens a gap.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/read_model/timeline_key.hpp"
#include "streams_fixture.hpp"

namespace matrix_core::ui_services::gap_recovery_testing {

using store::TimelineKey;

// A sync filter that lets five events of each room's timeline through.
base::json::Value limited_filter();

class GapRecoveryLiveTest : public streams_testing::UiStreamsTest {
 protected:
  TimelinePaginationState pagination(const TimelineKey& key) const;
  std::optional<std::string> gap_marker(const std::string& room) const;
  std::set<std::string> thread_bodies(const std::string& room, const std::string& root) const;
  // Bob's thread with these replies, followed by alice's open thread timeline; its root.
  std::string followed_thread(const std::string& room, const std::vector<std::string>& replies);
  // Messages outside the thread, more than a limited sync brings.
  void chatter(const std::string& room);
  bool thread_recovery_paginating(const TimelineKey& key) const;
};

}  // namespace matrix_core::ui_services::gap_recovery_testing
