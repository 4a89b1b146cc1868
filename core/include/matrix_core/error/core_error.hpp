// CoreError: the one error type of the core. Every fallible core operation returns its result or
// a CoreError; the IPC layer reports the variant name as the error code and the display text to
// the front end. Five variants carry a text of their own, which their display text embeds.
#pragma once

#include <fmt/core.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace matrix_core {

class CoreError {
 public:
  // Declaration order is the order of the error codes.
  enum class Kind : std::uint8_t {
    NotLoggedIn,
    NoPendingLogin,
    LoginCancelled,
    RoomNotFound,     // text
    InvalidArgument,  // text
    Matrix,           // text
    Storage,          // text
    MessageSearchForbidden,
    MessageSearchInvalidRequest,
    MessageSearchUnauthorized,
    MessageSearchRateLimited,
    MessageSearchUnavailable,
    MessageSearchCursorInvalid,
    RoomScheduleAuthenticationExpired,
    RoomSchedulePermissionDenied,
    RoomScheduleIntentUnavailable,
    RoomScheduleServiceUnavailable,
    RoomScheduleRevisionConflict,
    RoomScheduleRequestTimedOut,
    RoomScheduleRequestCancelled,
    DirectRoomConversionRequired,
    WorkspaceUploadCancelled,
    WorkspaceUploadTooLarge,
    WorkspaceUploadConflict,
    WorkspaceUploadUnsupported,
    WorkspaceUploadPermissionDenied,
    WorkspaceUploadFailed,
    WorkspaceFileTransferTimedOut,
    AccountSessionRevocationFailed,
    AccountAlreadySaved,
    AccountSwitchFailed,
    RoomInvitationUnavailable,
    WorkspaceGroupRoomUnavailable,
    Other,  // text
  };

  // A variant without text; for a text-carrying variant the text is empty.
  explicit CoreError(Kind kind) : kind_(kind) {}
  CoreError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  static CoreError not_logged_in() { return CoreError(Kind::NotLoggedIn); }
  static CoreError room_not_found(std::string text) {
    return {Kind::RoomNotFound, std::move(text)};
  }
  static CoreError invalid_argument(std::string text) {
    return {Kind::InvalidArgument, std::move(text)};
  }
  static CoreError matrix(std::string text) { return {Kind::Matrix, std::move(text)}; }
  static CoreError storage(std::string text) { return {Kind::Storage, std::move(text)}; }
  static CoreError other(std::string text) { return {Kind::Other, std::move(text)}; }

  // Storage with a formatted text, e.g. storage_fmt("read {}: {}", label, cause).
  template <class... Args>
  static CoreError storage_fmt(fmt::format_string<Args...> format, Args&&... args) {
    return storage(fmt::format(format, std::forward<Args>(args)...));
  }

  Kind kind() const { return kind_; }
  // The carried text of RoomNotFound, InvalidArgument, Matrix, Storage and Other; empty otherwise.
  const std::string& text() const { return text_; }
  // Whether this variant carries a text.
  static bool carries_text(Kind kind);
  // The user-facing text, e.g. "storage error: read session: ...".
  std::string display() const;
  // The variant name, which is also the error code ("Storage").
  std::string_view code() const { return code_of(kind_); }
  static std::string_view code_of(Kind kind);

  friend bool operator==(const CoreError&, const CoreError&) = default;

 private:
  Kind kind_;
  std::string text_;
};

template <class T>
using CoreResult = std::expected<T, CoreError>;

}  // namespace matrix_core
