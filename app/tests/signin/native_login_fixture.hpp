// The fixture of the native sign-in session tests: the entry's fake shell with a saved account
// record, a test certificate authority, and the sign-in service double (HTTPS on loopback).
#pragma once

#include <memory>
#include <optional>

#include "base/runtime/spawn.hpp"
#include "base/runtime/testing.hpp"
#include "signin/signin_fixture.hpp"
#include "testkit/signin_service.hpp"
#include "testkit/test_ca.hpp"

namespace app::testing {

class NativeLoginSessionTest : public EntryTest {
 protected:
  void SetUp() override;

  template <class T>
  static T await(shell::FakeApp& app, base::Task<T> task) {
    auto handle = base::spawn(*app.state<base::Runtime>(), std::move(task));
    EXPECT_TRUE(pump_fake_main_until(app, [&] { return handle.is_finished(); }));
    return *base::testing::block_on(*app.state<base::Runtime>(), handle.join());
  }

  std::optional<testkit::TestCa> ca_;
  std::unique_ptr<testkit::SigninService> service_;
};

}  // namespace app::testing
