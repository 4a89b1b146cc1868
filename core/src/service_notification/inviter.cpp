/*
 * Tells whether an invitation comes from the service notification account on the user's own
 * homeserver.
 */
#include "matrix_core/service_notification/inviter.hpp"

#include "mxc/types/ids.hpp"

namespace matrix_core::service_notification {

bool is_service_notification_inviter(std::string_view inviter,
                                     std::optional<std::string_view> own_user_id) {
  if (!own_user_id) return false;
  auto id = mxc::UserId::parse(inviter);
  if (!id || id->localpart() != "_service_notification") return false;
  std::string_view own = *own_user_id;
  // Splitting at the first colon keeps a port in the server part: "@a:host:8448" gives
  // "host:8448".
  std::size_t colon = own.find(':');
  if (colon == std::string_view::npos) return false;
  return id->server_name() == own.substr(colon + 1);
}

}  // namespace matrix_core::service_notification
