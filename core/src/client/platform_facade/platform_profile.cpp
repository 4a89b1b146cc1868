// The codecs declared in matrix_core/client/platform_facade/platform_profile.hpp, generated once, here (see docs/json.md).
#include "matrix_core/client/platform_facade/platform_profile.hpp"

template struct base::json::Record<matrix_core::client::platform_facade::PlatformProfile>;
template struct base::json::Record<matrix_core::client::platform_facade::PlatformProfileEnvelope>;
