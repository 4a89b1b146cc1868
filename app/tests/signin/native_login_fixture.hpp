// The fixture of the native sign-in session tests: the entry's fake shell with a saved account
// record, a test certificate authority, and the sign-in service double (HTTPS on loopback).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "base/runtime/task.hpp"
#include "base/runtime/time.hpp"
#include "entry/entry_fixture.hpp"
#include "testkit/signin_service.hpp"
#include "testkit/test_ca.hpp"

namespace app::testing {

class NativeLoginSessionTest : public EntryTest {
 protected:
  void SetUp() override;

  // Runs `task` on the application's runtime while the fake main thread is pumped, and gives
  // its value.
  template <class T>
  static T await(shell::FakeApp& app, base::Task<T> task) {
    std::optional<base::detail::Boxed<T>> value;
    await_void(app, base::detail::keep_value(std::move(task), value));
    if constexpr (!std::is_void_v<T>) return std::move(*value);
  }
  // The run itself, one definition for every task type (native_login_fixture.cpp).
  static void await_void(shell::FakeApp& app, base::Task<void> task);

  // Makes GET `path` on the sign-in service's front server a 302 to `location`, so a test can
  // send the browser on without speaking HTTP itself.
  void redirect_from(const std::string& path, std::string location);

  std::optional<testkit::TestCa> ca_;
  std::unique_ptr<testkit::SigninService> service_;
};

}  // namespace app::testing
