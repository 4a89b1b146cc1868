// The native sign-in service client against the service double over HTTPS on loopback.

#include "matrix_core/accounts/native_login_client.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/runtime/clock.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "testkit/signin_service.hpp"
#include "testkit/test_ca.hpp"

namespace matrix_core::accounts {
namespace {

// The tests of this fixture talk to a local HTTPS sign-in service, whose certificate comes from a
// CA made for each test. The helpers turn the client's asynchronous calls into blocking ones on
// the fixture's own runtime, so a test body reads as plain sequential steps.
class NativeLoginClientTest : public ::testing::Test {
 protected:
  // The order matters: the service needs the CA to get its certificate, and the client needs the
  // CA's certificate file to accept that service. A failed ASSERT leaves SetUp at once, and
  // GoogleTest then skips the test body, so the tests may use client_ and service_ without
  // checking them.
  void SetUp() override {
    auto ca = testkit::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    ca_.emplace(std::move(*ca));
    auto service = testkit::SigninService::start(*ca_);
    ASSERT_TRUE(service) << service.error();
    service_ = std::move(*service);
    auto client = NativeLoginClient::create(rt_.executor(), ca_->ca_cert_file());
    ASSERT_TRUE(client);
    client_ = *client;
  }

  // The result has two layers. The outer one holds an error text on failure; the inner one is
  // empty when no native sign-in is offered. Tests have to check the outer layer before they
  // dereference it.
  NativeLoginBegin begin(std::string url, std::optional<std::string> org = std::nullopt) {
    return base::testing::block_on(
        rt_, begin_native_login(client_, std::move(url), "en", org, std::nullopt));
  }
  // The clock is never moved here. Instead the moment passed to the fetch is put `since` seconds
  // before now, so a poll 31 s into a sign-in costs no real waiting.
  std::expected<NativeLoginStatus, NativeLoginStatusError> status(const NativeLoginTransaction& t,
                                                                  std::chrono::seconds since) {
    return base::testing::block_on(
        rt_, fetch_login_status(client_, t, clock_.monotonic_now() - since, &clock_));
  }

