// The IPC error object of every kind of core error, as JSON text.

#include "app/ipc/error_object.hpp"

#include <gtest/gtest.h>

#include "base/json/value.hpp"

namespace app::ipc {
namespace {

using matrix_core::CoreError;
using Kind = CoreError::Kind;

TEST(ErrorObject, CodesTextsAndKeyOrder) {
  struct Case {
    CoreError error;
    std::string json;
  };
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
      {CoreError(Kind::WorkspaceGroupRoomUnavailable),
       R"({"code":"WorkspaceGroupRoomUnavailable","message":"workspace group chat is unavailable"})"},
      {CoreError(Kind::DirectRoomConversionRequired),
       R"({"code":"DirectRoomConversionRequired","message":"direct room conversion requires user confirmation"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_object_json(c.error), c.json) << c.error.code();
  }
}

TEST(ErrorObject, AnErrorThatRepeatsAHugeValueStaysSmall) {
  const std::string huge = "invalid test update version: " + std::string(10u << 20, '9');
  auto v = base::json::parse(error_object_json(CoreError::other(huge)));
  ASSERT_TRUE(v);
  for (const char* key : {"arg", "message"}) {
    const std::string& text = *v->find(key)->as_string();
    EXPECT_EQ(text.size(), kMaxErrorText + std::string_view("\u2026").size()) << key;
    EXPECT_TRUE(text.starts_with("invalid test update version: 999")) << key;
    EXPECT_TRUE(text.ends_with("9\u2026")) << key;
  }
  // Texts within the bound are whole.
  const std::string full(kMaxErrorText, 'x');
  EXPECT_EQ(error_object_json(CoreError::other(full)),
            R"({"arg":")" + full + R"(","code":"Other","message":")" + full + R"("})");
}

}  // namespace
}  // namespace app::ipc
