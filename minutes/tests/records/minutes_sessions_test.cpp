// Golden tables of the minutes service's sessions: the Minutes Native identity, the session
// exchange and check, and the web sign-on ticket, redeemed session and identity.

#include "minutes/records/minutes_sessions.hpp"

#include <gtest/gtest.h>

#include "dto/codec_check.hpp"

namespace minutes::records {
namespace {

using matrix_core::testing::check_cases;

// Object form without email and name. It is also nested in the exchange and session cases below,
// so a change here affects those tables too.
constexpr std::string_view kIdentityIn =
    R"({"subject":"s","matrixUserId":"@a:x","organizationId":"o","workspaceId":"w",)"
    R"("workspacePlatform":"tovra","workspaceRole":"member"})";
// What the input above becomes: the two absent keys appear as null between organizationId and
// workspaceId, their declared place.
constexpr std::string_view kIdentityOut =
    R"({"subject":"s","matrixUserId":"@a:x","organizationId":"o","email":null,"name":null,)"
    R"("workspaceId":"w","workspacePlatform":"tovra","workspaceRole":"member"})";

// email and name may be missing as object keys, yet they sit in the middle of the positional form
// and need null there. With six values, w and tovra land in email and name, member becomes the
// workspace, and the platform at index 6 is missing, so the error reports length 6.
TEST(MinutesNativeIdentity, EightKeysInDeclaredOrder) {
  check_cases<MinutesNativeIdentity>({
      {std::string(kIdentityIn), std::string(kIdentityOut)},
      {R"({"workspaceRole":"admin","extra":[{"k":1}],"name":"Ann","workspacePlatform":"wexel",)"
       R"("email":"a@x","workspaceId":"w","organizationId":"o","matrixUserId":"@a:x","subject":"s"})",
       R"({"subject":"s","matrixUserId":"@a:x","organizationId":"o","email":"a@x","name":"Ann",)"
       R"("workspaceId":"w","workspacePlatform":"wexel","workspaceRole":"admin"})"},
      {R"(["s","@a:x","o",null,null,"w","tovra","member"])", std::string(kIdentityOut)},
      // The e-mail address and the name keep their places in the array form.
      {R"(["s","@a:x","o","w","tovra","member"])",
       "error: invalid length 6, expected struct MinutesNativeIdentity with 8 elements"},
      {R"(["s","@a:x","o",null,null,"w","tovra"])",
       "error: invalid length 7, expected struct MinutesNativeIdentity with 8 elements"},
      {R"({"subject":"s","matrixUserId":"@a:x","organizationId":"o","workspaceId":"w",)"
       R"("workspacePlatform":"tovra"})",
       "error: missing field `workspaceRole`"},
      {R"({"organizationId":"o","workspaceId":"w","workspacePlatform":"tovra",)"
       R"("workspaceRole":"member"})",
       "error: missing field `subject`"},
      {R"("s")", R"(error: invalid type: string "s", expected struct MinutesNativeIdentity)"},
  });
}

// expiresIn has to be written as an unsigned integer: -1 is out of range, while 3600.5 and 36e2
// count as floating point, the latter in spite of its whole value. Absent feature flags become an
// empty map, but an explicit null is refused.
TEST(ExchangeData, TokenLifetimeAndFeatureFlags) {
  const std::string identity(kIdentityIn);
  // Ends right after the expiresIn key, so a case begins with the number itself and can try 3600,
  // -1, 3600.5 or 36e2 in the same place.
  const std::string head = R"({"accessToken":"tok","tokenType":"Bearer","expiresIn":)";
  const std::string out_head = R"({"accessToken":"tok","tokenType":"Bearer","expiresIn":)";
  // featureFlags is a map, so a repeated name inside it is accepted, unlike a repeated field of a
  // struct. The output lists beta before live although live came first in the input. In array form
  // the flags are the last value and may be left off; identity before them may not, hence the
  // failure with length 3.
  check_cases<ExchangeData>({
      {head + R"(3600,"identity":)" + identity + "}",
       out_head + R"(3600,"identity":)" + std::string(kIdentityOut) + R"(,"featureFlags":{}})"},
      // A later duplicate flag replaces the earlier one; the exchange refuses 0 and "bearer".
      {R"({"accessToken":"tok","tokenType":"bearer","expiresIn":0,"identity":)" + identity +
           R"(,"featureFlags":{"live":true,"beta":false,"live":false}})",
       R"({"accessToken":"tok","tokenType":"bearer","expiresIn":0,"identity":)" +
           std::string(kIdentityOut) + R"(,"featureFlags":{"beta":false,"live":false}})"},
      {R"(["tok","Bearer",60,)" + identity + "]",
       out_head + R"(60,"identity":)" + std::string(kIdentityOut) + R"(,"featureFlags":{}})"},
      {R"(["tok","Bearer",60])",
       "error: invalid length 3, expected struct ExchangeData with 5 elements"},
      {head + R"(3600,"identity":)" + identity + R"(,"featureFlags":{"live":1}})",
       "error: invalid type: integer `1`, expected a boolean"},
      {head + R"(3600,"identity":)" + identity + R"(,"featureFlags":null})",
       "error: invalid type: null, expected a map"},
      {head + R"(-1,"identity":)" + identity + "}",
       "error: invalid value: integer `-1`, expected u64"},
      {head + R"(3600.5,"identity":)" + identity + "}",
       "error: invalid type: floating point `3600.5`, expected u64"},
      {head + R"(36e2,"identity":)" + identity + "}",
       "error: invalid type: floating point `3600`, expected u64"},
      {head + "1}", "error: missing field `identity`"},
  });
  // The session check wraps the same identity in a single required key. A null identity is a type
  // error and not an absent value.
  check_cases<CurrentSessionData>({
      {R"({"identity":)" + identity + "}", R"({"identity":)" + std::string(kIdentityOut) + "}"},
      {"[" + identity + "]", R"({"identity":)" + std::string(kIdentityOut) + "}"},
      {"[]", "error: invalid length 0, expected struct CurrentSessionData with 1 element"},
      {R"({"identity":null})", "error: invalid type: null, expected struct MinutesNativeIdentity"},
  });
}

// Reading checks the presence and type of values, not their meaning: an empty ticket with a
// lifetime of 0 passes. Numbers are not taken from strings, so "60" is refused.
TEST(WebSignOn, TicketRedeemAndIdentity) {
  check_cases<WebTicketData>({
      {R"({"ticket":"","expiresIn":0})", R"({"ticket":"","expiresIn":0})"},
      {R"({"ticket":"t","expiresIn":"60"})", R"(error: invalid type: string "60", expected u64)"},
      {R"(["t"])", "error: invalid length 1, expected struct WebTicketData with 2 elements"},
  });
  constexpr std::string_view kRedeemOut =
      R"({"accessToken":"a","tokenType":"Bearer","expiresIn":900,"meetingId":"m"})";
  // The input lists its keys in reverse with an unknown one among them; the output returns to
  // declared order without it.
  check_cases<WebRedeemData>({
      {R"({"meetingId":"m","x":null,"expiresIn":900,"tokenType":"Bearer","accessToken":"a"})",
       std::string(kRedeemOut)},
      {R"({"accessToken":"a","tokenType":"Bearer","expiresIn":900})",
       "error: missing field `meetingId`"},
  });
  // A key twice: refused in the text (a parsed value would have kept one).
  auto twice = base::json::read<WebRedeemData>(R"({"accessToken":"a","accessToken":"b"})");
  // Guards the error access below, which needs a failed read. Two required keys are also missing
  // from this text, yet the duplicate is what gets reported.
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().reason(), "duplicate field `accessToken`");
  constexpr std::string_view kWebIdentityOut =
      R"({"subject":"s","organizationId":"o","workspaceId":"w","email":null,"name":null})";
  // Here email and name come last, so a three-value array is complete, in contrast to the native
  // identity, where they hold places in the middle. With two values, workspaceId at index 2 is
  // missing and the read fails.
  check_cases<WebSsoIdentityDto>({
      {R"({"subject":"s","organizationId":"o","workspaceId":"w"})", std::string(kWebIdentityOut)},
      {R"(["s","o","w"])", std::string(kWebIdentityOut)},
      {R"(["s","o","w","e@x","N"])",
       R"({"subject":"s","organizationId":"o","workspaceId":"w","email":"e@x","name":"N"})"},
      {R"(["s","o"])", "error: invalid length 2, expected struct WebSsoIdentityDto with 5 elements"},
      {R"({"subject":"s","workspaceId":"w"})", "error: missing field `organizationId`"},
  });
  // The nested identity gives email as null and leaves name out; both end up as null, so the
  // output does not tell the two apart.
  check_cases<WebMeData>({
      {R"({"identity":{"subject":"s","organizationId":"o","workspaceId":"w","email":null}})",
       R"({"identity":)" + std::string(kWebIdentityOut) + "}"},
      {"{}", "error: missing field `identity`"},
      {"[]", "error: invalid length 0, expected struct WebMeData with 1 element"},
  });
}

}  // namespace
}  // namespace minutes::records
