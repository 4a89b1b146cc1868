// The path rule, the suffix rule, URL assembly and the unknown-token test of custom requests.
#include "matrix_core/authed_request/authed_request.hpp"

#include <gtest/gtest.h>

namespace matrix_core {
namespace {

// Fixes the method to GET so that the path is the only thing that can make creation fail.
CoreResult<AuthedCustomRequest> with_segments(std::vector<std::string> segments) {
  return AuthedCustomRequest::create("GET", std::move(segments));
}

// Takes the result out without testing it, so `r` must hold a request. The request is moved
// through `with_path_suffix`, whose own result carries any refusal.
CoreResult<AuthedCustomRequest> suffixed(CoreResult<AuthedCustomRequest> r, std::string suffix) {
  return std::move(*r).with_path_suffix(std::move(suffix));
}

// Trimming serves the test only: a segment that is blank, `.` or `..` once trimmed is refused, but
// an accepted one is sent with its spaces.
TEST(AuthedCustomRequestPath, SegmentRuleIsTestedOnTheTrimmedText) {
  struct Case {
    std::vector<std::string> segments;
    bool accepted;
  };
  // Trimming covers Unicode spaces too: the no-break space and em space around `..` don't hide it.
  // A slash inside a segment is accepted because it is later encoded and can't split the path,
  // while a backslash or `://` is refused. Three dots are an ordinary name. One bad segment
  // refuses the whole path, wherever it stands.
  const Case cases[] = {
      {{}, true},
      {{"api", "items", "42"}, true},
      {{"..."}, true},
      {{" a"}, true},
      {{"x/y"}, true},
      {{""}, false},
      {{"   "}, false},
      {{"\u3000\t"}, false},
      {{"."}, false},
      {{".."}, false},
      {{" . "}, false},
      {{"\u00a0..\u2003"}, false},
      {{"http://x"}, false},
      {{"a://"}, false},
      {{"a\\b"}, false},
      {{"good", "", "good"}, false},
      {{"good", "also", ".."}, false},
  };
  for (const auto& c : cases) {
    auto r = with_segments(c.segments);
    EXPECT_EQ(r.has_value(), c.accepted) << ::testing::PrintToString(c.segments);
    if (!r) {
      EXPECT_EQ(r.error().kind(), CoreError::Kind::InvalidArgument);
      EXPECT_EQ(r.error().text(), "invalid custom request path");
    }
  }
  // Accepted segments stay untrimmed.
  EXPECT_EQ(custom_request_target(*with_segments({" a"})), "/%20a");
  EXPECT_EQ(custom_request_target(*with_segments({"..."})), "/...");
}

// The suffix is joined to the last segment without a slash, and its colon stays as it is, unlike a
// colon inside a segment, which becomes `%3A`.
TEST(AuthedCustomRequestPath, OnlyTheThreeActionsAreSuffixes) {
  for (const char* ok : {":pause", ":resume", ":cancel"}) {
    auto r = suffixed(with_segments({"s"}), ok);
    ASSERT_TRUE(r) << ok;
    EXPECT_EQ(custom_request_target(*r), std::string("/s") + ok);
  }
  // The match is exact: case, the leading colon and a trailing space all count. An empty suffix is
  // refused as well and isn't taken to mean no suffix.
  for (const char* bad : {":Pause", "pause", ":pause ", ":stop", "", "/x"}) {
    auto r = suffixed(with_segments({"s"}), bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind(), CoreError::Kind::InvalidArgument);
    EXPECT_EQ(r.error().text(), "invalid custom request action");
  }
  // A later suffix replaces the earlier one.
  auto twice = suffixed(suffixed(with_segments({"s"}), ":pause"), ":cancel");
  EXPECT_EQ(custom_request_target(*twice), "/s:cancel");
}

// Assembly does no checking of its own: a base of just `h` is used as given.
TEST(AuthedCustomRequestUrl, Assembly) {
  struct Case {
    std::string base;
    std::vector<std::string> segments;
    std::optional<std::string> suffix;
    QueryPairs query;
    std::string url;
  };
  const Case cases[] = {
      {"https://hs.example/",
       {"a b", "x/y", "\xc3\xbc"},
       ":pause",
       {{"q", "a&b"}, {"n", "1 2"}},
       "https://hs.example/a%20b/x%2Fy/%C3%BC:pause?q=a%26b&n=1%202"},
      {"https://hs.example",
       {"api", "items", "42"},
       std::nullopt,
       {},
       "https://hs.example/api/items/42"},
      {"https://hs.example///", {}, std::nullopt, {}, "https://hs.example/"},
      {"https://hs.example/base", {}, ":resume", {}, "https://hs.example/base/:resume"},
      {"h", {"s"}, std::nullopt, {{"", "v"}, {"k", ""}, {"k", "2"}}, "h/s?=v&k=&k=2"},
      {"h", {"~-._:=+?#%"}, std::nullopt, {{"a=b", "c?d"}}, "h/~-._%3A%3D%2B%3F%23%25?a%3Db=c%3Fd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_custom_url(c.base, c.segments, c.suffix, c.query), c.url);
  }
}

// Without a body the request holds no body at all, which is distinct from an empty string, and has
// no content type. The size limit passes through unchanged and redirects are not followed.
TEST(AuthedCustomRequestUrl, HttpRequestCarriesTokenTypeAndBody) {
  auto plain = *AuthedCustomRequest::create("DELETE", {"a"}, {{"k", "v"}});
  auto r = into_http_request_builder(plain, "http://127.0.0.1:1/", "tok", 100);
  EXPECT_EQ(r.method, "DELETE");
  EXPECT_EQ(r.url, "http://127.0.0.1:1/a?k=v");
  EXPECT_EQ(r.headers.get("Authorization"), "Bearer tok");
  EXPECT_FALSE(r.headers.get("Content-Type"));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(r.body));
  EXPECT_EQ(r.max_body_size, 100u);
  EXPECT_FALSE(r.follow_redirects);

  // Moves `plain` away, so it can't be used below. The body's keys come out sorted: `b` is given
  // first, but `a` is written first.
  auto json = std::move(plain).with_json_body(base::json::Value::object({{"b", 1}, {"a", "x"}}));
  auto j = into_http_request_builder(json, "http://h", "tok", 100);
  EXPECT_EQ(j.headers.get("Content-Type"), "application/json");
  ASSERT_TRUE(std::holds_alternative<std::string>(j.body));
  EXPECT_EQ(std::get<std::string>(j.body), R"({"a":"x","b":1})");
}

// Three things must hold together: status 401, a body that is a JSON object, and a top-level
// `errcode` string equal to the code, case included. Bodies of another shape, or that don't parse,
// count as a plain no and not as an error.
TEST(AuthedCustomRequestAnswer, UnknownTokenNeedsStatusAndErrcode) {
  struct Case {
    std::uint16_t status;
    std::string body;
    bool unknown;
  };
  // The 403 row has the right code with the wrong status. The `error` row has the right text under
  // the wrong key, so a search for the text in the body would fail here.
  const Case cases[] = {
      {401, R"({"errcode":"M_UNKNOWN_TOKEN","error":"x"})", true},
      {401, R"( {"errcode":"M_UNKNOWN_TOKEN"} )", true},
      {403, R"({"errcode":"M_UNKNOWN_TOKEN"})", false},
      {401, R"({"errcode":"M_FORBIDDEN"})", false},
      {401, "", false},
      {401, "not json", false},
      {401, R"(["M_UNKNOWN_TOKEN"])", false},
      {401, R"("M_UNKNOWN_TOKEN")", false},
      {401, R"({"error":"M_UNKNOWN_TOKEN"})", false},
      {401, R"({"errcode":1})", false},
      {401, R"({"errcode":"m_unknown_token"})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_unknown_token_response(AuthedResponse{c.status, c.body}), c.unknown)
        << c.status << " " << c.body;
  }
}

// The base address and token come from the context the library hands over, but the URL must follow
// the same joining and encoding rules as the direct road.
TEST(AuthedCustomRequestLibraryRoad, BuildsTheRequestFromTheLibrarysUrlAndToken) {
  auto request = *AuthedCustomRequest::create("PUT", {"svc", "a b"}, {{"q", "1"}});
  auto built =
      request.try_into_http_request({.base_url = "https://hs.example/", .access_token = "tok"});
  ASSERT_TRUE(built);
  EXPECT_EQ(built->method, "PUT");
  EXPECT_EQ(built->url, "https://hs.example/svc/a%20b?q=1");
  EXPECT_EQ(built->headers.get("Authorization"), "Bearer tok");
  EXPECT_FALSE(built->headers.get("Content-Type"));
  // Unlike the direct road, an empty body goes out as an empty body.
  ASSERT_TRUE(std::holds_alternative<std::string>(built->body));
  EXPECT_EQ(std::get<std::string>(built->body), "");

  auto json = std::move(request).with_json_body(base::json::Value::object({{"a", 1}}));
  auto with_body = json.try_into_http_request({.base_url = "h", .access_token = "tok"});
  ASSERT_TRUE(with_body);
  EXPECT_EQ(with_body->headers.get("Content-Type"), "application/json");
  EXPECT_EQ(std::get<std::string>(with_body->body), R"({"a":1})");

  // The raw wrapper takes over the finished request, and path and query must survive the wrapping.
  AuthedCustomRawRequest raw{std::move(json)};
  auto raw_built = raw.try_into_http_request({.base_url = "h", .access_token = "tok"});
  ASSERT_TRUE(raw_built);
  EXPECT_EQ(raw_built->url, "h/svc/a%20b?q=1");
}

// A missing token is reported as not logged in, before any header is built from it; a token that
// can't be a header value is invalid input.
TEST(AuthedCustomRequestLibraryRoad, RefusesAMissingTokenAndInvalidHeaderValues) {
  struct Case {
    std::optional<std::string> token;
    bool ok;
    mxc::ErrorKind kind;
  };
  // Control bytes below 0x20 and 0x7f are refused, with tab as the one exception, and bytes from
  // 0x80 up pass. The kind in the accepted rows is never compared. In these literals a hex escape
  // runs on over following hex digits, so the letter after it must not be one of a to f.
  const Case cases[] = {
      {std::nullopt, false, mxc::ErrorKind::NotLoggedIn},
      {std::string("t\x01k"), false, mxc::ErrorKind::InvalidInput},
      {std::string("t\x08k"), false, mxc::ErrorKind::InvalidInput},
      {std::string("t\nk"), false, mxc::ErrorKind::InvalidInput},
      {std::string("t\x1fk"), false, mxc::ErrorKind::InvalidInput},
      {std::string("t\x7fk"), false, mxc::ErrorKind::InvalidInput},
      {std::string("t\tk"), true, mxc::ErrorKind::Http},
      {std::string("t\xc3\xbck"), true, mxc::ErrorKind::Http},
  };
  // One request serves all rows, so building from it must leave it unchanged.
  auto request = *AuthedCustomRequest::create("GET", {"a"});
  for (const auto& c : cases) {
    mxc::api::OutgoingContext context{.base_url = "h", .access_token = std::nullopt};
    if (c.token) context.access_token = *c.token;
    auto built = request.try_into_http_request(context);
    EXPECT_EQ(built.has_value(), c.ok) << (c.token ? *c.token : "(none)");
    if (!built) {
      EXPECT_EQ(built.error().kind, c.kind);
    }
  }
}

// A content type with bytes outside visible ASCII is treated as absent, and the answer is still
// delivered with its body. Tab is let through. The rule is stricter than the one for tokens, where
// such bytes are accepted.
TEST(AuthedCustomRequestLibraryRoad, AnswersCarryTheBodyAndAVisibleContentType) {
  struct Case {
    std::optional<std::string> header;
    std::optional<std::string> content_type;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {std::string("text/plain; charset=utf-8"), std::string("text/plain; charset=utf-8")},
      {std::string("a\tb"), std::string("a\tb")},
      {std::string("caf\xc3\xa9"), std::nullopt},
  };
  for (const auto& c : cases) {
    base::http::Response response;
    response.status = 201;
    response.body = "bytes";
    if (c.header) response.headers.set("Content-Type", *c.header);
    auto answer = AuthedCustomRequest::answer_from(response);
    EXPECT_EQ(answer.body, "bytes");
    EXPECT_EQ(answer.content_type, c.content_type);
    // The raw form also reports the status, with the same body and content type rule.
    auto raw = AuthedCustomRawRequest::answer_from(response);
    EXPECT_EQ(raw.status, 201);
    EXPECT_EQ(raw.body, "bytes");
    EXPECT_EQ(raw.content_type, c.content_type);
  }
}

}  // namespace
}  // namespace matrix_core
