// The meeting service's page URLs, sign-in entry points, codes and join URLs.

#include "app/meeting/urls.hpp"

#include <gtest/gtest.h>

namespace app::meeting {
namespace {

// Pins the meeting page URLs the application builds and the rules for the codes and join URLs it
// accepts. Most builders take the service's origin or a page on it and return either a Url or an
// error text, so a test checks success before comparing the serialized address. Comparing whole
// addresses also fixes the order and encoding of the query parameters. The later tests cover
// comparison of origins, the form of a code, and join URLs, whose last path segment must be such a
// code.
Url url(std::string_view text) {
  auto parsed = Url::parse(text);
  EXPECT_TRUE(parsed) << text;
  return *parsed;
}

// Forty characters that pass both as a callback state and as a sign-in flow.
const std::string kToken(40, 'a');

TEST(MeetingUrls, PagesCarryTheMessengerContextInOrder) {
  Url origin = url("https://meet.example.org");
  auto home = home_url(origin, "dark", "en");
  ASSERT_TRUE(home);
  EXPECT_EQ(home->href(),
            "https://meet.example.org/?embedded=messenger&messengerScheme=tamsi.messenger&theme=dark"
            "&language=en");
  auto mine = my_meetings_url(origin, "light", "zh-CN");
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->href(),
            "https://meet.example.org/meetings?embedded=messenger&messengerScheme=tamsi.messenger"
            "&theme=light&language=zh-CN");
  auto join = join_home_url(origin, "device", "en");
  ASSERT_TRUE(join);
  // The entry parameter comes ahead of the shared context; the rest of that context is compared in
  // full above.
  EXPECT_TRUE(join->href().starts_with("https://meet.example.org/?entry=join&embedded=messenger"));

  // An unknown theme or language is an error and is not replaced by a default.
  EXPECT_EQ(home_url(origin, "blue", "en").error(), "unsupported meeting theme");
  EXPECT_EQ(home_url(origin, "dark", "fr").error(), "unsupported meeting language");
}

TEST(MeetingUrls, CreationCarriesTheCallbackAndOnlyARealWorkspace) {
  Url origin = url("https://meet.example.org:8443/");
  auto created = create_meeting_url(origin, "dark", "en", kToken, true, std::string_view("  ws 1 "));
  ASSERT_TRUE(created);
  // The callback is itself a URL with a query, so its ? and = are encoded as %3F and %3D to keep
  // the state inside that one value. The workspace id is sent untrimmed: the two leading spaces,
  // the inner one and the trailing one each become a plus sign.
  EXPECT_EQ(created->href(),
            "https://meet.example.org:8443/?messengerCallback=tamsi.messenger%3A%2F%2Fmeeting-created"
            "%3Fstate%3D" + kToken + "&autoStart=true&source=room&workspaceId=++ws+1+&embedded="
            "messenger&messengerScheme=tamsi.messenger&theme=dark&language=en");
  // Spaces alone do not count as a workspace, so the parameter is left out instead of being sent
  // blank.
  auto blank = create_meeting_url(origin, "dark", "en", kToken, false, std::string_view("   "));
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->href().find("workspaceId"), std::string::npos);
  EXPECT_NE(blank->href().find("source=outside_room"), std::string::npos);
  EXPECT_EQ(create_meeting_url(origin, "dark", "en", "short", false, std::nullopt).error(),
            "invalid meeting callback state");
}

TEST(MeetingUrls, AutoJoinAndItsRemoval) {
  Url join = url("https://meet.example.org/j/ABCD-EFGH-JKMN-PQRS");
  auto oidc = with_auto_join(join, "dark", "en", false);
  ASSERT_TRUE(oidc);
  EXPECT_TRUE(oidc->href().ends_with("&language=en&autoJoin=true&autoJoinMode=oidc"));
  auto seamless = with_auto_join(join, "dark", "en", true);
  ASSERT_TRUE(seamless);
  // Ending right after autoJoin=true shows that no join mode follows in the seamless case.
  EXPECT_TRUE(seamless->href().ends_with("&autoJoin=true"));

  // Removing the sole parameter leaves an empty query, so the question mark stays.
  EXPECT_EQ(without_messenger_auto_start(url("https://m.example/?autoStart=true")).href(),
            "https://m.example/?");
  // Both autoStart parameters go, whatever their value, while the others keep their order, the
  // plus sign and the fragment.
  EXPECT_EQ(without_messenger_auto_start(url("https://m.example/?a=1&autoStart=x&b=two+words&autoStart=y#f"))
                .href(),
            "https://m.example/?a=1&b=two+words#f");
}

