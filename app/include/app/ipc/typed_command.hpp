#pragma once
// A typed command of the contract: its name with its request record and result type. A family
// declares its commands so in a header of its own; the command table registers them with their
// handlers and the contract module is written from the same declarations.

#include <string_view>

#include "base/json/codec.hpp"

namespace app::ipc {

// The request of a command without arguments.
struct NoArgs {};

template <class Req, class Res>
struct TypedCommand {
  using Request = Req;
  using Result = Res;
  std::string_view name;
};

// One address for each pair of request and result types: two commands share it only when they
// share both types.
template <class Req, class Res>
const void* typed_command_tag() {
  static constexpr char tag = 0;
  return &tag;
}

}  // namespace app::ipc

template <>
struct base::json::Codec<app::ipc::NoArgs> : base::json::Record<app::ipc::NoArgs> {
  static constexpr std::string_view name = "NoArgs";
  static constexpr auto fields = Fields{};
};
extern template struct base::json::Record<app::ipc::NoArgs>;
