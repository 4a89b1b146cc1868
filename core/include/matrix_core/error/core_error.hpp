// CoreError: the one error type of the core. Every fallible core operation returns its result or
// a CoreError; the IPC layer reports the variant name as the error code and the display text to
// the front end. Five variants carry a text of their own, which their display text embeds.
// An error that came from the Matrix client library also keeps where it came from (the library's
// kind, the answer's status and errcode, the transport failure), so that callers branch on those
// and never on words of the text.
#pragma once

#include <fmt/core.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "mxc/types/error.hpp"

namespace matrix_core {

// Where a failure of the Matrix client library came from: its outermost kind, the status and
// errcode of the first level that a server answered, and the first transport failure.
struct MatrixSource {
  mxc::ErrorKind kind = mxc::ErrorKind::Http;
  int status = 0;  // 0 when no server answered
  std::string errcode;
  std::optional<mxc::TransportKind> transport;

  static MatrixSource of(const mxc::Error& error);
  friend bool operator==(const MatrixSource&, const MatrixSource&) = default;
};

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
    // The store could not write for want of space. Told apart from Storage because the window
    // keeps a message that failed this way and sends it again by itself once there is room, and
    // tells the user to free space; as a Storage text it would only show "failed" and wait.
    DiskFull,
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
    // A change whose answer was lost (timed out, cancelled, the service unavailable) and whose
    // re-read could not tell whether it was made.
    RoomScheduleOutcomeUnknown,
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
    // An encrypted attachment whose downloaded bytes do not fit the hash its event gave: the key
    // cannot open it. Told apart from Matrix so that the window says so in its own words.
    AttachmentUndecryptable,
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

  // The same error, remembering where it came from.
  CoreError with_source(MatrixSource source) && {
    source_ = std::move(source);
    return std::move(*this);
  }

  Kind kind() const { return kind_; }
  // Where the error came from, when the Matrix client library reported it.
  const std::optional<MatrixSource>& source() const { return source_; }
  // A server answered with this HTTP status (anywhere in the source's chain).
  bool has_status(int status) const { return status != 0 && source_ && source_->status == status; }
  // A server answered with this Matrix errcode.
  bool has_errcode(std::string_view errcode) const {
    return !errcode.empty() && source_ && source_->errcode == errcode;
  }
  // The carried text of RoomNotFound, InvalidArgument, Matrix, Storage and Other; empty otherwise.
  const std::string& text() const { return text_; }
  // Whether this variant carries a text.
  static bool carries_text(Kind kind);
  // The user-facing text, e.g. "storage error: read session: ...".
  std::string display() const;
  // The form for log records: the code alone (`NotLoggedIn`), or for a variant that carries a
  // text the code and the text as a quoted, escaped string (`Storage("disk \"full\"")`).
  // Unlike the display text, it shows the text `AccountAlreadySaved` carries.
  std::string debug_text() const;
  // The variant name, which is also the error code ("Storage").
  std::string_view code() const { return code_of(kind_); }
  static std::string_view code_of(Kind kind);

  // Two errors are equal when the front end sees the same: the same variant and text.
  friend bool operator==(const CoreError& a, const CoreError& b) {
    return a.kind_ == b.kind_ && a.text_ == b.text_;
  }

 private:
  Kind kind_;
  std::string text_;
  std::optional<MatrixSource> source_;
};

// A failure of the Matrix client library as a core error: Matrix "{context}: {every level's
// text}" (the text alone when `context` is empty), with its source.
CoreError from_mxc(std::string_view context, const mxc::Error& error);

template <class T>
using CoreResult = std::expected<T, CoreError>;

}  // namespace matrix_core
