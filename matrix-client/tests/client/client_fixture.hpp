#pragma once
// The fixture and helpers shared by the test files of client_test; the members are defined once,
// in client_fixture.cpp.

#include <gtest/gtest.h>

#include <filesystem>

#include "base/runtime/testing.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/ids.hpp"
#include "testkit/temp_dir.hpp"

namespace mxc {
namespace client_testing {

using base::json::Value;

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override;

  template <class T>
  auto run(base::Task<T> t) {
    return base::testing::block_on(rt_, std::move(t));
  }
  std::shared_ptr<Client> build(const std::string& name);
  std::shared_ptr<Client> login(const std::string& name, const std::string& pw);
  static SyncSettings quick() {
    SyncSettings s;
    s.timeout = std::chrono::milliseconds(0);
    return s;
  }

  base::Runtime rt_;
  std::unique_ptr<testkit::Homeserver> hs_;
  testkit::TempDir dir_{"mxc-client"};
};

}  // namespace client_testing
}  // namespace mxc
