// A MatrixCore signed in as alice beside a test homeserver that publishes an application
// configuration naming the bridge provider "bridge-x", with a room alice has joined and the
// schedule service's capabilities for it. The members are defined in
// room_schedule_fixture/schedule_fixture.cpp, compiled once for both test executables.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/runtime/clock.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "room_schedule_service/schedule_records.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/homeserver/schedule_service.hpp"

namespace mxc {
class Client;
}  // namespace mxc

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

  // The client's access token now.
  static std::string access_token(mxc::Client& client);

  // A client-server API request with `token`: the answer's status (0 when none came) and body.
  struct Answer {
    int status = 0;
    std::string body;
  };
  Answer request_as(const std::string& token, const std::string& method, const std::string& path,
                    const std::string& json_body) const;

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
