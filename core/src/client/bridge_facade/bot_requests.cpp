// The bot and DingTalk requests of the bridge service, their sender and their operations.
#include <algorithm>

#include "base/text/text.hpp"
#include "matrix_core/client/bridge_facade/bot_service.hpp"
#include "matrix_core/client/room_rules/room_rules.hpp"
#include "mxc/client/client.hpp"
#include "service_call.hpp"

namespace matrix_core {
namespace bridge_workspace {
namespace {

CoreResult<AuthedCustomRequest> provider_request(std::string method, std::string_view provider,
                                                 std::vector<std::string> rest) {
  if (auto valid = validate_bridge_provider(provider); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  std::vector<std::string> segments{bridge_provider_segment(provider)};
  for (auto& s : rest) segments.push_back(std::move(s));
  return AuthedCustomRequest::create(std::move(method), std::move(segments));
}

bool is_bot_id_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == ':' || c == '_';
}

CoreResult<AuthedCustomRequest> bot_connect_request(std::string_view provider,
                                                    std::string_view bot_id, std::string platform,
                                                    std::string_view refusal) {
  if (auto valid = validate_bridge_provider(provider); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  std::string id(base::text::trim(bot_id));
  if (id.empty() || id.size() > 256 || !std::ranges::all_of(id, is_bot_id_byte)) {
    return std::unexpected(CoreError::invalid_argument(std::string(refusal)));
  }
  return provider_request("POST", provider,
                          {std::move(platform), "bots", std::move(id), "connect"});
}

}  // namespace

namespace requests {

CoreResult<AuthedCustomRequest> wexel_bot_connect_request(std::string_view provider,
                                                          std::string_view bot_id) {
  return bot_connect_request(provider, bot_id, "wexel", "invalid Wexel bot id");
}

CoreResult<AuthedCustomRequest> tovra_bot_connect_request(std::string_view provider,
                                                          std::string_view bot_id) {
  return bot_connect_request(provider, bot_id, "tovra", "invalid Tovra bot id");
}

CoreResult<AuthedCustomRequest> dingtalk_status_request(std::string_view provider) {
  return provider_request("GET", provider, {"dingtalk", "status"});
}

CoreResult<AuthedCustomRequest> dingtalk_binding_start_request(std::string_view provider) {
  auto request = provider_request("POST", provider, {"dingtalk", "bindings"});
  if (!request) return request;
  return std::move(*request).with_json_body(base::json::Value::empty_object());
}

CoreResult<AuthedCustomRequest> dingtalk_binding_poll_request(std::string_view provider,
                                                              std::string_view session_id) {
  if (auto valid = validate_bridge_provider(provider); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  std::string id(base::text::trim(session_id));
  if (id.empty() || id.size() > 256) {
    return std::unexpected(CoreError::invalid_argument("invalid DingTalk binding session id"));
  }
  auto request = provider_request("POST", provider, {"dingtalk", "bindings", "poll"});
  if (!request) return request;
  return std::move(*request).with_json_body(base::json::Value::object({{"session_id", id}}));
}

CoreResult<AuthedCustomRequest> dingtalk_binding_delete_request(std::string_view provider) {
  return provider_request("DELETE", provider, {"dingtalk", "bindings"});
}

}  // namespace requests

CoreResult<WexelBotConnectResponseDto> parse_wexel_bot_connection(AuthedResponse answer) {
  auto read = base::json::read<WexelBotConnectResponseDto>(answer.body);
  if (!read)
    return std::unexpected(CoreError::matrix("wexel bot connect: " + read.error().message));
  return std::move(*read);
}

}  // namespace bridge_workspace

namespace client::bridge_facade {

namespace {

base::Task<CoreResult<AuthedResponse>> bridge_answer(
    base::Task<std::expected<AuthedResponse, AuthedSendError>> sending, std::string context) {
  auto answered = co_await std::move(sending);
  if (!answered) {
    using K = AuthedSendError::Kind;
    switch (answered.error().kind) {
      case K::NoAccessToken:
        co_return std::unexpected(CoreError::not_logged_in());
      case K::RefreshRejected:
      case K::RefreshUnreachable:
      case K::RefreshFailed:
        co_return std::unexpected(
            CoreError::matrix("refresh Matrix authentication: " + answered.error().cause));
      case K::ReadFailed:
        co_return std::unexpected(
            CoreError::matrix("read authenticated response: " + answered.error().cause));
      case K::Unreachable:
        break;
    }
    co_return std::unexpected(CoreError::matrix(context + ": " + answered.error().cause));
  }
  if (answered->status < 200 || answered->status > 299) {
    co_return std::unexpected(CoreError::matrix(context + ": the server returned an error: [" +
                                                std::to_string(answered->status) + "] " +
                                                base::text::to_valid_utf8(answered->body)));
  }
  co_return std::move(*answered);
}

base::Task<CoreResult<std::string>> answer_body(base::Task<CoreResult<AuthedResponse>> answering) {
  auto answered = co_await std::move(answering);
  if (!answered) co_return std::unexpected(std::move(answered.error()));
  co_return std::move(answered->body);
}

}  // namespace

base::Task<CoreResult<std::string>> send_bridge_request(std::shared_ptr<mxc::Client> client,
                                                        AuthedCustomRequest request,
                                                        std::string context) {
  return answer_body(bridge_answer(
      send_with_reauth(std::move(client), std::move(request), kBridgeAnswerLimit),
      std::move(context)));
}

base::Task<CoreResult<AuthedResponse>> send_bridge_request_with_context(
    std::shared_ptr<mxc::Client> client, AuthedCustomRequest request, std::string context) {
  return bridge_answer(
      send_with_unauthorized_reauth(std::move(client), std::move(request), kBridgeAnswerLimit),
      std::move(context));
}

}  // namespace client::bridge_facade

namespace {

using Build = std::function<CoreResult<AuthedCustomRequest>()>;

// The active client first, then the request.
base::Task<CoreResult<std::pair<std::shared_ptr<mxc::Client>, AuthedCustomRequest>>> prepare(
    MatrixCore core, Build build) {
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  auto request = build();
  if (!request) co_return std::unexpected(std::move(request.error()));
  co_return std::pair{std::move(active->client), std::move(*request)};
}

// A bot connection goes through the Matrix client's own send, with its prefix on failure.
base::Task<CoreResult<WexelBotConnectResponseDto>> connect_bot(MatrixCore core, Build build,
                                                               std::string label) {
  return client::bridge_facade::ask(std::move(core), std::move(build), std::move(label),
                                    bridge_workspace::parse_wexel_bot_connection);
}

// A DingTalk request through the bridge sender; the body read as T under "{context}: {}".
template <class T>
base::Task<CoreResult<T>> dingtalk_call(MatrixCore core, Build build, std::string context) {
  auto preparing = prepare(std::move(core), std::move(build));
  auto prepared = co_await std::move(preparing);
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));
  auto sending = client::bridge_facade::send_bridge_request(std::move(prepared->first),
                                                            std::move(prepared->second), context);
  auto body = co_await std::move(sending);
  if (!body) co_return std::unexpected(std::move(body.error()));
  if constexpr (std::is_void_v<T>) {
    co_return CoreResult<void>{};
  } else {
    auto read = base::json::read<T>(*body);
    if (!read) co_return std::unexpected(CoreError::matrix(context + ": " + read.error().message));
    co_return std::move(*read);
  }
}

}  // namespace

base::Task<CoreResult<WexelBotConnectResponseDto>> connect_wexel_bot(MatrixCore core,
                                                                     std::string provider,
                                                                     std::string bot_id) {
  return connect_bot(
      std::move(core),
      [provider, bot_id] {
        return bridge_workspace::requests::wexel_bot_connect_request(provider, bot_id);
      },
      "wexel bot connect");
}

base::Task<CoreResult<WexelBotConnectResponseDto>> connect_tovra_bot(MatrixCore core,
                                                                     std::string provider,
                                                                     std::string bot_id) {
  return connect_bot(
      std::move(core),
      [provider, bot_id] {
        return bridge_workspace::requests::tovra_bot_connect_request(provider, bot_id);
      },
      "tovra bot connect");
}

base::Task<CoreResult<DingtalkDeviceAuthorizationDto>> start_dingtalk_binding(
    MatrixCore core, std::string provider) {
  return dingtalk_call<DingtalkDeviceAuthorizationDto>(
      std::move(core),
      [provider] { return bridge_workspace::requests::dingtalk_binding_start_request(provider); },
      "start dingtalk binding");
}

base::Task<CoreResult<DingtalkPollResponseDto>> poll_dingtalk_binding(MatrixCore core,
                                                                      std::string provider,
                                                                      std::string session_id) {
  return dingtalk_call<DingtalkPollResponseDto>(
      std::move(core),
      [provider, session_id] {
        return bridge_workspace::requests::dingtalk_binding_poll_request(provider, session_id);
      },
      "poll dingtalk binding");
}

base::Task<CoreResult<DingtalkStatusResponseDto>> dingtalk_status(MatrixCore core,
                                                                  std::string provider) {
  return dingtalk_call<DingtalkStatusResponseDto>(
      std::move(core),
      [provider] { return bridge_workspace::requests::dingtalk_status_request(provider); },
      "dingtalk status");
}

base::Task<CoreResult<void>> delete_dingtalk_binding(MatrixCore core, std::string provider) {
  return dingtalk_call<void>(
      std::move(core),
      [provider] { return bridge_workspace::requests::dingtalk_binding_delete_request(provider); },
      "delete dingtalk binding");
}

}  // namespace matrix_core

template struct base::json::Record<matrix_core::DingtalkDeviceAuthorizationDto>;
