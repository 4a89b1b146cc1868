#include "minutes/service/minutes_errors.hpp"

#include <fmt/format.h>

#include <utility>

#include "base/json/codec.hpp"
#include "base/json/value.hpp"
#include "base/json/write.hpp"
#include "base/log/log.hpp"
#include "minutes/records/minutes_offline_drafts.hpp"

namespace minutes {
namespace {

constexpr std::string_view kLog = "minutes::service";

// The service's error envelope. Read strictly: any other shape (another type for a key, a key
// twice, trailing text) leaves the whole body unread.
struct MinutesErrorEnvelope {
  std::optional<std::string> code;
  std::optional<std::string> message;
  std::optional<records::MinutesErrorData> data;
};

}  // namespace
}  // namespace minutes

namespace base::json {
template <>
struct Codec<minutes::MinutesErrorEnvelope> : Record<minutes::MinutesErrorEnvelope> {
  using R = minutes::MinutesErrorEnvelope;
  static constexpr std::string_view name = "MinutesErrorEnvelope";
  static constexpr auto fields = Fields{
      field("code", &R::code),
      field("message", &R::message),
      field("data", &R::data),
  };
};
}  // namespace base::json

namespace minutes {

MinutesCommandError MinutesCommandError::make(std::string code, std::string message) {
  return MinutesCommandError{std::move(code), std::move(message), std::nullopt, false};
}

MinutesCommandError MinutesCommandError::invalid_argument(std::string message) {
  return make("MINUTES_INVALID_ARGUMENT", std::move(message));
}

MinutesCommandError MinutesCommandError::audio_already_transcribed() {
  return invalid_argument("该音频已经生成听记，请删除听记而不是上传文件");
}

MinutesCommandError MinutesCommandError::from_ledger(std::string_view context,
                                                     const ledger::LedgerError& e) {
  return make("MINUTES_NATIVE_FAILURE", fmt::format("{}: {}", context, e.display()));
}

MinutesCommandError MinutesCommandError::wifi_restore_failed(std::string message) {
  auto e = make("WIFI_RESTORE_FAILED", std::move(message));
  e.retryable = true;
  return e;
}

MinutesCommandError MinutesCommandError::from(const matrix_core::CoreError& e) {
  using K = matrix_core::CoreError::Kind;
  std::string code = "MINUTES_NATIVE_FAILURE";
  if (e.kind() == K::NotLoggedIn) code = "UNAUTHORIZED";
  if (e.kind() == K::InvalidArgument) code = "MINUTES_INVALID_ARGUMENT";
  if (e.kind() == K::Storage) code = "MINUTES_NATIVE_STORAGE";
  return make(std::move(code), e.display());
}

MinutesCommandError MinutesCommandError::from(const MinutesResponseError& e) {
  std::string code = e.code;
  if (e.status == 403) code = "FORBIDDEN";
  if (e.status == 401) code = "UNAUTHORIZED";
  return MinutesCommandError{std::move(code), e.message, e.request_id, e.retryable};
}

MinutesCommandError MinutesCommandError::network(std::string_view context, std::string_view cause) {
  auto e = make("MINUTES_NETWORK", fmt::format("{}: {}", context, cause));
  e.retryable = true;
  return e;
}

MinutesCommandError MinutesCommandError::outcome_unknown(std::string_view context, std::string_view cause) {
  auto e = make("MINUTES_OUTCOME_UNKNOWN", fmt::format("{}: {}", context, cause));
  e.retryable = true;
  return e;
}

std::string MinutesCommandError::to_json() const {
  std::string out = "{\"code\":";
  base::json::write_string(out, code);
  out += ",\"retryable\":";
  base::json::write_bool(out, retryable);
  out += ",\"message\":";
  base::json::write_string(out, message);
  if (request_id) {
    out += ",\"requestId\":";
    base::json::write_string(out, *request_id);
  }
  out += '}';
  return out;
}

std::optional<std::string> nestjs_error_message(std::string_view body) {
  auto value = base::json::parse(body);
  if (!value || !value->is_object()) return std::nullopt;
  const base::json::Value* message = value->find("message");
  if (!message) return std::nullopt;
  if (const auto* text = message->as_string()) return *text;
  if (const auto* items = message->as_array()) {
    for (const auto& item : *items) {
      if (const auto* text = item.as_string()) return *text;
    }
  }
  return std::nullopt;
}

MinutesResponseError minutes_response_error(int status, std::string_view body) {
  MinutesResponseError e;
  e.status = static_cast<std::uint16_t>(status < 0 ? 0 : status > 0xffff ? 0xffff : status);
  const bool server_side = status >= 500 && status <= 599;
  auto fallback_message = [&] {
    return nestjs_error_message(body).value_or("Minutes backend request failed");
  };
  auto envelope = base::json::read<MinutesErrorEnvelope>(body);
  if (!envelope) {
    e.code = "UPSTREAM_ERROR";
    e.message = fallback_message();
    e.retryable = server_side;
    return e;
  }
  e.code = envelope->code.value_or("UPSTREAM_ERROR");
  e.message = envelope->message ? *envelope->message : fallback_message();
  if (envelope->data) e.request_id = envelope->data->request_id;
  e.retryable = envelope->data && envelope->data->retryable ? *envelope->data->retryable : server_side;
  return e;
}

std::expected<base::http::Response, MinutesCommandError> checked_minutes_response(
    base::http::Response response, std::string_view operation) {
  if (response.is_success()) return response;
  const MinutesResponseError error = minutes_response_error(response.status, response.body);
  base::log::warn(kLog, "Minutes backend rejected a request",
                  {{"operation", operation},
                   {"code", std::string_view(error.code)},
                   {"retryable", error.retryable}});
  return std::unexpected(MinutesCommandError::from(error));
}

}  // namespace minutes
