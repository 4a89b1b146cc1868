// Homeserver discovery before a sign-in, against the test homeserver.

#include "matrix_core/accounts/discovery.hpp"

#include "accounts/accounts_fixture.hpp"
#include "base/json/value.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "base/url/url.hpp"
#include "client/testing/log_capture.hpp"
#include "matrix_core/accounts/auth_helpers.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::accounts::testing {
namespace {

// Checks what is learnt about a homeserver around a sign-in: its login types, the application
// configuration it publishes, the Minutes overrides laid over that, and the normal form of typed
// addresses. Tests that need a core use the accounts fixture; the others start a homeserver of
// their own with a runtime to block on, or call the parsing functions without any network. Faults
// are set at the homeserver before the call they should hit. Many failures end in an empty
// configuration and not in an error, so log lines and recorded requests are what tell the causes
// apart.
TEST_F(AccountsFixture, DiscoveryResolvesTheHomeserverAndReportsSingleSignOn) {
  // The blanks around the address are there to be trimmed: the homeserver found must equal the
  // plain base address.
  auto found = run(discover_homeserver(*core_, "  " + hs_->base_url() + " "));
  ASSERT_TRUE(found) << found.error().display();
  EXPECT_EQ(found->homeserver, hs_->base_url());
  EXPECT_TRUE(found->supports_sso);
  // The test homeserver publishes no application configuration: the empty one, not an error.
  EXPECT_FALSE(found->config.meeting);
  EXPECT_TRUE(found->config.bridges.empty());
  // The path is given as a pattern, hence the escaped dot. One request shows that the
  // configuration was asked for, so the empty one above is not the result of skipping the fetch.
  EXPECT_EQ(hs_->requests_to("GET", "/\\.well-known/tamsi-messenger/config").size(), 1u);

  // Login flows that cannot be read do not fail the discovery.
  hs_->fail_with_error("GET", "/_matrix/client/v3/login", 500, "M_UNKNOWN", "down");
  auto without_flows = run(discover_homeserver(*core_, hs_->base_url()));
  ASSERT_TRUE(without_flows) << without_flows.error().display();
  EXPECT_FALSE(without_flows->supports_sso);

  // Trimming leaves nothing, which is an error of the caller's input, unlike the unreadable login
  // flows above.
  auto blank = run(discover_homeserver(*core_, "   "));
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().display(), "invalid argument: homeserver is required");
}

TEST_F(AccountsFixture, ALoginTypesAnswerOfAnotherShapeIsAFailedRequest) {
  matrix_core::testing::LogCapture logs("off,matrix_core::client::discovery=warn");
  // Here warned separates two reasons for sso being false: a readable answer that offers no single
  // sign-on, and an answer that could not be read.
  struct Case {
    const char* answer;
    bool sso;
    bool warned;
  };
  // One malformed flow discards the whole answer, even with a sound one beside it: a type of 1
  // followed by m.login.sso gives no single sign-on and a warning. A missing list is also
  // malformed, not an empty list.
  const Case cases[] = {
      {R"({"flows":[{"type":"m.login.password"},{"type":"m.login.sso"}]})", true, false},
      {R"({"flows":[{"type":"m.login.password"}]})", false, false},
      {R"({})", false, true},
      {R"({"flows":{"type":"m.login.sso"}})", false, true},
      {R"({"flows":[{"type":1},{"type":"m.login.sso"}]})", false, true},
      {R"({"flows":[{},{"type":"m.login.sso"}]})", false, true},
      {R"({"flows":["m.login.password",{"type":"m.login.sso"}]})", false, true},
      {R"([{"type":"m.login.sso"}])", false, true},
  };
  for (const auto& c : cases) {
    // The capture gathers lines over all the cases, so each case is judged by the difference. The
    // empty object goes from 0 to 1 and the case after it from 1 to 2, one new line each.
    auto before = logs.count("failed to fetch Matrix login types");
    // Answered with status 200, so that the shape of the body is the only thing wrong with it.
    hs_->fail("GET", "/_matrix/client/v3/login", testkit::Fault::respond(200, c.answer));
    auto found = run(discover_homeserver(*core_, hs_->base_url()));
    ASSERT_TRUE(found) << c.answer << ": " << found.error().display();
    EXPECT_EQ(found->supports_sso, c.sso) << c.answer;
    auto lines = logs.lines_with("failed to fetch Matrix login types");
    ASSERT_EQ(lines.size() - before, c.warned ? 1u : 0u) << c.answer;
    if (c.warned) {
      EXPECT_NE(lines.back().find("error="), std::string::npos) << lines.back();
    }
  }
}

