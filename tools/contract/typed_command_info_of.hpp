#pragma once
// The data of one typed command, for the part sources of typed_command_infos().

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/ipc/ts_shape.hpp"
#include "app/ipc/ts_types.hpp"
#include "app/ipc/typed_command.hpp"
#include "typed_command_parts.hpp"

namespace tovra_contract {

template <class Command>
void write_types_of(app::ipc::TsTypes& types, std::string& args, std::string& result) {
  args = types.argument_object<typename Command::Request>();
  if constexpr (std::is_void_v<typename Command::Result>) {
    result = "null";
  } else {
    result = types.type_of<typename Command::Result>();
  }
}

// Appends each command it is called with.
struct AppendInfo {
  std::vector<TypedCommandInfo>& out;
  std::string_view family;

  template <class Command>
  void operator()(Command command) const {
    out.push_back(
        {command.name, family, &write_types_of<Command>,
         &app::ipc::ts_shape_check<typename Command::Result>,
         app::ipc::typed_command_tag<typename Command::Request, typename Command::Result>()});
  }
};

}  // namespace tovra_contract
