#pragma once
// The typed contract of the login device commands: the account's devices, and signing another
// one out (after whatever authentication the homeserver asks for).

#include <string>
#include <vector>

#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/accounts/account_records_codec.hpp"

namespace app::signin::login_device_contract {

struct LoginDeviceRequest {
  std::string device_id;
};

inline constexpr ipc::TypedCommand<ipc::NoArgs, std::vector<matrix_core::accounts::LoginDevice>>
    kGetLoginDevices{"matrix_get_login_devices"};
inline constexpr ipc::TypedCommand<LoginDeviceRequest, void> kLogoutDevice{"matrix_logout_device"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kGetLoginDevices);
  visit(kLogoutDevice);
}

}  // namespace app::signin::login_device_contract

namespace base::json {

template <>
struct Codec<app::signin::login_device_contract::LoginDeviceRequest>
    : Record<app::signin::login_device_contract::LoginDeviceRequest> {
  using R = app::signin::login_device_contract::LoginDeviceRequest;
  static constexpr std::string_view name = "LoginDeviceRequest";
  static constexpr auto fields = Fields{field("deviceId", &R::device_id)};
};
extern template struct Record<app::signin::login_device_contract::LoginDeviceRequest>;

}  // namespace base::json
