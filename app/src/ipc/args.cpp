#include "app/ipc/args.hpp"

#include <fmt/format.h>

namespace app::ipc {

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view cause) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, cause);
}

Args::Args(std::string command, shell::Payload payload)
    : command_(std::move(command)), payload_(std::move(payload)) {}

std::expected<const base::json::Value*, std::string> Args::lookup(std::string_view key) const {
  if (payload_.is_bytes) {
    return std::unexpected(fail(
        key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes "
                         "payload",
                         command_, key)));
  }
  if (!parsed_) {
    auto value = base::json::parse(payload_.json);
    if (value) {
      parsed_.emplace(std::move(*value));
    } else {
      parsed_.emplace(std::unexpected(value.error().message));
    }
  }
  if (!*parsed_) return std::unexpected(fail(key, parsed_->error()));
  return (*parsed_)->find(key);
}

std::string Args::missing_key_cause(std::string_view key) const {
  return fmt::format("command {} missing required key {}", command_, key);
}

}  // namespace app::ipc