TEST_F(AccountsFixture, TheActiveConfigurationCarriesTheCoresMinutesOverrides) {
  // Without a signed-in account nothing is fetched.
  ASSERT_TRUE(core_->set_minutes_backend_overrides({{"wexel", "http://10.0.0.1/"}}));
  // The override set above does not stand in for an account: the call is still refused as not
  // logged in.
  auto signed_out = run(effective_tamsi_config(*core_));
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error().kind(), CoreError::Kind::NotLoggedIn);
  EXPECT_TRUE(hs_->requests_to("GET", "/\\.well-known/tamsi-messenger/config").empty());

  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  // The test homeserver publishes nothing: the override makes the top-level Minutes record, and
  // a Tovra override has no Tovra section to go to.
  ASSERT_TRUE(core_->set_minutes_backend_overrides(
      {{"wexel", "http://10.0.0.1/"}, {"tovra", "http://10.0.0.2/"}}));
  auto config = run(effective_tamsi_config(*core_));
  ASSERT_TRUE(config) << config.error().display();
  ASSERT_TRUE(config->minutes);
  EXPECT_EQ(config->minutes->base_url, "http://10.0.0.1/");
  // The record is made from the override alone, so it has an address but no list of allowed
  // organizations.
  EXPECT_FALSE(config->minutes->allowed_organization_ids);
  EXPECT_FALSE(config->tovra);
  // The pair holds the address and the platform it was asked for; with no wexel section, the
  // address comes from the top-level record.
  EXPECT_EQ(config->minutes_backend("wexel"),
            (std::pair<std::string, std::string>{"http://10.0.0.1/", "wexel"}));

  // Another copy of the core shares the overrides; the next call reads them anew.
  MatrixCore other = *core_;
  ASSERT_TRUE(other.set_minutes_backend_overrides({}));
  auto cleared = run(effective_tamsi_config(*core_));
  ASSERT_TRUE(cleared) << cleared.error().display();
  // Only the override had brought this record into being, so it disappears along with it.
  EXPECT_FALSE(cleared->minutes);
}

// Each key must be a known platform and each origin already in its normal form; the first entry
// that is not refuses the whole map, and the overrides held stay as they were.
TEST_F(AccountsFixture, MinutesOverridesAreCheckedBeforeAnyIsStored) {
  // A map with content, so that both a partial write and a clearing would show when it is compared
  // after each refusal.
  const std::map<std::string, std::string> held{{"wexel", "https://minutes.example/"}};
  ASSERT_TRUE(core_->set_minutes_backend_overrides(held));
  struct Case {
    std::string platform;
    std::string origin;
  };
  for (const Case& c : {Case{"other", "https://minutes.example/"},
                        Case{"", "https://minutes.example/"},
                        Case{"wexel", "https://minutes.example"},
                        Case{"tovra", "https://minutes.example/path/"},
                        Case{"tovra", "https://Minutes.example/"},
                        Case{"wexel", " https://minutes.example/"},
                        Case{"wexel", "http://minutes.example/"},
                        Case{"wexel", "not a url"}}) {
    SCOPED_TRACE(c.platform + " " + c.origin);
    // Beside a sound entry of the other platform.
    std::map<std::string, std::string> overrides{{c.platform, c.origin}};
    // std::map keeps its keys in order and tovra sorts before wexel, so a bad wexel entry comes
    // after the sound one. Code that stored entries while checking them would already have kept
    // the tovra address by then.
    overrides.emplace(c.platform == "tovra" ? "wexel" : "tovra", "https://a.example/");
    auto set = core_->set_minutes_backend_overrides(overrides);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), CoreError::invalid_argument("invalid Minutes backend override"));
    EXPECT_EQ(core_->minutes_backend_overrides(), held);
  }
  // An empty map has no entry to refuse and is the way to clear the overrides.
  ASSERT_TRUE(core_->set_minutes_backend_overrides({}));
  EXPECT_TRUE(core_->minutes_backend_overrides().empty());
}

