// How the minutes service's answers become the minutes commands' one error, and how the core's,
// the ledger's and the transport's failures do.
#include "minutes/service/minutes_errors.hpp"

#include <gtest/gtest.h>

#include <string>

#include "listed_error_code.hpp"

namespace minutes {
namespace {

// Each row goes through checked_minutes_response as a caller would use it and is compared as a
// whole value, so the code, the message, the request id and the retry flag must all fit at once.
TEST(MinutesResponse, NonSuccessAnswersAreReadIntoTheServicesCodeAndMessage) {
  struct Case {
    int status;
    std::string body;
    MinutesCommandError want;
  };
  using E = MinutesCommandError;
  // Without a retry hint in the body the flag follows the status: the 500 and 502 rows expect
  // true, the 400, 404, 409 and 418 rows false. A hint wins over the status, as in the 503 row
  // with false and the 403 row with true. For 401 and 403 the service's own code gives way to
  // UNAUTHORIZED and FORBIDDEN while its message stays. A missing code becomes UPSTREAM_ERROR, but
  // an empty one counts as given and stays empty.
  const Case cases[] = {
      {404, "", E{"UPSTREAM_ERROR", "Minutes backend request failed", std::nullopt, false}},
      {503, R"({"code":"BUSY","message":"later"})", E{"BUSY", "later", std::nullopt, true}},
      {503, R"({"code":"BUSY","message":"later","data":{"retryable":false}})",
       E{"BUSY", "later", std::nullopt, false}},
      {401, R"({"code":"TOKEN_EXPIRED","message":"sign in again"})",
       E{"UNAUTHORIZED", "sign in again", std::nullopt, false}},
      {403, R"({"code":"NOT_A_MEMBER","message":"no","data":{"requestId":"r-1","retryable":true}})",
       E{"FORBIDDEN", "no", "r-1", true}},
      // NestJS: no code, a list of messages.
      {400, R"({"statusCode":400,"message":["name must be a string","x"],"error":"Bad Request"})",
       E{"UPSTREAM_ERROR", "name must be a string", std::nullopt, false}},
      // A message of another type leaves the whole envelope unread, code included.
      {400, R"({"code":"BAD","message":[7,"second"]})",
       E{"UPSTREAM_ERROR", "second", std::nullopt, false}},
      {409, R"({"code":"","message":""})", E{"", "", std::nullopt, false}},
      {409, R"({"code":"REVISION_CONFLICT"})",
       E{"REVISION_CONFLICT", "Minutes backend request failed", std::nullopt, false}},
      {500, R"({"code":"OOPS","message":"m","data":{"requestId":"r-9","extra":{}},"other":1})",
       E{"OOPS", "m", "r-9", true}},
      // The details in their array form: the retry hint, then the request id.
      {500, R"({"code":"OOPS","message":"m","data":[false,"r-2"]})", E{"OOPS", "m", "r-2", false}},
      {502, "<html><body>Bad gateway</body></html>",
       E{"UPSTREAM_ERROR", "Minutes backend request failed", std::nullopt, true}},
      // A key twice, or text after the object: unread.
      {400, R"({"code":"A","code":"B","message":"m"})", E{"UPSTREAM_ERROR", "m", std::nullopt, false}},
      {400, R"({"code":"A","message":"m"} trailing)",
       E{"UPSTREAM_ERROR", "Minutes backend request failed", std::nullopt, false}},
      {418, R"({"code":null,"message":null,"data":null})",
       E{"UPSTREAM_ERROR", "Minutes backend request failed", std::nullopt, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    base::http::Response response;
    response.status = c.status;
    response.body = c.body;
    auto checked = checked_minutes_response(response, "test request");
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), c.want);
    // The value compared above has no place for the status, so the intermediate error is built
    // once more to check that it keeps the number it was given.
    EXPECT_EQ(minutes_response_error(c.status, c.body).status, c.status);
  }
}

// The status alone decides between success and failure. The body here is a well-formed error
// envelope, so a check that looked into it would wrongly turn a 200 into FORBIDDEN.
TEST(MinutesResponse, ASuccessPassesUntouchedWhateverItsBodySays) {
  base::http::Response response;
  response.status = 200;
  response.body = R"({"code":"FORBIDDEN","message":"not really"})";
  auto checked = checked_minutes_response(response, "test request");
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->body, response.body);
}

TEST(MinutesErrors, AnAudioThatHasMinutesIsAnInvalidArgumentToUpload) {
  EXPECT_EQ(MinutesCommandError::audio_already_transcribed(),
            (MinutesCommandError{"MINUTES_INVALID_ARGUMENT", "该音频已经生成听记，请删除听记而不是上传文件",
                                 std::nullopt, false}));
}

// An empty message is still a message: `""` gives an empty string, while null, a number, an empty
// list or a body that is no object gives nothing. In a list the entries of other types are
// skipped, so `[1,"b"]` gives "b".
TEST(MinutesErrors, NestJsMessagesAreTheStringOrTheFirstStringOfTheList) {
  struct Case {
    const char* body;
    std::optional<std::string> want;
  };
  for (const Case& c : {Case{R"({"message":["a","b"]})", "a"}, Case{R"({"message":[1,"b"]})", "b"},
                        Case{R"({"message":[]})", std::nullopt}, Case{R"({"message":5})", std::nullopt},
                        Case{R"({"other":"x"})", std::nullopt}, Case{R"(["message"])", std::nullopt},
                        Case{"not json", std::nullopt}, Case{R"({"message":""})", ""},
                        Case{R"({"message":null})", std::nullopt}}) {
    EXPECT_EQ(nestjs_error_message(c.body), c.want) << c.body;
  }
}

// The kind of CoreError picks the code, and the text comes from display(), which may put a prefix
// before the text it was made with.
TEST(MinutesErrors, LowerLayersKeepTheirTextUnderTheCodesOfTheFrontEnd) {
  using matrix_core::CoreError;
  struct Case {
    CoreError error;
    const char* code;
  };
  for (const Case& c : {Case{CoreError::not_logged_in(), "UNAUTHORIZED"},
                        Case{CoreError::invalid_argument("x"), "MINUTES_INVALID_ARGUMENT"},
                        Case{CoreError::storage("disk"), "MINUTES_NATIVE_STORAGE"},
                        Case{CoreError::other("Minutes backend changed; reopen the workspace"),
                             "MINUTES_NATIVE_FAILURE"}}) {
    auto e = MinutesCommandError::from(c.error);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.message, c.error.display());
    EXPECT_FALSE(e.retryable);
  }
  // The loop compares with display() and would accept whatever that returns, so the texts
  // themselves are fixed here: an invalid argument gains the prefix "invalid argument: ", another
  // error stays bare.
  EXPECT_EQ(MinutesCommandError::from(CoreError::invalid_argument("x")).message, "invalid argument: x");
  EXPECT_EQ(MinutesCommandError::from(CoreError::other("Minutes backend changed; reopen the workspace"))
                .message,
            "Minutes backend changed; reopen the workspace");

