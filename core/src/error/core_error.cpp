/*
 * Turns an error kind plus an optional carried text into a stable code, a user-facing sentence and
 * an escaped debug form. One constant table drives all three, indexed by the numeric value of the
 * kind, so the enum in the header and the rows here must stay in the same order. Errors from the
 * mxc library enter through from_mxc, which picks the kind, builds the text and attaches a
 * MatrixSource gathered from the chain of causes.
 */
#include "matrix_core/error/core_error.hpp"

#include <array>

namespace matrix_core {
namespace {

// Whether a kind carries a text is not stored separately: it follows from the placeholder in
// display.
struct Entry {
  std::string_view code;
  std::string_view display;  // "{}" marks where a carried text goes
};

// Row N belongs to the enumerator with value N. A kind added or moved in the enum needs the same
// change here, or every later kind reports its neighbour's code and sentence. The size is written
// out, so a row too many fails to compile, while a row too few leaves an empty entry at the end.
constexpr std::array<Entry, 37> kEntries = {{
    {"NotLoggedIn", "not logged in"},
    {"NoPendingLogin", "no pending login flow"},
    {"LoginCancelled", "login cancelled"},
    {"RoomNotFound", "room not found: {}"},
    {"InvalidArgument", "invalid argument: {}"},
    {"Matrix", "matrix error: {}"},
    {"Storage", "storage error: {}"},
    {"DiskFull", "not enough disk space"},
    {"MessageSearchForbidden", "message search is not permitted for this room"},
    {"MessageSearchInvalidRequest", "message search request was rejected"},
    {"MessageSearchUnauthorized", "message search authentication has expired"},
    {"MessageSearchRateLimited", "message search is rate limited"},
    {"MessageSearchUnavailable", "message search service is unavailable"},
    {"MessageSearchCursorInvalid", "message search cursor is invalid"},
    {"RoomScheduleAuthenticationExpired", "room schedule authentication expired"},
    {"RoomSchedulePermissionDenied", "room schedule permission denied"},
    {"RoomScheduleIntentUnavailable", "room schedule signing intent is unavailable"},
    {"RoomScheduleServiceUnavailable", "room schedule service is unavailable"},
    {"RoomScheduleRevisionConflict", "room schedule revision conflict"},
    {"RoomScheduleRequestTimedOut", "room schedule request timed out"},
    {"RoomScheduleRequestCancelled", "room schedule request cancelled"},
    {"RoomScheduleOutcomeUnknown", "room schedule request outcome is unknown"},
    {"DirectRoomConversionRequired", "direct room conversion requires user confirmation"},
    {"WorkspaceUploadCancelled", "workspace upload cancelled"},
    {"WorkspaceUploadTooLarge", "workspace upload exceeds the size limit"},
    {"WorkspaceUploadConflict", "workspace upload conflicts with an existing path"},
    {"WorkspaceUploadUnsupported", "workspace upload format or content is unsupported"},
    {"WorkspaceUploadPermissionDenied", "workspace upload permission denied"},
    {"WorkspaceUploadFailed", "workspace upload failed"},
    {"WorkspaceFileTransferTimedOut", "workspace file transfer timed out"},
    {"AccountSessionRevocationFailed", "account session revocation failed"},
    {"AccountAlreadySaved", "this account is already saved"},
    {"AccountSwitchFailed", "switching to the saved account failed"},
    {"RoomInvitationUnavailable", "room invitation cannot be used"},
    {"WorkspaceGroupRoomUnavailable", "workspace group chat is unavailable"},
    {"AttachmentUndecryptable", "the attachment cannot be decrypted"},
    {"Other", "{}"},
}};

// The index is not range checked, so kind must be a real enumerator with a row in the table.
const Entry& entry(CoreError::Kind kind) {
  return kEntries[static_cast<std::size_t>(kind)];
}

}  // namespace

// Matrix answers true because its pattern is "matrix error: {}"; DiskFull answers false.
bool CoreError::carries_text(Kind kind) {
  return entry(kind).display.find("{}") != std::string_view::npos;
}

std::string_view CoreError::code_of(Kind kind) {
  return entry(kind).code;
}

// Kinds without a placeholder ignore text_ here, even when it is set. RoomNotFound with the text
// "!a:b" gives "room not found: !a:b".
std::string CoreError::display() const {
  std::string_view pattern = entry(kind_).display;
  auto at = pattern.find("{}");
  if (at == std::string_view::npos) return std::string(pattern);
  // The carried text goes in unchanged: no quoting, no escaping, no format interpretation.
  std::string out(pattern.substr(0, at));
  out += text_;
  // Skips the two characters of the placeholder. Only the pattern was searched, so a "{}" inside
  // the carried text stays as it is.
  out += pattern.substr(at + 2);
  return out;
}

// Gives the bare code, or the code with the text quoted: InvalidArgument carrying a"b becomes
// InvalidArgument("a\"b").
std::string CoreError::debug_text() const {
  std::string out(code_of(kind_));
  // AccountAlreadySaved has no placeholder, so display() hides its text; this exception makes the
  // text visible in debug output.
  if (!carries_text(kind_) && kind_ != Kind::AccountAlreadySaved) return out;
  out += "(\"";
  for (char c : text_) {
    // Plain char may be signed, and then UTF-8 bytes from 0x80 up would be negative and pass the
    // control-character test below. As unsigned they fall through and are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", byte);
        } else {
          out += c;
        }
    }
  }
  out += "\")";
  return out;
}

// Walks from the outermost error down its causes. The kind is the outermost one's; status and
// transport each come from the first link that has one, possibly different links.
MatrixSource MatrixSource::of(const mxc::Error& error) {
  MatrixSource source;
  source.kind = error.kind;
  for (const mxc::Error* e = &error; e; e = e->cause.get()) {
    if (source.status == 0 && e->status != 0) {
      // The errcode is taken together with the status so that the pair describes the same
      // response, even if this errcode is empty and a deeper one is not.
      source.status = e->status;
      source.errcode = e->errcode;
    }
    if (!source.transport && e->transport) source.transport = e->transport;
  }
  return source;
}

CoreError from_mxc(std::string_view context, const mxc::Error& error) {
  // A full disk is the user's to mend, not a fault of the library: it is told as such.
  if (error.find(mxc::ErrorKind::StoreFull) != nullptr) {
    // Context and library message are left out of this error; the details survive only in the
    // attached source.
    return CoreError(CoreError::Kind::DiskFull).with_source(MatrixSource::of(error));
  }
  std::string text = error.full_message();
  // With the context "sync" and the message "timeout" the text is "sync: timeout".
  if (!context.empty()) text = std::string(context) + ": " + text;
  return CoreError::matrix(std::move(text)).with_source(MatrixSource::of(error));
}

}  // namespace matrix_core
