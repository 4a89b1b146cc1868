/*
 * Lets the user change their own display name and avatar. Both handlers read their argument,
 * obtain the active client, make the change on the homeserver and then answer with a newly built
 * login state, so the page gets the resulting profile without a second command. The registration
 * at the end also adds the room name, topic and avatar commands, whose handlers come from another
 * header.
 */
#include "app/commands/profile_commands.hpp"

#include "app/ipc/command_table.hpp"
#include "app/ipc/error_object.hpp"
#include "app/ipc_codecs/requests.hpp"
#include "base/text/text.hpp"
#include "core_call.hpp"
#include "matrix_core/accounts/login_state.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/client/client.hpp"
#include "room_checks.hpp"
#include "room_profile_commands.hpp"

namespace app::commands {
namespace {

using base::json::Value;
using ipc::Outcome;
using matrix_core::ActiveClient;
using matrix_core::CoreError;
using matrix_core::MatrixCore;

// Missing text becomes JSON null, so the key stays present in the object.
Value optional_text(const std::optional<std::string>& text) {
  return text ? Value(*text) : Value(nullptr);
}

// The shared last step of both handlers. It takes over the client and the core, so the callers
// move them in only after their last request has finished.
base::Task<Outcome> login_state_outcome(MatrixCore core, ActiveClient active) {
  auto build = matrix_core::accounts::login_state_for_client(core, std::move(active));
  auto state = co_await std::move(build);
  if (!state) co_return core_failure(state.error());
  co_return login_state_json(*state).to_string();
}

base::Task<Outcome> matrix_set_display_name(std::shared_ptr<ipc::Call> call) {
  auto name = call->args.optional<std::string>("displayName");
  if (!name) co_return ipc::fail_text(name.error());
  auto take = active_call(*call);
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  std::optional<std::string> next;
  // `name` fails when the argument cannot be read, while `*name` is empty when it was not given. "
  // Ann  " is sent as "Ann"; a missing name and one of spaces alone both leave `next` without a
  // value.
  if (*name) {
    auto trimmed = base::text::trim(**name);
    if (!trimmed.empty()) next = std::string(trimmed);
  }
  auto request = active->active.client->set_display_name(std::move(next));
  if (auto set = co_await std::move(request); !set) {
    co_return core_failure(matrix_core::from_mxc("set display name", set.error()));
  }
  auto state = login_state_outcome(std::move(active->core), std::move(active->active));
  co_return co_await std::move(state);
}

base::Task<Outcome> matrix_set_avatar(std::shared_ptr<ipc::Call> call) {
  auto avatar = call->args.required<ipc::AvatarUploadDto>("avatar");
  if (!avatar) co_return ipc::fail_text(avatar.error());
  auto take = active_call(*call);
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  // Runs before the upload, so a picture that fails the check is not sent. The upload uses the
  // MIME type this check returns, not the one the page declared.
  auto mime = check_avatar_upload(avatar->bytes.size(), avatar->mime_type);
  if (!mime) co_return core_failure(mime.error());
  auto upload = active->active.client->upload(*mime, avatar_bytes(*avatar));
  auto uploaded = co_await std::move(upload);
  if (!uploaded) {
    co_return core_failure(matrix_core::from_mxc("set avatar", uploaded.error()));
  }
  // The profile stores an address, not the picture, so the upload has to finish first to supply
  // the content URI.
  auto request = active->active.client->set_avatar_url(uploaded->content_uri);
  if (auto set = co_await std::move(request); !set) {
    // Carries the same label as a failed upload, so the label alone does not tell which of the two
    // steps failed.
    co_return core_failure(matrix_core::from_mxc("set avatar", set.error()));
  }
  auto state = login_state_outcome(std::move(active->core), std::move(active->active));
  co_return co_await std::move(state);
}

}  // namespace

// Lies outside the anonymous namespace, so other files can build the same JSON for a login state.
Value login_state_json(const matrix_core::LoginStateDto& state) {
  return Value::object({{"hasSession", state.has_session},
                        {"userId", optional_text(state.user_id)},
                        {"displayName", optional_text(state.display_name)},
                        {"emailAddress", optional_text(state.email)},
                        {"avatarUrl", optional_text(state.avatar_url)},
                        {"homeserver", optional_text(state.homeserver)}});
}

void register_profile_commands(ipc::CommandTable& table) {
  table.add_async("matrix_set_display_name", matrix_set_display_name);
  table.add_async("matrix_set_avatar", matrix_set_avatar);
  // These three act on a room, not on the user's own profile.
  table.add_async("matrix_set_room_name", matrix_set_room_name);
  table.add_async("matrix_set_room_topic", matrix_set_room_topic);
  table.add_async("matrix_set_room_avatar", matrix_set_room_avatar);
}

}  // namespace app::commands
