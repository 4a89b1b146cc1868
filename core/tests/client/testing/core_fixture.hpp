// A MatrixCore on a fresh data folder beside a test homeserver with alice and bob, a recording
// sink and a virtual clock, and the start of an account's client the way the UI services do it.
// The members are defined in core_fixture.cpp, compiled once into `core_test_fixture`; a test
// that uses the homeserver or the core includes their headers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/runtime/clock.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "client/testing/recording_sink.hpp"
#include "matrix_core/session/secret_store.hpp"

namespace mxc {
class Client;
}  // namespace mxc
namespace testkit {
class Homeserver;
struct HomeserverOptions;
}  // namespace testkit
namespace matrix_core {
class MatrixCore;
}  // namespace matrix_core

namespace matrix_core::testing {

class CoreFixture : public ::testing::Test {
 protected:
  CoreFixture();
  ~CoreFixture() override;

  void SetUp() override;
  void TearDown() override;

  template <class T>
  auto run(base::Task<T> t) {
    return base::testing::block_on(rt_, std::move(t));
  }

  // A client of `user` with its store in the data folder, signed in with a password.
  std::shared_ptr<mxc::Client> login(const std::string& user, const std::string& password,
                                     bool refresh_token = true);

  // What the UI services do when a client starts: a new generation, the client, the account's
  // task supervisor in the core's slot, and the sync loop. Returns the generation.
  std::uint64_t start(std::shared_ptr<mxc::Client> client, bool with_monitor = true);

  // Raises the core's generation, as a newer client starting would.
  void supersede();

  // Waits until the sync loop task of the core has ended.
  bool sync_task_ended();

  // Set by a fixture before SetUp: changes the options the homeserver starts with.
  std::function<void(testkit::HomeserverOptions&)> adjust_homeserver_;

  base::Runtime rt_;
  base::VirtualClock clock_;
  std::unique_ptr<testkit::Homeserver> hs_;
  std::filesystem::path data_;
  std::shared_ptr<RecordingSink> sink_;
  std::shared_ptr<session::InMemorySecretStore> secrets_;
  std::unique_ptr<MatrixCore> core_;
  int logins_ = 0;
};

}  // namespace matrix_core::testing