TEST(ConfigurationAddress, ResolvesAgainstThePathOfTheHomeserver) {
  struct Case {
    std::string_view homeserver;
    std::string_view document;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"https://hs.example", "https://hs.example/.well-known/tamsi-messenger/config"},
           {"https://hs.example/matrix/",
            "https://hs.example/matrix/.well-known/tamsi-messenger/config"},
           {"https://hs.example/matrix", "https://hs.example/.well-known/tamsi-messenger/config"},
           {"https://hs.example:8448/a/b/",
            "https://hs.example:8448/a/b/.well-known/tamsi-messenger/config"},
       }) {
    auto homeserver = base::url::Url::parse(c.homeserver);
    ASSERT_TRUE(homeserver);
    // Relative resolution replaces whatever follows the last slash of the path. So /matrix/ keeps
    // its segment while /matrix loses it, and /a/b/ keeps both of its segments along with the
    // port.
    auto url = tamsi_config_url(*homeserver);
    ASSERT_TRUE(url) << url.error().display();
    EXPECT_EQ(*url, c.document) << c.homeserver;
  }
}

TEST(PublishedConfiguration, EveryReaderGetsNormalisedAddresses) {
  // Each section carries a different flaw, and a flaw in one must not cost the others: minutes is
  // dropped below while meeting, analytics and wexel are kept.
  auto config = parse_tamsi_config_bytes(R"({
    "meeting": {"base_url": " https://meet.example:8443/ "},
    "minutes": {"base_url": "http://minutes.example.com/"},
    "analytics": {"base_url": " https://stats.example/collect "},
    "wexel": {"allowed_organization_ids": [" b", "a", "b", ""],
              "minutes": {"base_url": "http://192.168.1.5:9000"}},
    "tovra": {"minutes": {"base_url": "https://minutes.example/path"}},
    "tamsi": {"allowed_organization_ids": [" "]}
  })");
  ASSERT_TRUE(config.meeting);
  EXPECT_EQ(config.meeting->base_url, "https://meet.example:8443/");
  // Plain http to a public host is no Minutes service for anybody.
  EXPECT_FALSE(config.minutes);
  ASSERT_TRUE(config.analytics);
  // Unlike a Minutes address, this one may have a path; it is trimmed and closed with a slash.
  EXPECT_EQ(config.analytics->base_url, "https://stats.example/collect/");
  ASSERT_TRUE(config.wexel);
  // Ids are trimmed, blanks dropped, and the rest sorted with repeats removed: " b", "a", "b" and
  // "" become a and b.
  EXPECT_EQ(config.wexel->allowed_organization_ids, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(config.wexel->minutes);
  // Plain http is accepted here because the host is a private network address; the missing final
  // slash is added.
  EXPECT_EQ(config.wexel->minutes->base_url, "http://192.168.1.5:9000/");
  // A Minutes address with a path is refused, and the section left with nothing goes.
  EXPECT_FALSE(config.tovra);
  // Its one id is blank, so the list ends up empty and the section goes with it.
  EXPECT_FALSE(config.tamsi);

  // A document that cannot be read is no configuration, and no error.
  for (std::string_view bad : {"", "[]", "{} x", "{\"meeting\": 3}"}) {
    auto empty = parse_tamsi_config_bytes(bad);
    EXPECT_FALSE(empty.meeting) << bad;
    EXPECT_FALSE(empty.minutes) << bad;
  }
}