  // Declared first and so destroyed last: the client, which was given this runtime's executor, is
  // released while the runtime still exists.
  base::Runtime rt_;
  base::VirtualClock clock_;
  std::optional<testkit::TestCa> ca_;
  std::unique_ptr<testkit::SigninService> service_;
  std::shared_ptr<NativeLoginClient> client_;
};

// The result is a normalised origin, or nothing. Spaces around the input, upper case, a lone
// trailing slash and the scheme's default port disappear, while another port is kept. A missing
// scheme becomes https.
TEST(OrganizationIdentifier, OnlyAnOriginOfAPublicOrLocalHostIsKept) {
  std::string long_host;
  for (int i = 0; i < 255; ++i) long_host += "a.";
  struct Case {
    std::string input;
    std::optional<std::string> identifier;
  };
  const Case cases[] = {
      {"  Org.Example/ ", "https://org.example"},
      {"https://org.example:443/", "https://org.example"},
      {"https://org.example:8443", "https://org.example:8443"},
      {"localhost", "https://localhost"},
      {"http://LOCALHOST:8080", "http://localhost:8080"},
      {"http://127.4.5.6", "http://127.4.5.6"},
      {"http://[::1]:9000", "http://[::1]:9000"},
      {"https://10.1.2.3", "https://10.1.2.3"},
      // A host without a dot is neither public nor local.
      {"intranet", std::nullopt},
      {"https://intranet/", std::nullopt},
      {"https://[fe80::1]", std::nullopt},
      {"http://org.example", std::nullopt},
      {"http://10.0.0.1", std::nullopt},
      {"ftp://org.example", std::nullopt},
      {"https://org.example/path", std::nullopt},
      {"https://org.example/?q=1", std::nullopt},
      {"https://org.example/#f", std::nullopt},
      {"https://user@org.example", std::nullopt},
      // Not a scheme: a digit first, so "https://" goes in front and the rest is a path.
      {"1org://org.example", std::nullopt},
      {"", std::nullopt},
      {long_host + "iox", std::nullopt},  // 513 bytes
      {long_host + "io", "https://" + long_host + "io"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(organization_identifier(c.input), c.identifier) << c.input;
  }
}

// The page carries exactly one query pair, a base64url ticket; the other endpoints carry none.
TEST(NativeLoginValidation, ThePageCarriesOneTicketAndTheEndpointsNoQuery) {
  // This one value serves as both the ticket and the owner secret of the valid transaction. The
  // case with the ticket "short" shows that the presence of a ticket is not enough.
  const std::string token(43, 'A');
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const std::string base = "https://login.example/sso/native-login/" + id + "/";
  auto answered_by = base::url::Url::parse("https://login.example/sso").value();
  // Builds a transaction that is valid except for what the caller passes in. Only the page and
  // status addresses vary, so a refusal can be traced to one of these two. The id also appears in
  // the endpoint paths, so both must change together.
  auto transaction = [&](std::string page, std::string status) {
    NativeLoginTransaction t;
    t.transaction_id = id;
    t.method = "dingtalk";
    t.version = 1;
    t.expires_in = 600;
    t.owner = token;
    t.page_url = std::move(page);
    t.status_url = std::move(status);
    t.cancel_url = base + "cancel";
    t.complete_url = "https://login.example/sso/native-complete";
    t.logout_url = "https://login.example/session/end";
    return t;
  };
  // An empty `error` means that the transaction must be accepted.
  struct Case {
    std::string page;
    std::string status;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {base + "bootstrap?ticket=" + token, base + "status", std::nullopt},
      {base + "bootstrap", base + "status", "Invalid native login endpoints"},
      {base + "bootstrap?ticket=" + token + "&x=1", base + "status", "Invalid native login endpoints"},
      {base + "bootstrap?ticket=" + token + "&ticket=" + token, base + "status",
       "Invalid native login endpoints"},
      {base + "bootstrap?ticket=short", base + "status", "Invalid native login endpoints"},
      {base + "bootstrap?ticket=" + token, base + "status?x=1", "Invalid native login endpoints"},
  };
  for (const auto& c : cases) {
    auto valid = validate(transaction(c.page, c.status), answered_by);
    if (c.error) {
      ASSERT_FALSE(valid) << c.page << " " << c.status;
      EXPECT_EQ(valid.error(), *c.error) << c.page;
    } else {
      // GoogleTest evaluates the streamed message only when the check fails, so error() is read
      // only when there is an error to read.
      EXPECT_TRUE(valid) << c.page << ": " << valid.error();
    }
  }
  // The endpoints are those of the accepted case, so the refusal comes from the issuer alone: the
  // https rule covers it as well as the endpoints.
  auto plain_issuer = transaction(base + "bootstrap?ticket=" + token, base + "status");
  plain_issuer.upstream_issuer = "http://issuer.example";
  EXPECT_EQ(validate(plain_issuer, answered_by).error(), "Login requires a secure HTTPS endpoint");
  // An endpoint that is not https says so, before any comparison of origins.
  auto plain_status = transaction(base + "bootstrap?ticket=" + token,
                                  "http://login.example/sso/native-login/" + id + "/status");
  EXPECT_EQ(validate(plain_status, answered_by).error(), "Login requires a secure HTTPS endpoint");
  // Same scheme and host, but port 8443 instead of the implied 443. The port is part of an origin,
  // so this counts as a change of origin.
  auto other_port = transaction(base + "bootstrap?ticket=" + token,
                                "https://login.example:8443/sso/native-login/" + id + "/status");
  EXPECT_EQ(validate(other_port, answered_by).error(), "Native login endpoint changed origin");
}

// Follows a sign-in from the start address through one redirect: one request reaches the front
// server and one the service behind it, and the latter's answer becomes the transaction.
TEST_F(NativeLoginClientTest, TheRedirectChainEndsInAValidatedTransaction) {
  auto begun = begin(service_->start_url(), "https://org.example");
  ASSERT_TRUE(begun) << begun.error();
  // The check before it rules out an error; this one rules out the empty answer that stands for
  // "no native sign-in offered". Both must hold before the double dereference below.
  ASSERT_TRUE(*begun);
  const auto& t = **begun;
  EXPECT_EQ(service_->transactions(), std::vector<std::string>{t.transaction_id});
  // The transaction remembers the origin where the sign-in started, not that of the service that
  // answered.
  EXPECT_EQ(t.start_origin, base::url::Url::parse(service_->start_url())->origin());
  // The organisation goes only to the service, never to the start origin.
  auto front = service_->front().requests();
  auto back = service_->service().requests();
  ASSERT_EQ(front.size(), 1u);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(front[0].header("x-messenger-organization"), "");
  EXPECT_EQ(back[0].header("x-messenger-organization"), "https://org.example");
  EXPECT_EQ(back[0].header("x-tovra-app-native-login"), "1");
  EXPECT_EQ(back[0].header("x-messenger-language"), "en");
}

// An answer that is no transaction ends in one of two ways: an error text, or an empty result that
// means the server offers no native sign-in. The status, the content type and the body decide
// between them, in the order that the cases pin down.
TEST_F(NativeLoginClientTest, WhatTheDiscoveryAnswersDecidesTheOutcome) {
  struct Case {
    int status;
    std::string type, body;
    std::optional<std::string> error;  // none: no native sign-in offered
  };
  const std::string extra_key =
      R"({"transaction_id":"x","method":"dingtalk","page_url":"","status_url":"","cancel_url":"","complete_url":"","logout_url":"","expires_in":1,"owner":"","version":1,"extra":1})";
  const std::string not_a_url =
      R"({"transaction_id":"x","method":"dingtalk","page_url":"::","status_url":"https://a/","cancel_url":"https://a/","complete_url":"https://a/","logout_url":"https://a/","expires_in":1,"owner":"","version":1})";
  // 4294967297 is 2^32 + 1. Cut down to 32 bits it would read as 1, an ordinary version, so the
  // number has to be range-checked before it is narrowed.
  const std::string huge_version =
      R"({"transaction_id":"x","method":"dingtalk","page_url":"https://a/","status_url":"https://a/","cancel_url":"https://a/","complete_url":"https://a/","logout_url":"https://a/","expires_in":1,"owner":"","version":4294967297})";
  // A sign-in page of its own size: only a JSON answer's body is read, and that one is small.
  const std::string large_page = "<p>" + std::string(300 * 1024, 'x') + "</p>";
  // Well-formed JSON of a little over 300 KiB, so it is the size and not the syntax that gets it
  // refused.
  const std::string large_json = R"({"error":")" + std::string(300 * 1024, 'x') + R"("})";
  // 403, 429 and 503 settle the outcome by themselves: 403 with the oversized JSON is still a
  // rejection, not an invalid response. With 200 and 409 the JSON body counts. A 409 with the code
  // native_login_unavailable means "not offered", and another code is a failure. A charset
  // parameter leaves the type JSON, but text/json is treated like a page.
  const Case cases[] = {
      {200, "text/html", "<p>page</p>", std::nullopt},
      {200, "text/html", large_page, std::nullopt},
      {503, "text/html", large_page, "Login service is unavailable"},
      {200, "application/json", large_json, "Invalid native login response"},
      {409, "application/json", large_json, "Invalid native login response"},
      {403, "application/json", large_json, "Login request was rejected"},
      {503, "text/html", "<p>down</p>", "Login service is unavailable"},
      {409, "application/json", R"({"error":"native_login_unavailable"})", std::nullopt},
      {409, "application/json", R"({"error":"other"})", "Login transaction could not be created"},
      {409, "application/json; charset=utf-8", "{", "Invalid native login response"},
      {200, "text/json", "{}", std::nullopt},
      {200, "application/json", extra_key, "Invalid native login response"},
      // An address that is no URL, or a version beyond 32 bits, is no transaction at all.
      {200, "application/json", not_a_url, "Invalid native login response"},
      {200, "application/json", huge_version, "Invalid native login response"},
      {403, "application/json", "{}", "Login request was rejected"},
      {429, "application/json", "{}", "Login service is unavailable"},
  };
  for (const Case& c : cases) {
    // The prepared answer serves the next discovery only, so each round sets one and uses it up
    // with a single begin.
    service_->answer_next_discovery(c.status, c.type, c.body);
    auto begun = begin(service_->start_url());
    if (c.error) {
      ASSERT_FALSE(begun) << c.status << " " << c.body.substr(0, 80);
      // Two of the bodies are about 300 KiB long; the cut keeps a failure message readable.
      EXPECT_EQ(begun.error(), *c.error) << c.status << " " << c.body.substr(0, 80);
    } else {
      ASSERT_TRUE(begun) << c.status << " " << begun.error();
      EXPECT_FALSE(*begun) << c.status << " " << c.body.substr(0, 80);
    }
  }
}

// A plain http address is treated differently by position: as the start it means that no native
// sign-in is offered, while as the target of a redirect it is an error.
TEST_F(NativeLoginClientTest, InsecureStartsAndRedirectsAreRefused) {
  service_->front().clear_requests();
  // Loopback gets no exception here, unlike in organization_identifier, which accepts http for
  // such hosts.
  auto plain = begin("http://127.0.0.1:1/authorize");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(*plain);
  EXPECT_EQ(begin("::").error(), "Invalid SSO URL");
  service_->front().get("/down", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "http://127.0.0.1:1/x");
  });
  EXPECT_EQ(begin(service_->front().url("/down")).error(),
            "Login requires a secure HTTPS endpoint");
  // The Location is relative, so the client must resolve it against the address it has just asked.
  // It leads back to itself, and only the client's own limit ends the chain.
  service_->front().get("/loop", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/loop");
  });
  // Drops the request to /down from the record, so that the count below covers the loop alone.
  service_->front().clear_requests();
  EXPECT_EQ(begin(service_->front().url("/loop")).error(), "Too many SSO redirects");
  // The limit counts requests, the first one included: the start and 15 followed redirects make
  // 16, and the redirect in the last answer is not followed.
  EXPECT_EQ(service_->front().requests().size(), 16u);
}

