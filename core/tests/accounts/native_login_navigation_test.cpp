// The sign-in window's allow-list while a transaction is installed: its own pages, the upstream
// issuer's, and each outside provider's sign-in page with the query it must carry.
#include "matrix_core/accounts/native_login_navigation.hpp"

#include <gtest/gtest.h>

#include "matrix_core/accounts/native_login_client.hpp"

namespace matrix_core::accounts {
namespace {

// The id stands both in transaction_id and in the path of page_url, and the test table builds its
// own-page addresses from it, so the three always agree.
constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Without an issuer the transaction stands for a plain sign-in; with one, the issuer's pages come
// into play as well.
NativeLoginTransaction transaction(std::optional<std::string> issuer = std::nullopt) {
  NativeLoginTransaction t;
  t.transaction_id = kId;
  t.page_url = std::string("https://login.example/sso/native-login/") + kId + "/bootstrap?ticket=x";
  t.upstream_issuer = std::move(issuer);
  return t;
}

// The transaction is taken as const, yet a call can change what later calls answer, because an
// allowed provider page leaves its return address behind. An address that does not parse fails the
// test by itself, so a typing error cannot pass for a refusal.
bool allows(const NativeLoginTransaction& t, const std::string& url) {
  auto parsed = base::url::Url::parse(url);
  EXPECT_TRUE(parsed) << url;
  return parsed && allows_navigation(t, *parsed);
}

TEST(NativeLoginNavigation, EachRuleAllowsItsPagesOnly) {
  auto plain = transaction();
  auto federated = transaction("https://idp.example/idp/");
  const std::string own = std::string("https://login.example/sso/native-login/") + kId + "/";
  struct Case {
    std::string url;
    bool plain, federated;
  };
  const std::string uuid = "123e4567-e89b-12d3-a456-426614174000";
  // Near misses sit beside the addresses they resemble: "page" passes but "status" does not, the
  // login-transactions page loses its permission with "?a=1", and a second appid refuses a page
  // that passes with one. The Feishu row expects a refusal because no row before it opens Feishu's
  // authorization page.
  const Case cases[] = {
      {own + "bootstrap?ticket=y", true, true},
      {own + "page#x", true, true},
      {own + "status", false, false},
      {"http://login.example/sso/native-login/" + std::string(kId) + "/page", false, false},
      {"https://idp.example/idp/oauth/authorize/callback?code=1", false, true},
      {"https://idp.example/idp/oauth/login-transactions/ltx_" + uuid, false, true},
      {"https://idp.example/idp/oauth/login-transactions/ltx_" + uuid + "?a=1", false, false},
      {"https://login.example/sso/upstream/tamsione/callback?login_handoff=1", false, true},
      {"https://login.example/sso/upstream/tamsione/callback?login_handoff=2", false, false},
      {"https://accounts.google.com/anything", false, true},
      {"https://open.weixin.qq.com/connect/qrconnect?appid=a&state=s&redirect_uri=https%3A%2F%2Fr.example%2Fcb"
       "&response_type=code&scope=snsapi_login#wechat_redirect",
       false, true},
      {"https://open.weixin.qq.com/connect/qrconnect?appid=a&appid=a&state=s&redirect_uri=x"
       "&response_type=code&scope=snsapi_login#wechat_redirect",
       false, false},
      {"https://login.dingtalk.com/oauth2/auth?client_id=c&redirect_uri=https%3A%2F%2Fr.example%2Fcb&state=s",
       true, true},
      {"https://login.dingtalk.com/oauth2/auth?client_id=c&state=s", false, false},
      {"https://login.work.weixin.qq.com/wwlogin/sso/login?login_type=CorpApp&appid=a&agentid=1"
       "&state=s&redirect_uri=x",
       true, true},
      {"https://login.feishu.cn/accounts/page", false, false},
      {"https://elsewhere.example/", false, false},
  };
  // Both transactions live through the whole table, so what a provider page records stays in force
  // for the rows after it. A new row has to be placed with that in mind.
  for (const auto& c : cases) {
    EXPECT_EQ(allows(plain, c.url), c.plain) << c.url;
    EXPECT_EQ(allows(federated, c.url), c.federated) << c.url;
  }
}

TEST(NativeLoginNavigation, ProviderPagesRecordTheirReturnAddress) {
  auto t = transaction();
  // The baseline: before any provider page has named this address, it is refused.
  EXPECT_FALSE(allows(t, "https://r.example/cb?code=1"));
  ASSERT_TRUE(allows(t, "https://login.dingtalk.com/oauth2/auth?client_id=c&state=s"
                        "&redirect_uri=https%3A%2F%2Fr.example%2Fcb%3Fkeep%3D1"));
  EXPECT_TRUE(allows(t, "https://r.example/cb?code=1"));
  // An empty fragment passes, while the next line shows that one with content does not.
  EXPECT_TRUE(allows(t, "https://r.example/cb#"));
  EXPECT_FALSE(allows(t, "https://r.example/cb#x"));
  EXPECT_FALSE(allows(t, "https://r.example/other"));
  // Two return addresses clear the recorded one.
  ASSERT_TRUE(allows(t, "https://login.dingtalk.com/oauth2/auth?client_id=c&state=s"
                        "&redirect_uri=https%3A%2F%2Fr.example%2Fcb&redirect_uri=https%3A%2F%2Fo.example%2F"));
  // The page naming two addresses was itself allowed, but neither address is taken over, and the
  // earlier one is gone too.
  EXPECT_FALSE(allows(t, "https://r.example/cb?code=1"));

  // Feishu's follow-up pages only after its authorization page.
  EXPECT_FALSE(allows(t, "https://login.feishu.cn/accounts/page"));
  // This visit is what turns the refusal just above into the permission below, for the same
  // address.
  ASSERT_TRUE(allows(t, "https://accounts.feishu.cn/open-apis/authen/v1/authorize?client_id=c"
                        "&tenant_key=t&state=s&redirect_uri=https%3A%2F%2Fr.example%2Ff&response_type=code"));
  EXPECT_TRUE(allows(t, "https://login.feishu.cn/accounts/page"));
  EXPECT_TRUE(allows(t, "https://passport.feishu.cn/accounts/x"));
  // The host alone is not enough: the path has to be one of the accounts pages.
  EXPECT_FALSE(allows(t, "https://passport.feishu.cn/other"));
}

}  // namespace
}  // namespace matrix_core::accounts
