/*
 * Publishes a new name or avatar for a joined room as a state event and mirrors the accepted value
 * into the local read model. Both operations keep one order: check that the room is joined,
 * validate the input, send to the homeserver, confirm that the active account is still the one the
 * call began with, and only then touch the read model. A failure at any step returns before the
 * read model changes, though the homeserver may by then already hold the new value.
 */
#include "matrix_core/accounts/room_profile.hpp"

#include <utility>

#include "base/json/value.hpp"
#include "base/text/text.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/accounts/login_state.hpp"
#include "matrix_core/client/room_rules/room_rules.hpp"
#include "matrix_core/mapping/room_summary.hpp"
#include "matrix_core/media/avatar_files.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"

namespace matrix_core::accounts {

using base::json::Value;

base::Task<CoreResult<void>> set_room_name(MatrixCore core, ActiveClient active,
                                           std::string room_id, std::string name) {
  if (auto room = joined_room(*active.client, room_id); !room) {
    co_return std::unexpected(std::move(room.error()));
  }
  // Surrounding whitespace goes before the emptiness test, so a name made of blanks alone is
  // refused without a request to the homeserver.
  std::string trimmed(base::text::trim(name));
  if (trimmed.empty())
    co_return std::unexpected(CoreError::invalid_argument("room name is required"));
  auto send = active.client->send_state_event(*mxc::RoomId::parse(room_id), "m.room.name",
                                              Value::object({{"name", trimmed}}));
  auto sent = co_await std::move(send);
  if (!sent) co_return std::unexpected(from_mxc("set room name", sent.error()));
  // The send suspends, and the user may have switched accounts meanwhile; without this check the
  // name would land in the read model while another account is active.
  auto check = ensure_active_account_unchanged(core, active);
  if (auto same = co_await std::move(check); !same) co_return std::unexpected(same.error());
  // Listed at once; until the event is synced a flush of the list keeps it over the synced name.
  core.read_model()->set_own_room_name(room_id, trimmed, std::move(*sent));
  co_return CoreResult<void>{};
}

base::Task<CoreResult<void>> set_room_avatar(MatrixCore core, ActiveClient active,
                                             std::string room_id, std::vector<std::uint8_t> bytes,
                                             std::string mime_type) {
  if (auto room = joined_room(*active.client, room_id); !room) {
    co_return std::unexpected(std::move(room.error()));
  }
  auto mime = validate_avatar_upload(bytes.size(), mime_type);
  if (!mime) co_return std::unexpected(std::move(mime.error()));
  const auto& client = active.client;
  auto upload = client->upload(*mime, std::string(bytes.begin(), bytes.end()));
  auto uploaded = co_await std::move(upload);
  if (!uploaded) co_return std::unexpected(from_mxc("upload room avatar", uploaded.error()));
  const std::string uri = uploaded->content_uri;
  Value content = Value::object(
      {{"url", uri},
       {"info", Value::object({{"mimetype", mime_type},
                               {"size", static_cast<std::uint64_t>(bytes.size())}})}});
  auto send =
      client->send_state_event(*mxc::RoomId::parse(room_id), "m.room.avatar", std::move(content));
  if (auto sent = co_await std::move(send); !sent) {
    co_return std::unexpected(from_mxc("set room avatar", sent.error()));
  }
  // Tries to turn the uploaded URI into something that can be displayed. When that yields nothing
  // the URI itself is shown, so a failed resolve does not fail a change the homeserver has already
  // accepted.
  auto resolve = media::resolve_avatar_mxc(active.media_store(), client, uri, std::string("room"));
  std::string shown = (co_await std::move(resolve)).value_or(uri);
  auto check = ensure_active_account_unchanged(core, active);
  if (auto same = co_await std::move(check); !same) co_return std::unexpected(same.error());
  core.read_model()->set_own_room_avatar(room_id, uri, shown);
  co_return CoreResult<void>{};
}

}  // namespace matrix_core::accounts
