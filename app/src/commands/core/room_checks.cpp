/*
 * Puts two matrix_core rules behind command-level checks: the room that joined_room finds is
 * dropped and only success or its error goes on, while the avatar check returns the result of
 * validate_avatar_upload unchanged.
 */
#include "app/commands/core/room_checks.hpp"

#include "matrix_core/client/room_rules/room_rules.hpp"

namespace app::commands {

matrix_core::CoreResult<void> check_joined_room(const mxc::Client& client,
                                                std::string_view room_id) {
  auto room = matrix_core::joined_room(client, room_id);
  if (!room) return std::unexpected(std::move(room.error()));
  return {};
}

matrix_core::CoreResult<std::string> check_avatar_upload(std::size_t size,
                                                         std::string_view mime_type) {
  return matrix_core::validate_avatar_upload(size, mime_type);
}

}  // namespace app::commands
