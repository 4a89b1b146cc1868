#include "testkit/platform_service.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/json/value.hpp"

namespace testkit {
namespace {

using base::json::Value;

class PlatformServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = PlatformService::start().value();
    // The id holds a "/" on purpose: RequestsAreCheckedStrictly asks for it once as the single
    // segment "a%2Fb" and once as two segments.
    service_->add_workspace(Value::object({{"id", "a/b"}, {"name", "Odd"}}), {"@alice:localhost"});
    auto answer = service_->exchange(
        "@alice:localhost", R"({"force_refresh":false,"platform":"wexel"})", "application/json");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with an
    // empty token_.
    ASSERT_EQ(answer.status, 200) << answer.body;
    token_ = *base::json::parse(answer.body)->find("access_token")->as_string();
  }
  // Leaving out `token` sends the one from SetUp, even after it has expired; a test with a newer
  // token must pass it.
  httplib::Result get(const std::string& target, std::optional<std::string> token = std::nullopt) {
    httplib::Client client("127.0.0.1", service_->server().port());
    return client.Get(target, {{"Authorization", "Bearer " + token.value_or(token_)}});
  }
  std::unique_ptr<PlatformService> service_;
  std::string token_;
};

TEST_F(PlatformServiceTest, TheExchangeTakesExactlyItsTwoMembers) {
  struct Case {
    const char* body;
    const char* type;
    int status;
  };
  // The first row is accepted; the others each break one rule: the content type, a missing member,
  // a string where a boolean belongs, an extra member, an unknown platform, and a body that is no
  // object.
  for (Case c :
       {Case{R"({"force_refresh":true,"platform":"tovra"})", "application/json", 200},
        Case{R"({"force_refresh":true,"platform":"tovra"})", "text/plain", 400},
        Case{R"({"platform":"tovra"})", "application/json", 400},
        Case{R"({"force_refresh":"yes","platform":"tovra"})", "application/json", 400},
        Case{R"({"force_refresh":false,"platform":"tovra","extra":1})", "application/json", 400},
        Case{R"({"force_refresh":false,"platform":"other"})", "application/json", 400},
        Case{R"([])", "application/json", 400}}) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(service_->exchange("@alice:localhost", c.body, c.type).status, c.status);
  }
}

TEST_F(PlatformServiceTest, RequestsAreCheckedStrictly) {
  struct Case {
    std::string target;
    std::optional<std::string> token;
    int status;
  };
  // The refused queries cover an unknown parameter, a repeated one, page 0 where pages start at 1,
  // role together with minRole, and a page size of 3000 for bots.
  std::vector<Case> cases = {
      {"/api/v1/profile", std::nullopt, 200},
      {"/api/v1/profile", "pt_unknown", 401},
      {"/api/v1/profile?x=1", std::nullopt, 400},
      {"/api/v1/workspaces?page=1&pageSize=10", std::nullopt, 200},
      {"/api/v1/workspaces?page=1&page=2&pageSize=10", std::nullopt, 400},
      {"/api/v1/workspaces?page=0&pageSize=10", std::nullopt, 400},
      {"/api/v1/workspaces?page=1&pageSize=10&role=admin&minRole=editor", std::nullopt, 400},
      {"/api/v1/workspaces?page=1&pageSize=10&sort=name", std::nullopt, 400},
      {"/api/v1/bots?page=1&pageSize=3000&usedOnly=false&scope=ALL", std::nullopt, 400},
      {"/api/v1/workspaces/a%2Fb", std::nullopt, 200},  // one segment holding "/"
      {"/api/v1/workspaces/a/b", std::nullopt, 404},
      {"/api/v1/workspaces/missing", std::nullopt, 404},
      {"/api/v2/profile", std::nullopt, 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto res = get(c.target, c.token);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
  }
  // The token is valid and the path exists for GET, so 405 can come only from the method.
  httplib::Client client("127.0.0.1", service_->server().port());
  auto posted = client.Post("/api/v1/profile", {{"Authorization", "Bearer " + token_}}, "{}",
                            "application/json");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 405);
}

TEST_F(PlatformServiceTest, ExpiredTokensAreRejectedAndNewOnesWork) {
  service_->expire_tokens();
  auto rejected = get("/api/v1/profile");
  ASSERT_TRUE(rejected);
  EXPECT_EQ(rejected->status, 401);
  auto answer = service_->exchange(
      "@alice:localhost", R"({"force_refresh":true,"platform":"wexel"})", "application/json");
  auto fresh = *base::json::parse(answer.body)->find("access_token")->as_string();
  auto accepted = get("/api/v1/profile", fresh);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status, 200);
  EXPECT_EQ(accepted->body, R"({"code":0,"data":{"id":"@alice:localhost"}})");
}

}  // namespace
}  // namespace testkit

namespace testkit {
namespace {

TEST(PlatformAvatars, TheSourceNamesThePublicPictureAndANewPictureANewUrl) {
  auto service = PlatformService::start().value();
  auto none = base::json::parse(service->avatar_source("@alice:localhost").second);
  ASSERT_TRUE(none);
  // Without a picture the key is left out altogether, while the time of the lookup is still given.
  EXPECT_EQ(none->find("avatar_url"), nullptr);
  EXPECT_NE(none->find("fetched_at"), nullptr);

  service->set_avatar("@alice:localhost", "picture-1", "image/jpeg");
  auto [status, body] = service->avatar_source("@alice:localhost");
  EXPECT_EQ(status, 200);
  auto first = base::json::parse(body);
  ASSERT_TRUE(first && first->find("avatar_url"));
  std::string url = first->find("avatar_url")->as_string()->str();
  // The check also guards the download below, which cuts the base URL off by its length to get the
  // path.
  ASSERT_TRUE(url.starts_with(service->server().base_url() + "/avatars/")) << url;
  EXPECT_EQ(first->find("source_id")->as_string()->str(), "@alice:localhost");

  httplib::Client client("127.0.0.1", service->server().port());
  auto picture = client.Get(url.substr(service->server().base_url().size()));  // no token needed
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->status, 200);
  EXPECT_EQ(picture->body, "picture-1");
  EXPECT_EQ(picture->get_header_value("Content-Type"), "image/jpeg");
  EXPECT_EQ(client.Get("/avatars/unknown")->status, 404);
  // One download succeeded and one answered 404, so a count of 1 shows that misses are not
  // counted.
  EXPECT_EQ(service->avatar_downloads(), 1u);

  // The URL has to change with the picture, or a client that caches by URL would go on showing the
  // old one.
  service->set_avatar("@alice:localhost", "picture-2");
  auto second = base::json::parse(service->avatar_source("@alice:localhost").second);
  EXPECT_NE(second->find("avatar_url")->as_string()->str(), url);
  service->set_avatar_url("@alice:localhost", "https://cdn.example/a.png");
  auto named = base::json::parse(service->avatar_source("@alice:localhost").second);
  EXPECT_EQ(named->find("avatar_url")->as_string()->str(), "https://cdn.example/a.png");
}

}  // namespace
}  // namespace testkit