// A document read is the application configuration itself, in the form the front end receives,
// with the Minutes operations on it; an unreadable one is the empty configuration.
TEST(PublishedConfiguration, ADocumentIsTheApplicationConfiguration) {
  TamsiConfig config = parse_tamsi_config_bytes(R"({
    "minutes": {"base_url": "https://minutes.example", "allowed_organization_ids": ["o"]},
    "oidc_static_clients": {"web": {"client_id": " abc "}}
  })");
  // The whole text is compared, which fixes the key order and the nulls for absent sections as
  // well. Keys are read in snake case and written in camel case; the address has gained its slash
  // and the client id has lost its blanks.
  EXPECT_EQ(base::json::to_json(config),
            R"({"tamsiContactsRoomId":null,"meeting":null,)"
            R"("minutes":{"baseUrl":"https://minutes.example/","allowedOrganizationIds":["o"]},)"
            R"("analytics":null,"messenger":null,"wexel":null,"tovra":null,"tamsi":null,)"
            R"("dingtalk":null,"oidcStaticClients":{"web":{"clientId":"abc"}},"bridges":[],)"
            R"("workspaces":null,"commands":{}})");
  // There is no wexel section, so the override lands on the top-level record. It changes the
  // address only: the allowed organization "o" is still there afterwards.
  config.apply_minutes_backend_overrides({{"wexel", "http://10.0.0.9/"}});
  EXPECT_EQ(config.minutes_backend("wexel"),
            (std::pair<std::string, std::string>{"http://10.0.0.9/", "wexel"}));
  EXPECT_EQ(config.minutes->allowed_organization_ids, std::vector<std::string>{"o"});
  EXPECT_EQ(base::json::to_json(parse_tamsi_config_bytes("{} x")),
            base::json::to_json(TamsiConfig{}));
  EXPECT_EQ(base::json::to_json(TamsiConfig{}),
            R"({"tamsiContactsRoomId":null,"meeting":null,"minutes":null,"analytics":null,)"
            R"("messenger":null,"wexel":null,"tovra":null,"tamsi":null,"dingtalk":null,)"
            R"("oidcStaticClients":{},"bridges":[],"workspaces":null,"commands":{}})");
}

TEST(PublishedConfiguration, EveryFailedFetchIsTheEmptyConfiguration) {
  testkit::HomeserverOptions options;
  // The wexel section serves as the marker: present means that the document was fetched, absent
  // means the empty configuration.
  options.app_config = R"({"wexel": {"workspace_bots": ["@bot:hs"]}})";
  auto hs = testkit::Homeserver::start(options);
  ASSERT_TRUE(hs) << hs.error();
  base::Runtime rt;
  auto homeserver = base::url::Url::parse((*hs)->base_url());
  ASSERT_TRUE(homeserver);
  auto fetch = [&] {
    return base::testing::block_on(rt, fetch_tamsi_config_for_homeserver(*homeserver));
  };
  // A successful fetch comes first, so that an earlier document kept anywhere would show up as a
  // wexel section in the failures below.
  ASSERT_TRUE(fetch().wexel);

  // Nothing fetched earlier stands in: no answer, a server error, a refusal all read as none.
  const std::string document = "/\\.well-known/tamsi-messenger/config";
  (*hs)->drop("GET", document);
  EXPECT_FALSE(fetch().wexel);
  (*hs)->fail_with_error("GET", document, 503, "M_UNKNOWN", "down");
  EXPECT_FALSE(fetch().wexel);
  (*hs)->fail_with_error("GET", document, 429, "M_LIMIT_EXCEEDED", "slow down");
  EXPECT_FALSE(fetch().wexel);
  (*hs)->fail_with_error("GET", document, 404, "M_NOT_FOUND", "none");
  EXPECT_FALSE(fetch().wexel);
  // Each call asks once.
  EXPECT_EQ((*hs)->requests_to("GET", document).size(), 5u);
}

