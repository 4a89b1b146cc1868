// The fixture of the tests of the client against a homeserver that misbehaves; its members are
// defined once, in hostile_server_fixture.cpp.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <string>

#include "base/runtime/testing.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/ids.hpp"
#include "testkit/temp_dir.hpp"

namespace mxc::hostile_testing {

using base::json::Value;
using testkit::Fault;

inline constexpr const char* kSync = "/_matrix/client/v3/sync";

class HostileServerTest : public ::testing::Test {
 protected:
  void SetUp() override;

  template <class T>
  auto run(base::Task<T> t) {
    return base::testing::block_on(rt_, std::move(t));
  }
  std::expected<std::shared_ptr<Client>, Error> try_build(base::http::ClientOptions http = {});
  std::shared_ptr<Client> login();
  static SyncSettings quick() {
    SyncSettings s;
    s.timeout = std::chrono::milliseconds(0);
    return s;
  }
  // The since token of the last /sync the server received ("" for none).
  std::string last_since() const;

  base::Runtime rt_;
  std::unique_ptr<testkit::Homeserver> hs_;
  testkit::TempDir dir_{"mxc-hostile"};
};

}  // namespace mxc::hostile_testing
