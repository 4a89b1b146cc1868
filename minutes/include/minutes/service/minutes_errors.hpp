#pragma once
// The one error of every minutes command, and how the minutes service's answers become one.
//
// A failing minutes command rejects its call with {"code", "retryable", "message", "requestId"},
// "requestId" only when the service named its request. The codes are upper case with
// underscores: "MINUTES_NATIVE_FAILURE", "MINUTES_NETWORK", "UNAUTHORIZED", ... and any code the
// service itself sent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "minutes/ledger/runtime_ledger.hpp"
#include "base/http/response.hpp"
#include "matrix_core/error/core_error.hpp"

namespace minutes {

// The failure of one minutes service request, read from its non-success answer.
struct MinutesResponseError {
  std::string code;
  std::string message;
  std::optional<std::string> request_id;
  std::uint16_t status = 0;
  bool retryable = false;
  friend bool operator==(const MinutesResponseError&, const MinutesResponseError&) = default;
};

struct MinutesCommandError {
  std::string code;
  std::string message;
  std::optional<std::string> request_id;
  bool retryable = false;

  static MinutesCommandError make(std::string code, std::string message);
  static MinutesCommandError invalid_argument(std::string message);
  // An audio upload of a file that has already produced minutes.
  static MinutesCommandError audio_already_transcribed();
  // "MINUTES_NATIVE_FAILURE" with "<context>: <the ledger's text>".
  static MinutesCommandError from_ledger(std::string_view context, const ledger::LedgerError& e);
  static MinutesCommandError wifi_restore_failed(std::string message);
  // By variant: "UNAUTHORIZED", "MINUTES_INVALID_ARGUMENT", "MINUTES_NATIVE_STORAGE", else
  // "MINUTES_NATIVE_FAILURE"; the core's display text as the message.
  static MinutesCommandError from(const matrix_core::CoreError& e);
  // 403 and 401 become "FORBIDDEN" and "UNAUTHORIZED"; the rest keeps the service's code.
  static MinutesCommandError from(const MinutesResponseError& e);
  // A request that got no answer: "MINUTES_NETWORK", retryable, "<context>: <cause>".
  static MinutesCommandError network(std::string_view context, std::string_view cause);
  // A request that went out and got no answer in time: the service may have carried it out.
  // "MINUTES_OUTCOME_UNKNOWN", retryable (a retry with the same command id is safe),
  // "<context>: <cause>".
  static MinutesCommandError outcome_unknown(std::string_view context, std::string_view cause);

  // The object the front end receives.
  std::string to_json() const;
  friend bool operator==(const MinutesCommandError&, const MinutesCommandError&) = default;
};

// The message of a NestJS-style error body: its "message" string, or the first string of its
// "message" array.
std::optional<std::string> nestjs_error_message(std::string_view body);

// Reads a non-success answer's body ({"code", "message", "data": {"requestId", "retryable"}}).
MinutesResponseError minutes_response_error(int status, std::string_view body);

// The answer when its status is 2xx; otherwise its error, converted, after one warning that names
// `operation` and the service's code (never its message or request id).
std::expected<base::http::Response, MinutesCommandError> checked_minutes_response(
    base::http::Response response, std::string_view operation);

}  // namespace minutes