TEST(MeetingUrls, SeamlessSignInEntryPoints) {
  Url origin = url("https://meet.example.org");
  auto start = messenger_sso_start_url(origin, kToken, url("https://meet.example.org/meetings?x=1"));
  ASSERT_TRUE(start);
  // The return address is reduced to path and query, /meetings?x=1, and then encoded. The origin
  // can be dropped because it has to equal that of the service.
  EXPECT_EQ(start->href(), "https://meet.example.org/v1/auth/messenger/start?flow=" + kToken +
                               "&returnTo=%2Fmeetings%3Fx%3D1");
  EXPECT_EQ(messenger_sso_start_url(origin, kToken, url("https://other.example.org/")).error(),
            "Meeting origin does not match the active homeserver configuration");
  EXPECT_EQ(messenger_sso_start_url(origin, "bad flow", url("https://meet.example.org/")).error(),
            "invalid Meeting SSO flow");

  auto ticket = with_sso_ticket(url("https://meet.example.org/j/ABCD-EFGH-JKMN-PQRS?autoJoin=true#x"),
                                std::string(200, 'T'));
  ASSERT_TRUE(ticket);
  // The fragment #x is not carried into the return address, while the query is.
  EXPECT_EQ(ticket->href(), "https://meet.example.org/v1/auth/messenger?ticket=" + std::string(200, 'T') +
                                "&returnTo=%2Fj%2FABCD-EFGH-JKMN-PQRS%3FautoJoin%3Dtrue");
  // Tickets are bounded on both sides: 200 characters pass above, 257 and 31 do not.
  EXPECT_EQ(with_sso_ticket(origin, std::string(257, 'T')).error(), "invalid Meeting SSO ticket");
  EXPECT_EQ(with_sso_ticket(origin, std::string(31, 'T')).error(), "invalid Meeting SSO ticket");
}

TEST(MeetingUrls, OriginsCompareByTheStandard) {
  // Parsing lowercases the host and drops 443 as the default port of https, and path and query are
  // no part of an origin.
  EXPECT_TRUE(ensure_origin(url("https://meet.example.org:443/x?y"), url("https://MEET.example.org")));
  EXPECT_FALSE(ensure_origin(url("http://meet.example.org/"), url("https://meet.example.org")));
  EXPECT_FALSE(ensure_origin(url("https://meet.example.org:444/"), url("https://meet.example.org")));
  // A data URL has an opaque origin, which equals no other, not even that of the same text parsed
  // again.
  EXPECT_FALSE(ensure_origin(url("data:text/plain,x"), url("data:text/plain,x")));
}

TEST(MeetingCodes, ValidCodes) {
  struct Case {
    std::string_view code;
    bool valid;
  };
  // A code is four groups of four digits or capital letters, without I, L, O and U, which are
  // refused in one row each. ABCDE-FGH-JKMN-PQRS has the right length but a misplaced hyphen.
  const Case cases[] = {
      {"ABCD-EFGH-JKMN-PQRS", true},  {"0123-4567-89AB-CDEF", true}, {"ZZZZ-YYYY-XXXX-WWWW", true},
      {"ABCD-EFGH-JKMN-PQRs", false}, {"ABCD-EFGH-JKMN-PQRI", false}, {"LBCD-EFGH-JKMN-PQRS", false},
      {"ABCD-EFGH-JKMN-OQRS", false}, {"ABCD-EFGH-JKMN-UQRS", false}, {"ABCD EFGH-JKMN-PQRS", false},
      {"ABCD-EFGH-JKMN-PQR", false},  {"ABCD-EFGH-JKMN-PQRST", false}, {"ABCDE-FGH-JKMN-PQRS", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_meeting_code(c.code), c.valid) << c.code;
}

TEST(MeetingCodes, JoinUrls) {
  struct Case {
    std::string_view text;
    std::string_view error;  // empty: valid
  };
  // A bare question mark is refused like a real query, so an empty query is not the same as none.
  // The path is compared as written: %2D is not decoded to a hyphen, and the code fails. Another
  // port is allowed.
  const Case cases[] = {
      {"https://meet.example.org/j/ABCD-EFGH-JKMN-PQRS", ""},
      {"https://meet.example.org:8443/j/ABCD-EFGH-JKMN-PQRS", ""},
      {"https://meet.example.org/j/ABCD-EFGH-JKMN-PQRS?x=1", "unsupported meeting join URL"},
      {"https://meet.example.org/j/ABCD-EFGH-JKMN-PQRS?", "unsupported meeting join URL"},
      {"https://meet.example.org/j/ABCD-EFGH-JKMN-PQRS#x", "unsupported meeting join URL"},
      {"https://u@meet.example.org/j/ABCD-EFGH-JKMN-PQRS", "unsupported meeting join URL"},
      {"https://u:p@meet.example.org/j/ABCD-EFGH-JKMN-PQRS", "unsupported meeting join URL"},
      {"http://meet.example.org/j/ABCD-EFGH-JKMN-PQRS", "unsupported meeting join URL"},
      {"https://meet.example.org/j/ABCD-EFGH-JKMN-PQRS/", "invalid meeting join path"},
      {"https://meet.example.org/k/ABCD-EFGH-JKMN-PQRS", "invalid meeting join path"},
      {"https://meet.example.org/j", "invalid meeting join path"},
      {"https://meet.example.org/x/j/ABCD-EFGH-JKMN-PQRS", "invalid meeting join path"},
      {"https://meet.example.org/j/abcd-EFGH-JKMN-PQRS", "invalid meeting code"},
      {"https://meet.example.org/j/ABCD%2DEFGH-JKMN-PQRS", "invalid meeting code"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_join_url(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(parsed) << c.text << ": " << parsed.error();
    } else {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_EQ(parsed.error(), c.error) << c.text;
    }
  }
  // The URL parser's own reason follows this prefix, so only the prefix is compared.
  EXPECT_TRUE(parse_join_url("not a url").error().starts_with("invalid meeting join URL: "));
  EXPECT_EQ(code_from_join_url(url("https://m.example/j/ABCD-EFGH-JKMN-PQRS")), "ABCD-EFGH-JKMN-PQRS");
}

}  // namespace
}  // namespace app::meeting