// One real transaction is begun and then polled in each state that the service can be set to, so
// the rounds share its id and owner secret.
TEST_F(NativeLoginClientTest, StatusAnswersAsTheServiceReportsThem) {
  auto begun = begin(service_->start_url());
  ASSERT_TRUE(begun && *begun);
  const auto t = **begun;
  using E = NativeLoginStatusError;
  // `since` is how long ago the sign-in began at the time of the poll. `org_kind` is compared with
  // the index of the variant in the answer, so its numbers depend on the order of the variant's
  // alternatives.
  struct Case {
    std::string status;
    std::optional<std::string> reason;
    bool page_ready;
    std::optional<std::string> org;
    std::chrono::seconds since;
    std::optional<E> error;
    bool ready;
    int org_kind;  // 0 keep, 1 remember, 2 forget
  };
  // A page that is not ready after 31 s ends the sign-in even when the status says "ready", so
  // that check comes before the status. With the page ready, waiting is still fine after 500 s.
  // The reason "onboarding" gets its own error; a failure without a reason and an unknown status
  // both count as rejected.
  const Case cases[] = {
      {"waiting", {}, true, {}, std::chrono::seconds(500), {}, false, 0},
      {"waiting", {}, false, {}, std::chrono::seconds(31), E::PageNotReady, false, 0},
      {"ready", {}, false, {}, std::chrono::seconds(31), E::PageNotReady, false, 0},
      {"ready", {}, true, "null", std::chrono::seconds(1), {}, true, 2},
      {"ready", {}, true, "org.example", std::chrono::seconds(1), {}, true, 1},
      {"failed", "onboarding", true, {}, std::chrono::seconds(1), E::Onboarding, false, 0},
      {"failed", {}, true, {}, std::chrono::seconds(1), E::Rejected, false, 0},
      {"unheard-of", {}, true, {}, std::chrono::seconds(1), E::Rejected, false, 0},
  };
  for (const Case& c : cases) {
    // Sets all four fields in every round, so nothing from the case before leaks into this one.
    service_->update(t.transaction_id, [&](testkit::SigninService::TransactionState& s) {
      s.status = c.status;
      s.failure_reason = c.reason;
      s.page_ready = c.page_ready;
      s.remembered_organization = c.org;
    });
    auto got = status(t, c.since);
    if (c.error) {
      ASSERT_FALSE(got) << c.status;
      EXPECT_EQ(got.error(), *c.error) << c.status;
      // There is no answer to look at after an error, and the checks below would dereference one.
      continue;
    }
    ASSERT_TRUE(got) << c.status;
    EXPECT_EQ(got->ready, c.ready) << c.status;
    EXPECT_EQ(got->organization.index(), static_cast<std::size_t>(c.org_kind)) << c.status;
    if (c.org_kind == 1) {
      // The service was given "org.example"; the client hands it on in the normalised form, with
      // the scheme in front.
      EXPECT_EQ(std::get<Remember>(got->organization).organization, "https://org.example");
    }
  }
  // A wrong owner secret is refused by the service: the poll is rejected, not retried.
  auto forged = t;
  forged.owner = std::string(43, 'A');
  auto refused = status(forged, std::chrono::seconds(1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), E::Rejected);

  // Forgets the polls made so far, so that the cancel must be the single request on record.
  service_->service().clear_requests();
  // Uses the original transaction, whose owner secret the service issued. That the request was a
  // cancel shows in the service's state, checked next.
  base::testing::block_on(rt_, send_authorized_request(client_, t));
  EXPECT_TRUE(service_->state(t.transaction_id).cancelled);
  // The cancel is a bare POST: the bearer header and no body, so no content type either.
  auto sent = service_->service().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + t.owner);
  EXPECT_FALSE(sent[0].has_header("Content-Type")) << sent[0].header("Content-Type");
  EXPECT_TRUE(sent[0].body.empty());
}

}  // namespace
}  // namespace matrix_core::accounts

