// The fixture of the timeline snapshot enrichment tests: the UI streams fixture with bob's own
// client, the count of single-event loads, and bob's replies.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "streams_fixture.hpp"

namespace matrix_core::ui_services::streams_testing {

class SnapshotEnrichmentTest : public UiStreamsTest {
 protected:
  std::shared_ptr<mxc::Client> bob();
  std::size_t event_loads() const;
  std::string reply_to(const std::string& room, const std::string& target, const std::string& body);
  std::shared_ptr<mxc::Client> bob_;
};

}  // namespace matrix_core::ui_services::streams_testing