  // The message is built from the outside in: the step that failed, then the ledger error's own
  // wording, then the SQLite detail, each joined by a colon.
  auto ledger = MinutesCommandError::from_ledger("open Minutes ledger",
                                                 ledger::LedgerError::sqlite("locked"));
  EXPECT_EQ(ledger, (MinutesCommandError{"MINUTES_NATIVE_FAILURE",
                                         "open Minutes ledger: Minutes runtime ledger SQLite error: locked",
                                         std::nullopt, false}));
  EXPECT_EQ(MinutesCommandError::network("upload Minutes audio part", "connection refused"),
            (MinutesCommandError{"MINUTES_NETWORK", "upload Minutes audio part: connection refused",
                                 std::nullopt, true}));
  EXPECT_TRUE(MinutesCommandError::wifi_restore_failed("w").retryable);
}

// The front end's contract types the pages' comparisons with this list: a code the native side
// makes and leaves out of it would be one the pages cannot name.
TEST(MinutesErrors, EveryCodeTheNativeSideMakesIsListedForTheFrontEnd) {
  using matrix_core::CoreError;
  // One error from each way of making one that is named here. Nothing gathers them by itself, so a
  // new factory is covered only once it has a row. The empty bodies leave the code to be chosen
  // from the status alone.
  const MinutesCommandError made[] = {
      MinutesCommandError::from(CoreError::not_logged_in()),
      MinutesCommandError::from(CoreError::invalid_argument("x")),
      MinutesCommandError::from(CoreError::storage("disk")),
      MinutesCommandError::from(CoreError::other("x")),
      MinutesCommandError::invalid_argument("x"),
      MinutesCommandError::from_ledger("c", ledger::LedgerError::sqlite("locked")),
      MinutesCommandError::wifi_restore_failed("w"),
      MinutesCommandError::network("c", "refused"),
      MinutesCommandError::from(minutes_response_error(401, "")),
      MinutesCommandError::from(minutes_response_error(403, "")),
      MinutesCommandError::from(minutes_response_error(404, "")),
      MinutesCommandError::from(minutes_response_error(500, "")),
  };
  for (const auto& e : made) EXPECT_TRUE(is_minutes_error_code(e.code)) << e.code;
  // BUSY is a code the service may send, and the first test shows it passing through unchanged.
  // The list holds what the native side makes, so a code from an answer need not be in it.
  EXPECT_FALSE(is_minutes_error_code("BUSY"));
}

TEST(MinutesErrors, TheFrontEndObjectNamesTheRequestOnlyWhenThereIsOne) {
  // The JSON is compared as text, which fixes the order of the keys and the escaping of quotes as
  // well. Without a request id the key is left out and not written as null.
  EXPECT_EQ(MinutesCommandError::make("MINUTES_NETWORK", "a \"b\"").to_json(),
            R"({"code":"MINUTES_NETWORK","retryable":false,"message":"a \"b\""})");
  EXPECT_EQ((MinutesCommandError{"BUSY", "m", "r-1", true}).to_json(),
            R"({"code":"BUSY","retryable":true,"message":"m","requestId":"r-1"})");
}

}  // namespace
}  // namespace minutes
