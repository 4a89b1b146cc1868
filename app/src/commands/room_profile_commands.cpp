#include "room_profile_commands.hpp"

#include "app/ipc/command_table.hpp"
#include "app/ipc/error_object.hpp"
#include "app/ipc_codecs/requests.hpp"
#include "base/text/text.hpp"
#include "core_call.hpp"
#include "matrix_core/accounts/login_state.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
#include "matrix_core/media/avatar_files.hpp"
#include "matrix_core/read_model/read_model.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/client/client.hpp"
#include "room_checks.hpp"

namespace app::commands {
namespace {

using base::json::Value;
using ipc::Outcome;
using matrix_core::ActiveClient;
using matrix_core::CoreError;
using matrix_core::MatrixCore;

// The active client and the joined room the call names.
struct RoomCall {
  MatrixCore core;
  ActiveClient active;
  mxc::RoomId room_id;
};

base::Task<std::expected<RoomCall, std::string>> joined_room_call(const ipc::Call& call,
                                                                  std::string room_id) {
  auto take = active_call(call);
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  auto room = check_joined_room(*active->active.client, room_id);
  if (!room) co_return core_failure(room.error());
  co_return RoomCall{.core = std::move(active->core),
                     .active = std::move(active->active),
                     .room_id = *mxc::RoomId::parse(room_id)};
}

// Applies a change to the room list once the account is known to be the same, and announces the
// room when the list changed.
template <class Update>
base::Task<Outcome> update_room_list(const RoomCall& room_call, const std::string& room_id,
                                     Update update) {
  auto check =
      matrix_core::accounts::ensure_active_account_unchanged(room_call.core, room_call.active);
  if (auto same = co_await std::move(check); !same) co_return core_failure(same.error());
  bool changed = room_call.core.read_model()->with(update);
  if (changed) room_call.core.event_sink()->rooms_updated({room_id});
  co_return std::string("null");
}

}  // namespace

std::string avatar_bytes(const ipc::AvatarUploadDto& avatar) {
  return std::string(avatar.bytes.begin(), avatar.bytes.end());
}

base::Task<Outcome> matrix_set_room_name(std::shared_ptr<ipc::Call> call) {
  auto room_id = call->args.required<std::string>("roomId");
  if (!room_id) co_return ipc::fail_text(room_id.error());
  auto name = call->args.required<std::string>("name");
  if (!name) co_return ipc::fail_text(name.error());
  auto find = joined_room_call(*call, *room_id);
  auto room_call = co_await std::move(find);
  if (!room_call) co_return std::unexpected(room_call.error());
  std::string trimmed(base::text::trim(*name));
  if (trimmed.empty()) {
    co_return core_failure(CoreError::invalid_argument("room name is required"));
  }
  auto send = room_call->active.client->send_state_event(room_call->room_id, "m.room.name",
                                                         Value::object({{"name", trimmed}}));
  if (auto sent = co_await std::move(send); !sent) {
    co_return core_failure(matrix_core::from_mxc("set room name", sent.error()));
  }
  auto update = update_room_list(*room_call, *room_id, [&](matrix_core::store::ReadModel& model) {
    return model.set_room_name(*room_id, trimmed);
  });
  co_return co_await std::move(update);
}

base::Task<Outcome> matrix_set_room_avatar(std::shared_ptr<ipc::Call> call) {
  auto room_id = call->args.required<std::string>("roomId");
  if (!room_id) co_return ipc::fail_text(room_id.error());
  auto avatar = call->args.required<ipc::AvatarUploadDto>("avatar");
  if (!avatar) co_return ipc::fail_text(avatar.error());
  auto find = joined_room_call(*call, *room_id);
  auto room_call = co_await std::move(find);
  if (!room_call) co_return std::unexpected(room_call.error());
  auto mime = check_avatar_upload(avatar->bytes.size(), avatar->mime_type);
  if (!mime) co_return core_failure(mime.error());
  const auto& client = room_call->active.client;
  auto upload = client->upload(*mime, avatar_bytes(*avatar));
  auto uploaded = co_await std::move(upload);
  if (!uploaded) {
    co_return core_failure(matrix_core::from_mxc("upload room avatar", uploaded.error()));
  }
  const std::string uri = uploaded->content_uri;
  Value content = Value::object(
      {{"url", uri},
       {"info", Value::object({{"mimetype", avatar->mime_type},
                               {"size", static_cast<std::uint64_t>(avatar->bytes.size())}})}});
  auto send = client->send_state_event(room_call->room_id, "m.room.avatar", std::move(content));
  if (auto sent = co_await std::move(send); !sent) {
    co_return core_failure(matrix_core::from_mxc("set room avatar", sent.error()));
  }
  // The room list shows the cached picture file; the content URI stands in when it cannot be
  // cached.
  auto resolve = matrix_core::media::resolve_avatar_mxc(room_call->active.media_store(), client,
                                                        uri, std::string("room"));
  std::string shown = (co_await std::move(resolve)).value_or(uri);
  auto update = update_room_list(*room_call, *room_id, [&](matrix_core::store::ReadModel& model) {
    // The new avatar is the room's own from now on; sync confirms it later with the same source.
    if (!model.rooms.contains(*room_id)) return false;
    model.room_avatar_sources.insert_or_assign(
        *room_id, matrix_core::store::StoredRoomAvatarSource{uri, false});
    return model.set_room_avatar(*room_id, uri, false, shown);
  });
  co_return co_await std::move(update);
}

}  // namespace app::commands
