#include "matrix_core/client/meeting_invitation_facade/meeting_calls.hpp"

#include "base/json/codec.hpp"
#include "base/json/write.hpp"
#include "base/log/log.hpp"
#include "base/text/text.hpp"
#include "matrix_core/accounts/login_state.hpp"
#include "matrix_core/thread_topic/event_contents.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/client/client.hpp"
#include "mxc/crypto/machine.hpp"
#include "mxc/types/ids.hpp"
#include "to_device.hpp"

namespace matrix_core::meeting_invitation {
namespace {

constexpr std::string_view kLog = "matrix_core::client::meeting_invitation_facade";

std::unexpected<CoreError> invalid_invitee(const mxc::IdError& error) {
  return std::unexpected(CoreError::invalid_argument("invalid Meeting invitee: " + std::string(mxc::text(error))));
}

// The content as written, checked to read back as JSON; it is sent with its keys in this order.
CoreResult<std::string> written_json(std::string text, std::string_view step) {
  auto value = base::json::parse(text);
  if (!value) return std::unexpected(CoreError::other(std::string(step) + value.error().message));
  return text;
}

}  // namespace

std::string caller_display_name(const std::optional<std::string>& profile_name,
                                const std::optional<std::string>& own_user_id) {
  if (profile_name && !base::text::trim(*profile_name).empty()) return *profile_name;
  if (own_user_id) {
    if (auto user = mxc::UserId::parse(*own_user_id)) return std::string(user->localpart());
  }
  return "Tovra Meeting";
}

namespace detail {

base::Task<std::string> read_caller_name(mxc::Client& client) {
  auto own = client.user_id();
  std::optional<std::string> profile_name;
  if (own) {
    if (auto user = mxc::UserId::parse(*own)) {
      auto fetch = client.get_profile(*user);
      if (auto profile = co_await std::move(fetch)) profile_name = profile->displayname;
    }
  }
  co_return caller_display_name(profile_name, own);
}

base::Task<CoreResult<void>> send_invitations(
    mxc::Client& client, std::vector<std::pair<mxc::UserId, MeetingInvitationToDeviceContent>> invitations,
    std::string_view what) {
  std::vector<std::pair<mxc::UserId, std::string>> messages;
  for (auto& [user, content] : invitations) {
    auto text = written_json(base::json::to_json(content), "serialize " + std::string(what) + ": ");
    if (!text) co_return std::unexpected(text.error());
    messages.emplace_back(std::move(user), std::move(*text));
  }
  // Receivers take meeting invitations only Olm-encrypted, since a plain to-device message could
  // come from anyone on the server: one request carries every invitee's content, encrypted to
  // each of their devices.
  auto send = client.send_encrypted_to_device_as_written(std::string(kInvitationType), std::move(messages));
  if (auto sent = co_await std::move(send); !sent) {
    co_return std::unexpected(
        CoreError::matrix("send " + std::string(what) + ": " + sent.error().full_message()));
  }
  co_return CoreResult<void>{};
}

}  // namespace detail

base::Task<CoreResult<void>> send_meeting_calls(MatrixCore core, std::vector<MeetingCall> calls,
                                                std::string code, std::string join_url) {
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  // The caller's name is settled first; the batch is then checked whole before anything is sent.
  auto name = detail::read_caller_name(*active->client);
  const std::string caller = co_await std::move(name);
  std::vector<std::pair<mxc::UserId, MeetingInvitationToDeviceContent>> invitations;
  for (const auto& call : calls) {
    auto user = mxc::UserId::parse(call.user_id);
    if (!user) co_return invalid_invitee(user.error());
    invitations.emplace_back(std::move(*user), MeetingInvitationToDeviceContent{.version = 1,
                                                                                .invitation_id = call.call_id,
                                                                                .sender_display_name = caller,
                                                                                .code = code,
                                                                                .join_url = join_url,
                                                                                .expires_in_seconds = kCallExpirySeconds});
  }
  // One request rings every invitee, each with the content of their own call.
  std::vector<std::pair<mxc::UserId, std::string>> messages;
  for (auto& [user, content] : invitations) {
    auto text = written_json(base::json::to_json(content), "serialize Meeting call: ");
    if (!text) co_return std::unexpected(text.error());
    messages.emplace_back(std::move(user), std::move(*text));
  }
  if (!messages.empty()) {
    auto send = active->client->send_encrypted_to_device_as_written(std::string(kInvitationType),
                                                                    std::move(messages));
    if (auto sent = co_await std::move(send); !sent) {
      co_return std::unexpected(CoreError::matrix("send Meeting call: " + sent.error().full_message()));
    }
  }
  auto check = accounts::ensure_active_account_unchanged(core, *active);
  co_return co_await std::move(check);
}

base::Task<CoreResult<void>> cancel_meeting_call(MatrixCore core, std::string call_id, std::string user_id) {
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(active.error());
  auto user = mxc::UserId::parse(user_id);
  if (!user) co_return invalid_invitee(user.error());
  std::string text = R"({"version":1,"call_id":)";
  base::json::write_string(text, call_id);
  text += '}';
  auto written = written_json(std::move(text), "serialize Meeting call cancellation: ");
  if (!written) co_return std::unexpected(written.error());
  // Encrypted to each of the callee's devices, as the receiver takes nothing else.
  auto send = active->client->send_encrypted_to_device_as_written(
      std::string(kCancellationType), {{std::move(*user), std::move(*written)}});
  if (auto sent = co_await std::move(send); !sent) {
    co_return std::unexpected(CoreError::matrix("cancel Meeting call: " + sent.error().full_message()));
  }
  auto check = accounts::ensure_active_account_unchanged(core, *active);
  co_return co_await std::move(check);
}

}  // namespace matrix_core::meeting_invitation
