// The fixture of the schedule relay tests: the schedule fixture with bob and the schedule bot
// joined to alice's room and alice's client signed in, the content the bot relays with a claim
// that matches it, and what the service has on record for it. The members are defined in
// relay_verification_test.cpp.
#pragma once

#include <memory>
#include <string>

#include "base/json/value.hpp"
#include "room_schedule_service/schedule_fixture.hpp"

namespace matrix_core::testing {

inline constexpr const char* kBot = "@schedulebot:localhost";

class RelayFixture : public ScheduleFixture {
 protected:
  void SetUp() override;

  // The content the bot relays, with a claim that matches it.
  base::json::Value relay_content(const std::string& body, const std::string& occurrence = "o1");
  // What the service has on record for a relay it posted.
  base::json::Value projection(const std::string& event_id, const std::string& body,
                               const std::string& occurrence = "o1");
  std::string post(const std::string& sender, const base::json::Value& content);

  std::shared_ptr<mxc::Client> client_;
};

}  // namespace matrix_core::testing
