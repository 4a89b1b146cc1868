#pragma once
// The fixture of the minutes session command tests: alice signed in with the minutes service
// stand-in.

#include "minutes_commands_fixture.hpp"

namespace app::testing {

class MinutesSessionCommandsTest : public MinutesCommandsTest {};

}  // namespace app::testing
