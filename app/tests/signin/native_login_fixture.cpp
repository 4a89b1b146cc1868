#include "signin/native_login_fixture.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace app::testing {

void NativeLoginSessionTest::SetUp() {
  EntryTest::SetUp();
  save_account_record();
  auto ca = testkit::TestCa::create();
  ASSERT_TRUE(ca) << ca.error();
  ca_.emplace(std::move(*ca));
  auto service = testkit::SigninService::start(*ca_);
  ASSERT_TRUE(service) << service.error();
  service_ = std::move(*service);
}

}  // namespace app::testing
