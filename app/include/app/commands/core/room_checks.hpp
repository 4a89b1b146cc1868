#pragma once
// The room lookups and avatar checks of the room rules, behind a header of their own, so that the
// commands that need only these do not parse the whole of the rules.

#include <cstddef>
#include <string>
#include <string_view>

#include "matrix_core/error/core_error.hpp"

namespace mxc {
class Client;
}

namespace app::commands {

// InvalidArgument for a malformed id, RoomNotFound unless the account has joined the room.
matrix_core::CoreResult<void> check_joined_room(const mxc::Client& client,
                                                std::string_view room_id);
// The MIME type the upload goes with; the bytes must be 1 to 10 MiB of an image type.
matrix_core::CoreResult<std::string> check_avatar_upload(std::size_t size,
                                                         std::string_view mime_type);

}  // namespace app::commands