// The document as published, before normalising drops a bridge without an id or with a repeated
// one; a failed fetch is the empty configuration.
TEST(PublishedConfiguration, TheRawFetchKeepsEveryBridgeAsPublished) {
  testkit::HomeserverOptions options;
  // The second bridge has no id and the third repeats "a"; their prefixes differ, so the test can
  // tell which entries came through.
  options.app_config = R"({"bridges": [{"id": "a", "name": "A", "bot_prefixes": ["_a_"]},
                                        {"name": "No id", "bot_prefixes": ["_noid_"]},
                                        {"id": "a", "name": "Again", "bot_prefixes": ["_again_"]}]})";
  auto hs = testkit::Homeserver::start(options);
  ASSERT_TRUE(hs) << hs.error();
  base::Runtime rt;
  auto homeserver = base::url::Url::parse((*hs)->base_url());
  ASSERT_TRUE(homeserver);
  auto raw = base::testing::block_on(rt, fetch_raw_tamsi_config_for_homeserver(*homeserver));
  ASSERT_EQ(raw.bridges.size(), 3u);
  // Entries are looked up by position, so the published order has to survive as well as the
  // number.
  EXPECT_EQ(raw.bridges[1].bot_prefixes, std::vector<std::string>{"_noid_"});
  EXPECT_EQ(raw.bridges[2].bot_prefixes, std::vector<std::string>{"_again_"});
  // Same document, normalised: the entry without an id and the repeated one go, which leaves 1 of
  // 3.
  EXPECT_EQ(
      base::testing::block_on(rt, fetch_tamsi_config_for_homeserver(*homeserver)).bridges.size(),
      1u);
  (*hs)->fail_with_error("GET", "/\\.well-known/tamsi-messenger/config", 503, "M_UNKNOWN", "down");
  EXPECT_TRUE(base::testing::block_on(rt, fetch_raw_tamsi_config_for_homeserver(*homeserver))
                  .bridges.empty());
}

TEST(PublishedConfiguration, EachFailedFetchSaysWhereItFailed) {
  matrix_core::testing::LogCapture logs("off,matrix_core::client::discovery=warn");
  // Larger than any configuration document is allowed to be: the head comes, the body cannot.
  testkit::HomeserverOptions options;
  // 2u << 20 is 2,097,152 characters of description, in JSON that is otherwise well formed, so
  // size is the only reason for the failure.
  options.app_config = R"({"commands": {"x": {"description": ")" + std::string(2u << 20, 'a') +
                       R"("}}})";
  auto hs = testkit::Homeserver::start(options);
  ASSERT_TRUE(hs) << hs.error();
  base::Runtime rt;
  auto homeserver = base::url::Url::parse((*hs)->base_url());
  ASSERT_TRUE(homeserver);
  auto fetch = [&] {
    return base::testing::block_on(rt, fetch_tamsi_config_for_homeserver(*homeserver));
  };
  EXPECT_TRUE(fetch().commands.empty());
  // The request itself succeeded, so the warning must name the body and not the request; the count
  // of 0 on the next line is also the baseline for the dropped request at the end.
  EXPECT_EQ(logs.count("failed to read Tamsi well-known config body"), 1u);
  EXPECT_EQ(logs.count("failed to request Tamsi well-known config"), 0u);

  (*hs)->fail_with_error("GET", "/\\.well-known/tamsi-messenger/config", 404, "M_NOT_FOUND",
                         "none");
  // The result is ignored, since an empty configuration looks the same for each cause; only the
  // log line tells them apart.
  fetch();
  auto refused = logs.lines_with("Tamsi well-known config request returned non-success status");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0].find("status=404"), std::string::npos) << refused[0];

  (*hs)->drop("GET", "/\\.well-known/tamsi-messenger/config");
  fetch();
  // Counted over the whole test: it was 0 after the oversized body, so this one line belongs to
  // the dropped request.
  EXPECT_EQ(logs.count("failed to request Tamsi well-known config"), 1u);
}

// A homeserver address that does not parse has no document to fetch: the empty configuration,
// with the warning of an address that cannot be built, never an error.
TEST(PublishedConfiguration, AnAddressThatDoesNotParseIsTheEmptyConfiguration) {
  matrix_core::testing::LogCapture logs("off,matrix_core::client::discovery=warn");
  base::Runtime rt;
  auto config =
      base::testing::block_on(rt, fetch_tamsi_config_for_homeserver(std::string("http://[::1")));
  EXPECT_TRUE(config.commands.empty());
  EXPECT_FALSE(config.wexel);
  EXPECT_EQ(logs.count("failed to build Tamsi well-known config URL"), 1u);
}

