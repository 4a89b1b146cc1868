// The bridge service's bot and DingTalk endpoints: connecting a bot of the Wexel or the Tovra
// platform, and binding a DingTalk account with a device authorisation (start, poll, status,
// delete). The builders check the provider and the ids and describe one authenticated request
// below the homeserver's base URL; `send_bridge_request` sends one with the account's Matrix
// access token, renewing it once when the homeserver does not know it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/codec.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/authed_request/authed_request.hpp"
#include "matrix_core/bridge_workspace/dingtalk.hpp"
#include "matrix_core/bridge_workspace/records/assistants_bots.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/error/core_error.hpp"

namespace mxc {
class Client;
}  // namespace mxc

namespace matrix_core {

// A started DingTalk binding session (an OAuth device authorisation with the session id in place
// of the device code); both numbers are the bridge's, passed on unchanged.
struct DingtalkDeviceAuthorizationDto {
  std::string session_id;
  std::string user_code;
  std::string verification_uri;
  std::optional<std::string> verification_uri_complete;
  std::uint64_t expires_in = 0;
  std::uint64_t interval = 0;
};

namespace bridge_workspace {

namespace requests {
// A bot id of 1 to 256 bytes after trimming, of ASCII letters, digits, "-", ".", ":" and "_".
CoreResult<AuthedCustomRequest> wexel_bot_connect_request(std::string_view provider,
                                                          std::string_view bot_id);
CoreResult<AuthedCustomRequest> tovra_bot_connect_request(std::string_view provider,
                                                          std::string_view bot_id);
CoreResult<AuthedCustomRequest> dingtalk_status_request(std::string_view provider);
CoreResult<AuthedCustomRequest> dingtalk_binding_start_request(std::string_view provider);
// A session id of 1 to 256 bytes after trimming, any characters.
CoreResult<AuthedCustomRequest> dingtalk_binding_poll_request(std::string_view provider,
                                                              std::string_view session_id);
CoreResult<AuthedCustomRequest> dingtalk_binding_delete_request(std::string_view provider);
}  // namespace requests

// Matrix "wexel bot connect: {}" with the reader's message, for both platforms.
CoreResult<WexelBotConnectResponseDto> parse_wexel_bot_connection(AuthedResponse answer);

}  // namespace bridge_workspace

namespace client::bridge_facade {

// The largest bridge answer read.
inline constexpr std::uint64_t kBridgeAnswerLimit = 4ull << 20;

// The body of a 2xx answer. Another status is Matrix "{context}: the server returned an error:
// [{status}] {body}"; a failed renewal is Matrix "refresh Matrix authentication: {}"; no answer
// or an unreadable one is Matrix "{context}: {cause}".
base::Task<CoreResult<std::string>> send_bridge_request(std::shared_ptr<mxc::Client> client,
                                                        AuthedCustomRequest request,
                                                        std::string context);
// The same for the bridge's workspace requests, whose services answer any 401 for a token they
// refuse: every 401 leads to the one renewal and resend. The result is the whole 2xx answer.
base::Task<CoreResult<AuthedResponse>> send_bridge_request_with_context(
    std::shared_ptr<mxc::Client> client, AuthedCustomRequest request, std::string context);

}  // namespace client::bridge_facade

// The operations on the active account; with nobody signed in they fail with NotLoggedIn before
// any argument is checked.
base::Task<CoreResult<WexelBotConnectResponseDto>> connect_wexel_bot(MatrixCore core,
                                                                     std::string provider,
                                                                     std::string bot_id);
base::Task<CoreResult<WexelBotConnectResponseDto>> connect_tovra_bot(MatrixCore core,
                                                                     std::string provider,
                                                                     std::string bot_id);
base::Task<CoreResult<DingtalkDeviceAuthorizationDto>> start_dingtalk_binding(MatrixCore core,
                                                                              std::string provider);
base::Task<CoreResult<DingtalkPollResponseDto>> poll_dingtalk_binding(MatrixCore core,
                                                                      std::string provider,
                                                                      std::string session_id);
base::Task<CoreResult<DingtalkStatusResponseDto>> dingtalk_status(MatrixCore core,
                                                                  std::string provider);
base::Task<CoreResult<void>> delete_dingtalk_binding(MatrixCore core, std::string provider);

}  // namespace matrix_core

template <>
struct base::json::Codec<matrix_core::DingtalkDeviceAuthorizationDto>
    : base::json::Record<matrix_core::DingtalkDeviceAuthorizationDto> {
  using R = matrix_core::DingtalkDeviceAuthorizationDto;
  static constexpr std::string_view name = "DingtalkDeviceAuthorizationDto";
  static constexpr auto fields = Fields{
      field("sessionId", &R::session_id, alias("session_id")),
      field("userCode", &R::user_code, alias("user_code")),
      field("verificationUri", &R::verification_uri, alias("verification_uri")),
      field("verificationUriComplete", &R::verification_uri_complete,
            alias("verification_uri_complete")),
      field("expiresIn", &R::expires_in, alias("expires_in")),
      field("interval", &R::interval),
  };
};
extern template struct base::json::Record<matrix_core::DingtalkDeviceAuthorizationDto>;
