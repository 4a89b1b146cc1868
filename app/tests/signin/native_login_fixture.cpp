/*
 * Prepares a certificate authority and the sign-in double for each test, and runs a session's
 * tasks on the application's runtime while the calling thread acts as the fake main thread.
 */
#include "signin/native_login_fixture.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <utility>

#include "base/runtime/spawn.hpp"
#include "base/runtime/testing.hpp"

namespace app::testing {

void NativeLoginSessionTest::SetUp() {
  EntryTest::SetUp();
  save_account_record();
  auto ca = testkit::TestCa::create();
  ASSERT_TRUE(ca) << ca.error();
  // Stored before the service starts, since the service is given the fixture's own authority.
  ca_.emplace(std::move(*ca));
  auto service = testkit::SigninService::start(*ca_);
  ASSERT_TRUE(service) << service.error();
  service_ = std::move(*service);
}

void NativeLoginSessionTest::await_void(shell::FakeApp& app, base::Task<void> task) {
  auto& runtime = *app.state<base::Runtime>();
  auto handle = base::spawn(runtime, std::move(task));
  EXPECT_TRUE(pump_fake_main_until(app, [&] { return handle.is_finished(); }));
  // This blocks without pumping, so it comes after the wait for the task's end.
  auto joined = base::testing::block_on(runtime, handle.join());
  EXPECT_TRUE(joined) << "the task ended without its value";
}

void NativeLoginSessionTest::redirect_from(const std::string& path, std::string location) {
  service_->front().get(path, [location = std::move(location)](const httplib::Request&,
                                                                httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", location);
  });
}

}  // namespace app::testing