namespace matrix_core::accounts {
namespace {

// Only the exact text "ready" completes a sign-in. The known steps on the way give NotYet.
// Everything else gives Unknown: "failed", another letter case, a status that is no string, a
// missing one, or a body that is no object. A caller therefore cannot tell a failure from an
// unreadable answer by this value alone.
TEST(LoginStatusAnswer, TheStatusSaysHowFarTheSignInIs) {
  struct Case {
    std::string body;
    LoginCompletion completion;
  };
  for (const auto& c : std::vector<Case>{{R"({"status":"ready"})", LoginCompletion::Complete},
                                         {R"({"status":"waiting"})", LoginCompletion::NotYet},
                                         {R"({"status":"exchanging"})", LoginCompletion::NotYet},
                                         {R"({"status":"authenticated"})", LoginCompletion::NotYet},
                                         {R"({"status":"failed"})", LoginCompletion::Unknown},
                                         {R"({"status":"Ready"})", LoginCompletion::Unknown},
                                         {R"({"status":1})", LoginCompletion::Unknown},
                                         {R"({})", LoginCompletion::Unknown},
                                         {R"(["ready"])", LoginCompletion::Unknown}}) {
    EXPECT_EQ(completes(base::json::parse(c.body).value()), c.completion) << c.body;
  }
}

// An explicit null and a missing key mean different things: null asks to forget the stored
// organisation, while a missing key leaves it as it is. A value that cannot be used, such as a
// number or an address with a path, also keeps what is stored, so a bad answer does not erase it.
TEST(LoginStatusAnswer, TheOrganizationToRememberIsNormalised) {
  const auto read = [](std::string_view body) {
    return remembered_organization(base::json::parse(body).value());
  };
  // Passes through the same clean-up as typed input: the spaces, the upper case, the default port
  // 443 and the trailing slash all go.
  auto kept = read(R"({"remembered_organization_identifier":" https://Org.Example:443/ "})");
  ASSERT_TRUE(std::holds_alternative<Remember>(kept));
  EXPECT_EQ(std::get<Remember>(kept).organization, "https://org.example");
  EXPECT_TRUE(std::holds_alternative<Forget>(read(R"({"remembered_organization_identifier":null})")));
  for (std::string_view body : {R"({})", R"({"remembered_organization_identifier":7})",
                                R"({"remembered_organization_identifier":"https://org.example/x"})",
                                R"([null])"}) {
    EXPECT_TRUE(std::holds_alternative<Keep>(read(body))) << body;
  }
}

// The organisation is given out only when the request's origin differs from the one where the
// sign-in began, and only if there is one to give.
TEST(DiscoveryRequest, CarriesTheMarkerAndTellsTheOrganizationOnlyAwayFromTheStart) {
  auto request = native_login_request(base::http::Request::get("https://hs.example/sso"));
  EXPECT_EQ(request.headers.get("x-tovra-app-native-login"), "1");
  const auto start = base::url::Url::parse("https://hs.example/sso").value().origin();
  const std::optional<std::string> org = "https://org.example";
  // Port 443 is the default for https, so this address has the same origin as the start although
  // it is spelled differently. Port 8443 further down makes a different origin on the same host.
  EXPECT_EQ(discovery_organization(org, base::url::Url::parse("https://hs.example:443/a").value(), start),
            std::nullopt);
  EXPECT_EQ(discovery_organization(org, base::url::Url::parse("https://idp.example/a").value(), start), org);
  EXPECT_EQ(discovery_organization(org, base::url::Url::parse("https://hs.example:8443/a").value(), start),
            org);
  EXPECT_EQ(discovery_organization(std::nullopt, base::url::Url::parse("https://idp.example/a").value(), start),
            std::nullopt);
}

// The code and the reason are joined with ": " when both are usable. An empty text or a value that
// is no string drops out together with the separator, and with neither left there is no detail at
// all. A body that is not JSON gives none either, instead of an error.
TEST(ErrorDetail, TheBodysCodeAndReasonAsOneText) {
  struct Case {
    std::string_view body;
    std::optional<std::string> detail;
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"errcode":"M_FORBIDDEN","error":"not allowed"})", "M_FORBIDDEN: not allowed"},
           {R"({"errcode":"","error":"not allowed"})", "not allowed"},
           {R"({"errcode":"M_UNKNOWN","error":3})", "M_UNKNOWN"},
           {R"({"errcode":null})", std::nullopt},
           {R"(["M_FORBIDDEN"])", std::nullopt},
           {"<html>no</html>", std::nullopt},
           {"{\"error\":\"a\\r\\nb\\u0000c\"}", std::string("a\r\nb\0c", 6)},
           {R"({"errcode":"M_X","error":"tab\there"})", "M_X: tab\there"},
       }) {
    EXPECT_EQ(body_error_detail(c.body), c.detail) << c.body;
  }
  // A long reason comes whole.
  std::string reason;
  // "é" takes two bytes in UTF-8, so this makes 800 bytes; a limit in characters or in bytes below
  // that would show here.
  for (int i = 0; i < 400; ++i) reason += "é";
  EXPECT_EQ(body_error_detail(R"({"error":")" + reason + R"("})"), reason);
}