TEST(HomeserverInput, BareNamesBecomeHttpsAndAddressesStay) {
  EXPECT_EQ(normalize_homeserver_input(" example.org "), "https://example.org");
  EXPECT_EQ(normalize_homeserver_input("http://127.0.0.1:8008"), "http://127.0.0.1:8008");
  // A final slash makes no difference when homeservers are compared, while a port does: without
  // one, https means 443, not 8448.
  EXPECT_TRUE(same_homeserver("https://hs.example/", "https://hs.example"));
  EXPECT_FALSE(same_homeserver("https://hs.example", "https://hs.example:8448"));
}

TEST(HomeserverInput, AHostAndPortGetsHttpsInFront) {
  struct Case {
    std::string_view typed;
    std::string_view expected;
  };
  // By URL syntax "localhost:8008" could be read as a scheme followed by a path, so a valid port
  // after the colon is what marks a host. 99999 is above 65535, the highest port, so that text is
  // left as typed.
  const Case cases[] = {
      {"matrix.example.org:8448", "https://matrix.example.org:8448"},
      {" localhost:8008 ", "https://localhost:8008"},
      {"hs.example:8448/_matrix", "https://hs.example:8448/_matrix"},
      {"127.0.0.1:8008", "https://127.0.0.1:8008"},
      // A scheme with something else after its ":" stays a URL of that scheme.
      {"https://hs.example:8448", "https://hs.example:8448"},
      {"matrix:r/room:hs.example", "matrix:r/room:hs.example"},
      {"hs.example:99999", "hs.example:99999"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_homeserver_input(c.typed), std::string(c.expected)) << c.typed;
  }
}

TEST(PreviousLogin, OnlyAWholeUserSessionNamesTheAccount) {
  // Dereferences the parse result unchecked, so the texts in the table have to be valid JSON even
  // where the session in them is not whole.
  auto json = [](std::string_view text) { return *base::json::parse(text); };
  // An empty matrix or oauth leaves that part of the stored session unset; an empty user means
  // that no account may be named.
  struct Case {
    std::optional<std::string> matrix;
    std::optional<std::string> oauth;
    std::optional<std::string> user;
  };
  // A null refresh token counts as whole, while the number 1 in its place, further down, makes the
  // session unreadable.
  const std::string whole =
      R"({"user_id":"@a:hs.example","device_id":"D","access_token":"t","refresh_token":null})";
  const Case cases[] = {
      {whole, std::nullopt, "@a:hs.example"},
      {std::nullopt, R"({"user":)" + whole + "}", "@a:hs.example"},
      {R"({"user_id":"@a:hs.example","device_id":"D"})", std::nullopt, std::nullopt},
      {R"({"user_id":"a","device_id":"D","access_token":"t"})", std::nullopt, std::nullopt},
      {R"({"user_id":"@a:hs.example","device_id":"D","access_token":"t","refresh_token":1})",
       std::nullopt, std::nullopt},
      // A native value that cannot be read is not passed over for the OAuth one.
      {R"({"user_id":"@a:hs.example"})", R"({"user":)" + whole + "}", std::nullopt},
  };
  for (const auto& c : cases) {
    session::StoredSession stored;
    if (c.matrix) stored.matrix_session_json = json(*c.matrix);
    if (c.oauth) stored.oauth_session_json = json(*c.oauth);
    auto got = previous_login(stored);
    EXPECT_EQ(got.user_id, c.user) << c.matrix.value_or("") << c.oauth.value_or("");
    // The device id comes and goes with the user id, so a session that is not whole never yields
    // half a login.
    EXPECT_EQ(got.device_id.has_value(), c.user.has_value());
  }
}

}  // namespace
}  // namespace matrix_core::accounts::testing
