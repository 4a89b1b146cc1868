#include "room_profile_commands.hpp"

#include "app/ipc/command_table.hpp"
#include "app/ipc/error_object.hpp"
#include "app/ipc_codecs/requests.hpp"
#include "core_call.hpp"
#include "matrix_core/accounts/room_profile.hpp"

namespace app::commands {

using ipc::Outcome;

std::string avatar_bytes(const ipc::AvatarUploadDto& avatar) {
  return std::string(avatar.bytes.begin(), avatar.bytes.end());
}

base::Task<Outcome> matrix_set_room_name(std::shared_ptr<ipc::Call> call) {
  auto room_id = call->args.required<std::string>("roomId");
  if (!room_id) co_return ipc::fail_text(room_id.error());
  auto name = call->args.required<std::string>("name");
  if (!name) co_return ipc::fail_text(name.error());
  auto take = active_call(*call);
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  auto rename = matrix_core::accounts::set_room_name(active->core, active->active,
                                                     std::move(*room_id), std::move(*name));
  if (auto done = co_await std::move(rename); !done) co_return core_failure(done.error());
  co_return std::string("null");
}

base::Task<Outcome> matrix_set_room_topic(std::shared_ptr<ipc::Call> call) {
  auto room_id = call->args.required<std::string>("roomId");
  if (!room_id) co_return ipc::fail_text(room_id.error());
  auto topic = call->args.required<std::string>("topic");
  if (!topic) co_return ipc::fail_text(topic.error());
  auto take = active_call(*call);
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  auto set = matrix_core::accounts::set_room_topic(active->core, active->active,
                                                   std::move(*room_id), std::move(*topic));
  if (auto done = co_await std::move(set); !done) co_return core_failure(done.error());
  co_return std::string("null");
}

base::Task<Outcome> matrix_set_room_avatar(std::shared_ptr<ipc::Call> call) {
  auto room_id = call->args.required<std::string>("roomId");
  if (!room_id) co_return ipc::fail_text(room_id.error());
  auto avatar = call->args.required<ipc::AvatarUploadDto>("avatar");
  if (!avatar) co_return ipc::fail_text(avatar.error());
  auto take = active_call(*call);
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  auto set = matrix_core::accounts::set_room_avatar(active->core, active->active,
                                                    std::move(*room_id), std::move(avatar->bytes),
                                                    std::move(avatar->mime_type));
  if (auto done = co_await std::move(set); !done) co_return core_failure(done.error());
  co_return std::string("null");
}

}  // namespace app::commands
