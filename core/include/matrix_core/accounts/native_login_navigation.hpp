// Where the native sign-in window may go while a sign-in transaction is installed: the
// transaction's own pages, the pages of the upstream issuer it federates to, and the sign-in
// pages of the outside providers (DingTalk, WeCom, Feishu, WeChat and Google, the last two only
// behind an upstream issuer), each with the query it must carry; and the provider's announced
// return address once a provider page was allowed. Everything else is refused.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/url/url.hpp"

namespace matrix_core::accounts {

struct NativeLoginTransaction;

// What the window's allowed pages told so far; shared by the transaction's copies.
struct NativeLoginNavigationState {
  std::mutex mu;
  // The `redirect_uri` the last allowed provider page named (https, no credentials or fragment).
  std::optional<base::url::Url> provider_redirect;
  // Set once the Feishu authorization page was allowed; never cleared.
  std::atomic<bool> feishu_authorize_seen{false};
};

inline constexpr std::string_view kDingtalkLoginHost = "login.dingtalk.com";
inline constexpr std::string_view kWechatOpenHost = "open.weixin.qq.com";
inline constexpr std::string_view kWecomLoginHost = "login.work.weixin.qq.com";
inline constexpr std::string_view kGoogleAccountsHost = "accounts.google.com";
inline constexpr std::string_view kFeishuAccountsHost = "accounts.feishu.cn";
inline constexpr std::string_view kFeishuOpenHost = "open.feishu.cn";
inline constexpr std::string_view kFeishuLoginHost = "login.feishu.cn";
inline constexpr std::string_view kFeishuPassportHost = "passport.feishu.cn";

// True when the sign-in window may load `url`; may record the provider's return address.
bool allows_navigation(const NativeLoginTransaction& transaction, const base::url::Url& url);

}  // namespace matrix_core::accounts
