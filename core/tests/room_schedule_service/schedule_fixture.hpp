// A MatrixCore signed in as alice beside a test homeserver that publishes an application
// configuration naming the bridge provider "bridge-x", with a room alice has joined and the
// schedule service's capabilities for it. The members are defined in schedule_fixture.cpp.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/runtime/clock.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "client/testing/recording_sink.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/session/secret_store.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "room_schedule_service/schedule_records.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/homeserver/schedule_service.hpp"

namespace matrix_core::testing {

class ScheduleFixture : public ::testing::Test {
 protected:
  ScheduleFixture();
  ~ScheduleFixture() override;

  void start_server(std::optional<std::string> app_config = kScheduleConfig);

  void SetUp() override;
  void TearDown() override;

  template <class T>
  auto run(base::Task<T> t) {
    return base::testing::block_on(rt_, std::move(t));
  }

  testkit::ScheduleService& schedules() { return hs_->schedule_service(); }

  // Signs alice in and makes her client the core's active one.
  std::shared_ptr<mxc::Client> sign_in(bool refresh_token = true);

  // One sync of the client, so that it knows its rooms.
  void sync(const std::shared_ptr<mxc::Client>& client);

  std::size_t service_requests() const;

  base::Runtime rt_;
  base::VirtualClock clock_;
  std::unique_ptr<testkit::Homeserver> hs_;
  std::filesystem::path data_;
  std::optional<MatrixCore> core_;
  std::string alice_;
  std::string room_;
  int sign_ins_ = 0;
};

}  // namespace matrix_core::testing