// The texts of a completion that does not come back to the app: the status with its reason
// phrase, and a detail only from an answer that says it is JSON.
struct CompletionFailure {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // characters that GoogleTest accepts in a name.
  std::string_view name;
  int status;
  std::string_view content_type;
  std::string_view body;
  std::string_view text;
};

class CompletionFailureTest : public ::testing::TestWithParam<CompletionFailure> {};

// The answer is put together by hand and no server takes part, so the text depends on nothing but
// the address, the status, the content type and the body.
TEST_P(CompletionFailureTest, NamesTheStatusWithItsReasonPhrase) {
  const auto& c = GetParam();
  // The query is there to be left out: the expected texts show the address only up to "/sso".
  auto at = *base::url::Url::parse("https://hs.example.org/_synapse/client/sso?x=1");
  base::http::Response answer;
  answer.status = c.status;
  if (!c.content_type.empty()) answer.headers.set("Content-Type", std::string(c.content_type));
  answer.body = std::string(c.body);
  EXPECT_EQ(callback_failure_text(at, answer), c.text);
}

// The content type must match as a whole, parameters aside: "application/jso" gives no detail,
// while a charset parameter still counts as JSON. A 200 has two readings: with a page it gets the
// hint about the allowlist, but with a JSON error it is reported as a failure, "200 OK" included.
// Without a detail the text ends after the reason phrase, with no colon.
INSTANTIATE_TEST_SUITE_P(
    Answers, CompletionFailureTest,
    ::testing::Values(
        CompletionFailure{"JsonError", 403, "application/json",
                          R"({"errcode":"M_FORBIDDEN","error":"not allowed"})",
                          "The Matrix sign-in callback at https://hs.example.org/_synapse/client/"
                          "sso failed with 403 Forbidden: M_FORBIDDEN: not allowed"},
        CompletionFailure{"JsonBodyWithoutJsonType", 400, "text/plain",
                          R"({"errcode":"M_UNKNOWN"})",
                          "The Matrix sign-in callback at https://hs.example.org/_synapse/client/"
                          "sso failed with 400 Bad Request"},
        CompletionFailure{"ShortJsonType", 400, "application/jso", R"({"errcode":"M_UNKNOWN"})",
                          "The Matrix sign-in callback at https://hs.example.org/_synapse/client/"
                          "sso failed with 400 Bad Request"},
        CompletionFailure{"NoDetail", 502, "application/json; charset=utf-8", R"({"ok":false})",
                          "The Matrix sign-in callback at https://hs.example.org/_synapse/client/"
                          "sso failed with 502 Bad Gateway"},
        CompletionFailure{"HtmlPage", 200, "text/html", "<html></html>",
                          "The homeserver finished the sign-in at https://hs.example.org/_synapse/"
                          "client/sso without returning to the app; the SSO client redirect "
                          "allowlist must contain the exact Messenger callback"},
        CompletionFailure{"JsonErrorWithSuccess", 200, "application/json",
                          R"({"error":"no callback configured"})",
                          "The Matrix sign-in callback at https://hs.example.org/_synapse/client/"
                          "sso failed with 200 OK: no callback configured"}),
    [](const auto& info) { return std::string(info.param.name); });

// The function receives just the status and the address, so nothing from the answer's body can get
// into the text.
TEST(CompletionRejected, NamesTheStatusWithItsReasonPhraseAndNoDetail) {
  auto completion = *base::url::Url::parse("https://login.example.org/native-login/t1/complete");
  EXPECT_EQ(completion_rejected_text(400, completion),
            "Login completion was rejected with 400 Bad Request by "
            "https://login.example.org/native-login/t1/complete");
  // 599 has no standard reason phrase, so the number stands alone, with no gap or placeholder
  // before "by".
  EXPECT_EQ(completion_rejected_text(599, completion),
            "Login completion was rejected with 599 by "
            "https://login.example.org/native-login/t1/complete");
}

}  // namespace
}  // namespace matrix_core::accounts
