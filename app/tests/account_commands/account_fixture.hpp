#pragma once
// A core signed in to a test homeserver as the sign-in leaves it (single sign-on through the
// homeserver's login form, driven with plain HTTP as the browser), under a fake application
// whose invoke handler is a command table; calls come from the main window's page. The members
// are defined in account_fixture.cpp.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/runtime/runtime.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::ipc {
class CommandTable;
}
namespace mxc {
class Client;
}
namespace testkit {
class Homeserver;
}

namespace app::testing {

class SignedInCommandsTest : public ::testing::Test {
 protected:
  using Register = std::function<void(ipc::CommandTable&)>;

  SignedInCommandsTest();
  ~SignedInCommandsTest() override;

  void SetUp() override;
  void TearDown() override;

  void sign_in(const std::string& user = "alice", const std::string& password = "pw-a");

  // The signed-in client, as the commands see it.
  std::shared_ptr<mxc::Client> client();

  void start(const std::vector<Register>& registers);

  // Starts the call and runs the fake main thread until it is answered.
  shell::FakeCall call(std::string command, std::string args = "{}");
  std::string ok(std::string command, std::string args = "{}");
  // The IPC error object's code and carried text (its message when it carries none).
  std::pair<std::string, std::string> error_of(std::string command, std::string args = "{}");

  std::shared_ptr<base::Runtime> runtime_ =
      std::make_shared<base::Runtime>(base::RuntimeOptions{.worker_threads = 2});
  std::filesystem::path data_;
  std::unique_ptr<testkit::Homeserver> hs_;
  std::optional<matrix_core::MatrixCore> core_;
  std::unique_ptr<shell::FakeApp> app_;
};

}  // namespace app::testing
