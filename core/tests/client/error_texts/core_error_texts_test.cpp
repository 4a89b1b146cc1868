// Every variant of CoreError with its code and its display text, in declaration order: the codes
// are what the front end matches on and the texts what the user reads, so neither may drift.
#include <gtest/gtest.h>

#include "matrix_core/error/core_error.hpp"

namespace matrix_core {
namespace {

using Kind = CoreError::Kind;

// The expected answers for one variant. The row's position in kRows counts too: the test compares
// the numeric value of kind with the row's index.
struct Row {
  Kind kind;
  // Checked twice, against the static lookup by kind and against the code of a constructed error,
  // and printed with most failures so that the drifting row can be found.
  const char* code;
  // For a text-carrying variant, the display text of the text "X".
  const char* display;
  // Defaults to false, so the rows of fixed-text variants leave it out. It also decides which
  // constructor the test uses for the row.
  bool carries_text = false;
};

// The order must follow the enum exactly. RoomNotFound stands at index 3 here, so its enumerator
// must have the value 3; swapping two rows, or two enumerators, fails the test even when the texts
// are right.
constexpr Row kRows[] = {
    {Kind::NotLoggedIn, "NotLoggedIn", "not logged in"},
    {Kind::NoPendingLogin, "NoPendingLogin", "no pending login flow"},
    {Kind::LoginCancelled, "LoginCancelled", "login cancelled"},
    {Kind::RoomNotFound, "RoomNotFound", "room not found: X", true},
    {Kind::InvalidArgument, "InvalidArgument", "invalid argument: X", true},
    {Kind::Matrix, "Matrix", "matrix error: X", true},
    {Kind::Storage, "Storage", "storage error: X", true},
    {Kind::DiskFull, "DiskFull", "not enough disk space"},
    {Kind::MessageSearchForbidden, "MessageSearchForbidden",
     "message search is not permitted for this room"},
    {Kind::MessageSearchInvalidRequest, "MessageSearchInvalidRequest",
     "message search request was rejected"},
    {Kind::MessageSearchUnauthorized, "MessageSearchUnauthorized",
     "message search authentication has expired"},
    {Kind::MessageSearchRateLimited, "MessageSearchRateLimited", "message search is rate limited"},
    {Kind::MessageSearchUnavailable, "MessageSearchUnavailable",
     "message search service is unavailable"},
    {Kind::MessageSearchCursorInvalid, "MessageSearchCursorInvalid",
     "message search cursor is invalid"},
    {Kind::RoomScheduleAuthenticationExpired, "RoomScheduleAuthenticationExpired",
     "room schedule authentication expired"},
    {Kind::RoomSchedulePermissionDenied, "RoomSchedulePermissionDenied",
     "room schedule permission denied"},
    {Kind::RoomScheduleIntentUnavailable, "RoomScheduleIntentUnavailable",
     "room schedule signing intent is unavailable"},
    {Kind::RoomScheduleServiceUnavailable, "RoomScheduleServiceUnavailable",
     "room schedule service is unavailable"},
    {Kind::RoomScheduleRevisionConflict, "RoomScheduleRevisionConflict",
     "room schedule revision conflict"},
    {Kind::RoomScheduleRequestTimedOut, "RoomScheduleRequestTimedOut",
     "room schedule request timed out"},
    {Kind::RoomScheduleRequestCancelled, "RoomScheduleRequestCancelled",
     "room schedule request cancelled"},
    {Kind::RoomScheduleOutcomeUnknown, "RoomScheduleOutcomeUnknown",
     "room schedule request outcome is unknown"},
    {Kind::DirectRoomConversionRequired, "DirectRoomConversionRequired",
     "direct room conversion requires user confirmation"},
    {Kind::WorkspaceUploadCancelled, "WorkspaceUploadCancelled", "workspace upload cancelled"},
    {Kind::WorkspaceUploadTooLarge, "WorkspaceUploadTooLarge",
     "workspace upload exceeds the size limit"},
    {Kind::WorkspaceUploadConflict, "WorkspaceUploadConflict",
     "workspace upload conflicts with an existing path"},
    {Kind::WorkspaceUploadUnsupported, "WorkspaceUploadUnsupported",
     "workspace upload format or content is unsupported"},
    {Kind::WorkspaceUploadPermissionDenied, "WorkspaceUploadPermissionDenied",
     "workspace upload permission denied"},
    {Kind::WorkspaceUploadFailed, "WorkspaceUploadFailed", "workspace upload failed"},
    {Kind::WorkspaceFileTransferTimedOut, "WorkspaceFileTransferTimedOut",
     "workspace file transfer timed out"},
    {Kind::AccountSessionRevocationFailed, "AccountSessionRevocationFailed",
     "account session revocation failed"},
    {Kind::AccountAlreadySaved, "AccountAlreadySaved", "this account is already saved"},
    {Kind::AccountSwitchFailed, "AccountSwitchFailed", "switching to the saved account failed"},
    {Kind::RoomInvitationUnavailable, "RoomInvitationUnavailable",
     "room invitation cannot be used"},
    {Kind::WorkspaceGroupRoomUnavailable, "WorkspaceGroupRoomUnavailable",
     "workspace group chat is unavailable"},
    {Kind::AttachmentUndecryptable, "AttachmentUndecryptable", "the attachment cannot be decrypted"},
    {Kind::Other, "Other", "X", true},
};

TEST(CoreErrorTexts, EveryVariantHasItsCodeAndDisplayTextInDeclarationOrder) {
  // Fixes the length of the table, not that of the enum, so a new variant needs both a row and a
  // higher number here. A variant inserted before Other without a row raises the values of those
  // behind it, and the index comparison below then fails from that point on.
  static_assert(std::size(kRows) == 37);
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    const Row& row = kRows[i];
    // The checks on a row are non-fatal, so one run reports all the rows that have drifted and not
    // just the first.
    EXPECT_EQ(static_cast<std::size_t>(row.kind), i) << row.code;
    EXPECT_EQ(CoreError::code_of(row.kind), row.code);
    EXPECT_EQ(CoreError::carries_text(row.kind), row.carries_text) << row.code;
    // A fixed-text variant is built from its kind alone. A text-carrying one gets "X", which shows
    // where the text lands: Storage gives "storage error: X", while Other gives the bare "X".
    CoreError error = row.carries_text ? CoreError(row.kind, "X") : CoreError(row.kind);
    EXPECT_EQ(error.display(), row.display) << row.code;
    EXPECT_EQ(error.code(), row.code);
  }
}

TEST(CoreErrorTexts, CarriedTextsAreInsertedUnchanged) {
  // The braces would be placeholders to std::format and the percent signs conversions to printf,
  // so a carried text that was itself used as a format string would come out changed or fail. The
  // empty text must leave the prefix whole, with its trailing space.
  const char* texts[] = {"", "{}", "a \"quoted\" {0} % text\nwith a line", "100%"};
  for (const char* text : texts) {
    EXPECT_EQ(CoreError::matrix(text).display(), std::string("matrix error: ") + text);
    // This variant has no prefix: its display is the carried text itself, and therefore empty for
    // the empty text.
    EXPECT_EQ(CoreError::other(text).display(), text);
    EXPECT_EQ(CoreError::room_not_found(text).display(), std::string("room not found: ") + text);
  }
}

}  // namespace
}  // namespace matrix_core
