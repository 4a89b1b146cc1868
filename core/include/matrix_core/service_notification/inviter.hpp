// Whether an invitation comes from the homeserver's service-notification account: the local part
// "_service_notification" on the signed-in account's own server.
#pragma once

#include <optional>
#include <string_view>

namespace matrix_core::service_notification {

bool is_service_notification_inviter(std::string_view inviter,
                                     std::optional<std::string_view> own_user_id);

}  // namespace matrix_core::service_notification
