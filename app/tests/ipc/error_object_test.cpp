// The IPC error object of every kind of core error, as JSON text.

#include "app/ipc/error_object.hpp"

#include <gtest/gtest.h>

#include "base/json/value.hpp"
#include "mxc/types/error.hpp"

namespace app::ipc {
namespace {

using matrix_core::CoreError;
using Kind = CoreError::Kind;

// Compares the whole text byte for byte, so it holds three things at once: the keys stand in the
// order arg, code, message, quotes and newlines are escaped, and `arg` is written or left out
// according to the kind. AccountAlreadySaved is built with "@a:x" and still gives no `arg`, while
// an empty Other or Matrix text gives `"arg":""`: the kind decides, not whether there is a text.
TEST(ErrorObject, CodesTextsAndKeyOrder) {
  struct Case {
    CoreError error;
    std::string json;
  };
  // Matrix and Other use their text unchanged as the message. RoomNotFound, InvalidArgument and
  // Storage put a fixed prefix before it in `message` only: storage("disk") gives the arg `disk`
  // and the message `storage error: disk`.
  const std::vector<Case> cases = {
      {CoreError(Kind::NotLoggedIn), R"({"code":"NotLoggedIn","message":"not logged in"})"},
      {CoreError::matrix("M_FORBIDDEN: no"),
       R"({"arg":"M_FORBIDDEN: no","code":"Matrix","message":"M_FORBIDDEN: no"})"},
      {CoreError::room_not_found("!r:x"),
       R"({"arg":"!r:x","code":"RoomNotFound","message":"room not found: !r:x"})"},
      {CoreError::invalid_argument("a \"q\"\nb"),
       R"({"arg":"a \"q\"\nb","code":"InvalidArgument","message":"invalid argument: a \"q\"\nb"})"},
      {CoreError::storage("disk"),
       R"({"arg":"disk","code":"Storage","message":"storage error: disk"})"},
      {CoreError::other("plain"), R"({"arg":"plain","code":"Other","message":"plain"})"},
      {CoreError::other(""), R"({"arg":"","code":"Other","message":""})"},
      {CoreError::matrix(""), R"({"arg":"","code":"Matrix","message":""})"},
      {CoreError(Kind::AccountAlreadySaved, "@a:x"),
       R"({"code":"AccountAlreadySaved","message":"this account is already saved"})"},
      {CoreError(Kind::RoomScheduleRequestTimedOut),
       R"({"code":"RoomScheduleRequestTimedOut","message":"room schedule request timed out"})"},
      {CoreError(Kind::DiskFull), R"({"code":"DiskFull","message":"not enough disk space"})"},
      {CoreError(Kind::WorkspaceGroupRoomUnavailable),
       R"({"code":"WorkspaceGroupRoomUnavailable","message":"workspace group chat is unavailable"})"},
      {CoreError(Kind::DirectRoomConversionRequired),
       R"({"code":"DirectRoomConversionRequired","message":"direct room conversion requires user confirmation"})"},
  };
  // EXPECT rather than ASSERT lets the remaining kinds be compared after one differs; the code
  // printed with a failure tells which kind it was.
  for (const Case& c : cases) {
    EXPECT_EQ(error_object_json(c.error), c.json) << c.error.code();
  }
}

// Builds the error of a request the server did answer. An empty errcode gives the body `{}`, so
// the text ends at the status: answered(502, "") reads `GET /x: HTTP status 502`, and
// answered(403, "M_FORBIDDEN") reads `GET /x: HTTP status 403 M_FORBIDDEN`. The errcode goes into
// the JSON unescaped, so pass one without quotes or backslashes.
mxc::Error answered(int status, std::string_view errcode) {
  std::string body = errcode.empty() ? "{}" : R"({"errcode":")" + std::string(errcode) + R"("})";
  return mxc::Error::from_http_status("GET /x", status, std::move(body));
}

// Builds the error of a request that got no HTTP answer. The transport kind is set as a field
// after the error is made and does not show in the text, so Timeout and Cancelled both read
// `request` in the cases below.
mxc::Error unanswered(mxc::TransportKind kind) {
  mxc::Error e = mxc::Error::make(mxc::ErrorKind::Transport, "request");
  e.transport = kind;
  return e;
}

// The code follows the variant alone: neither the status, the errcode nor words in a text that
// name another variant ("room not found", "not logged in", "cancelled") change it.
TEST(ErrorObject, TheCodeIsChosenFromTheVariantNotFromTheText) {
  struct Case {
    CoreError error;
    std::string_view code;
    std::string message;
  };
  // Whatever passes through from_mxc comes out as Matrix, even an mxc error of kind NotLoggedIn;
  // only a CoreError built with another kind gets another code. from_mxc puts its first argument
  // and ": " before the text, and leaves both out when that argument is empty, as the 429 case
  // shows.
  const std::vector<Case> cases = {
      {matrix_core::from_mxc("get state", answered(404, "M_NOT_FOUND")), "Matrix",
       "get state: GET /x: HTTP status 404 M_NOT_FOUND"},
      {matrix_core::from_mxc("set name", answered(403, "M_FORBIDDEN")), "Matrix",
       "set name: GET /x: HTTP status 403 M_FORBIDDEN"},
      {matrix_core::from_mxc("", answered(429, "M_LIMIT_EXCEEDED")), "Matrix",
       "GET /x: HTTP status 429 M_LIMIT_EXCEEDED"},
      {matrix_core::from_mxc("sync", answered(502, "")), "Matrix", "sync: GET /x: HTTP status 502"},
      {matrix_core::from_mxc("send", unanswered(mxc::TransportKind::Timeout)), "Matrix",
       "send: request"},
      {matrix_core::from_mxc("upload", unanswered(mxc::TransportKind::Cancelled)), "Matrix",
       "upload: request"},
      {matrix_core::from_mxc("join",
                             mxc::Error::make(mxc::ErrorKind::NotLoggedIn, "not logged in")),
       "Matrix", "join: not logged in"},
      {matrix_core::from_mxc("room not found", mxc::Error::make(mxc::ErrorKind::InvalidInput,
                                                                "login cancelled, timed out")),
       "Matrix", "room not found: login cancelled, timed out"},
      {CoreError::other("not logged in: room not found"), "Other", "not logged in: room not found"},
      {CoreError::storage("M_FORBIDDEN"), "Storage", "storage error: M_FORBIDDEN"},
      {CoreError::room_not_found("!cancelled:x"), "RoomNotFound", "room not found: !cancelled:x"},
      {CoreError(Kind::LoginCancelled), "LoginCancelled", "login cancelled"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_code(c.error), c.code) << c.message;
    // The object is parsed back, so this test depends on the values of the members and not on
    // their order or escaping, which CodesTextsAndKeyOrder covers.
    auto v = base::json::parse(error_object_json(c.error));
    // The result is dereferenced next, so a failed parse has to end the test here.
    ASSERT_TRUE(v) << c.message;
    EXPECT_EQ(*v->find("code")->as_string(), c.code) << c.message;
    EXPECT_EQ(*v->find("message")->as_string(), c.message) << c.message;
  }
}

// At most arg, code and message, all texts: what a server answered stays in the text.
TEST(ErrorObject, NoMemberBesidesArgCodeAndMessage) {
  struct Case {
    CoreError error;
    std::string json;
  };
  // The full text is compared because a lookup by key would not notice an additional member. The
  // status 404 and M_NOT_FOUND may appear inside `arg` and `message`, but a `status` or `errcode`
  // key of their own would break the match.
  const std::vector<Case> cases = {
      {matrix_core::from_mxc("get state", answered(404, "M_NOT_FOUND")),
       R"({"arg":"get state: GET /x: HTTP status 404 M_NOT_FOUND","code":"Matrix",)"
       R"("message":"get state: GET /x: HTTP status 404 M_NOT_FOUND"})"},
      {matrix_core::from_mxc("sync", answered(502, "")),
       R"({"arg":"sync: GET /x: HTTP status 502","code":"Matrix",)"
       R"("message":"sync: GET /x: HTTP status 502"})"},
      {matrix_core::from_mxc("send", unanswered(mxc::TransportKind::Timeout)),
       R"({"arg":"send: request","code":"Matrix","message":"send: request"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_object_json(c.error), c.json);
}

TEST(ErrorObject, AnErrorThatRepeatsAHugeValueCarriesItWhole) {
  // 10u << 20 is 10,485,760 digits, and the value is written twice, as arg and as message, so the
  // JSON is over 20 MiB. A length limit or shortening in the writer or the parser would show here.
  const std::string huge = "invalid test update version: " + std::string(10u << 20, '9');
  auto v = base::json::parse(error_object_json(CoreError::other(huge)));
  ASSERT_TRUE(v);
  EXPECT_EQ(*v->find("arg")->as_string(), huge);
  EXPECT_EQ(*v->find("message")->as_string(), huge);
  // A text of 2,006 characters checks the Matrix kind in the same way. It holds nothing that JSON
  // escapes, so the expected object can be joined together from the raw text.
  const std::string text = "sync: " + std::string(2000, 'x');
  EXPECT_EQ(error_object_json(CoreError::matrix(text)),
            R"({"arg":")" + text + R"(","code":"Matrix","message":")" + text + R"("})");
}

}  // namespace
}  // namespace app::ipc
