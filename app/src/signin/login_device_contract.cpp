#include "app/signin/login_device_contract.hpp"

// The codec declared in login_device_contract.hpp, generated once, here.
template struct base::json::Record<app::signin::login_device_contract::LoginDeviceRequest>;
