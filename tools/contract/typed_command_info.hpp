#pragma once
// Every typed command of the application as plain data: its name and family, the writer of its
// TypeScript argument and result types, the check of an answer against its result type and the
// identity of its request and result types. A family declares its commands in its contract
// header (app/commands/<feature>/<family>_contract.hpp); this is the one list of the families,
// in parts whose templates are instantiated in sources of their own. The contract module's writer
// and the tests that hold answers and the served table to the contract read it.

#include <string>
#include <string_view>
#include <vector>

#include "app/ipc/ts_shape.hpp"

namespace app::ipc {
class TsTypes;
}

namespace tovra_contract {

struct TypedCommandInfo {
  std::string_view name;
  // Its family: "session" for the commands of app/commands/account/session_contract.hpp.
  std::string_view family;
  // Writes the command's argument object type into `args` and its result type into `result`,
  // adding every named type they need to `types`.
  void (*write_types)(app::ipc::TsTypes& types, std::string& args, std::string& result);
  app::ipc::TsShapeCheck result_shape;
  const void* tag;  // app::ipc::typed_command_tag of its request and result types
};

// Every typed command, family by family: the one list of them.
const std::vector<TypedCommandInfo>& typed_command_infos();

}  // namespace tovra_contract
