#include "app/commands/rooms/profile_commands.hpp"

#include "app/commands/core/core_call.hpp"
#include "app/commands/core/room_checks.hpp"
#include "app/commands/rooms/profile_contract.hpp"
#include "app/events/events.hpp"
#include "app/ipc/command_table.hpp"
#include "app/ipc/error_object.hpp"
#include "app/ipc_codecs/requests.hpp"
#include "base/json/value.hpp"
#include "base/text/text.hpp"
#include "matrix_core/accounts/login_state.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/client/client.hpp"
#include "room_profile_commands.hpp"

namespace app::commands {
namespace {

using matrix_core::ActiveClient;
using matrix_core::LoginStateDto;
using matrix_core::MatrixCore;
using namespace profile_contract;
template <class T>
using Reply = ipc::Reply<T>;

// The rebuilt login state, after the own profile changed.
base::Task<Reply<LoginStateDto>> login_state_reply(MatrixCore core, ActiveClient active) {
  auto build = matrix_core::accounts::login_state_for_client(core, std::move(active));
  co_return core_reply(co_await std::move(build));
}

base::Task<Reply<LoginStateDto>> matrix_set_display_name(std::shared_ptr<ipc::Call> call,
                                                         SetDisplayNameRequest request) {
  auto take = active_call(*call);
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  std::optional<std::string> next;
  if (request.display_name) {
    auto trimmed = base::text::trim(*request.display_name);
    if (!trimmed.empty()) next = std::string(trimmed);
  }
  auto set_name = active->active.client->set_display_name(std::move(next));
  if (auto set = co_await std::move(set_name); !set) {
    co_return core_failure(matrix_core::from_mxc("set display name", set.error()));
  }
  auto state = login_state_reply(std::move(active->core), std::move(active->active));
  co_return co_await std::move(state);
}

base::Task<Reply<LoginStateDto>> matrix_set_avatar(std::shared_ptr<ipc::Call> call,
                                                   AvatarRequest request) {
  auto take = active_call(*call);
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  auto mime = check_avatar_upload(request.avatar.bytes.size(), request.avatar.mime_type);
  if (!mime) co_return core_failure(mime.error());
  auto upload = active->active.client->upload(*mime, avatar_bytes(request.avatar));
  auto uploaded = co_await std::move(upload);
  if (!uploaded) {
    co_return core_failure(matrix_core::from_mxc("set avatar", uploaded.error()));
  }
  auto set_url = active->active.client->set_avatar_url(uploaded->content_uri);
  if (auto set = co_await std::move(set_url); !set) {
    co_return core_failure(matrix_core::from_mxc("set avatar", set.error()));
  }
  auto state = login_state_reply(std::move(active->core), std::move(active->active));
  co_return co_await std::move(state);
}

}  // namespace

void register_profile_commands(ipc::CommandTable& table) {
  table.add(kSetDisplayName, matrix_set_display_name);
  table.add(kSetAvatar, matrix_set_avatar);
  table.add(kSetRoomName, matrix_set_room_name);
  table.add(kSetRoomAvatar, matrix_set_room_avatar);
}

}  // namespace app::commands

template struct base::json::Record<app::commands::profile_contract::SetDisplayNameRequest>;
template struct base::json::Record<app::commands::profile_contract::AvatarRequest>;
template struct base::json::Record<app::commands::profile_contract::SetRoomNameRequest>;
template struct base::json::Record<app::commands::profile_contract::SetRoomAvatarRequest>;
