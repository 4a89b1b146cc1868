/*
 * Checks how a nested client error is flattened into texts and how it is classified for syncing,
 * for the end of a session and for logout. Errors are built by hand or from an HTTP status and
 * body, then run through tables of cases, so a new rule is added as a row. The same error can be
 * judged differently by each function: a refused refresh is a plain sync error and also an invalid
 * session.
 */
#include "matrix_core/client/core/matrix_core.hpp"

#include <gtest/gtest.h>

#include "base/fs/fs.hpp"
#include "base/json/value.hpp"
#include "client/testing/core_fixture.hpp"
#include "matrix_core/account/account_registry.hpp"
#include "matrix_core/account/atomic_json.hpp"
#include "matrix_core/client/core/error_chain.hpp"

namespace matrix_core {
namespace {

using testing::CoreFixture;
using testing::eventually;

constexpr const char* kActive = "11111111-1111-4111-8111-111111111111";
constexpr const char* kOrphan = "22222222-2222-4222-8222-222222222222";

// Builds the chain from the innermost error outwards, so that "level 1" ends up outermost: for n =
// 3 it makes level 3, then wraps it in level 2 and level 1. n must be at least 1, since n - 1 is
// unsigned and would wrap around at zero.
mxc::Error chain_of(std::size_t n) {
  mxc::Error e = mxc::Error::make(mxc::ErrorKind::Http, "level " + std::to_string(n));
  for (std::size_t i = n - 1; i >= 1; --i) {
    e = mxc::Error::wrap(mxc::ErrorKind::Http, "level " + std::to_string(i), e);
  }
  return e;
}

TEST(ErrorChainTest, SixteenTextsAtMostThenTheTruncationMark) {
  struct Case {
    std::size_t levels;
    std::size_t texts;
    bool truncated;
  };
  // The mark is added as soon as sixteen texts are taken, even when the chain ends there: 16
  // levels give 16 texts and the mark, 17 in all, and so do 40 levels.
  for (auto c : {Case{1, 1, false}, Case{15, 15, false}, Case{16, 17, true}, Case{40, 17, true}}) {
    auto texts = error_chain(chain_of(c.levels));
    ASSERT_EQ(texts.size(), c.texts) << c.levels;
    EXPECT_EQ(texts.front(), "level 1");
    EXPECT_EQ(texts.back() == "error chain truncated", c.truncated) << c.levels;
  }
  // Each text is quoted and its inner quotes are escaped, so the field stays one readable list.
  EXPECT_EQ(error_chain_field(mxc::Error::wrap(mxc::ErrorKind::Http, "a \"b\"",
                                               mxc::Error::make(mxc::ErrorKind::Http, "c"))),
            R"(["a \"b\"", "c"])");
}

TEST(ErrorChainTest, SyncStatusAndInvalidSessionByKindAndText) {
  auto http = [](int status, std::string errcode) {
    return mxc::Error::from_http_status("GET /sync", status,
                                        R"({"errcode":")" + errcode + R"(","error":"x"})");
  };
  mxc::Error timeout = mxc::Error::make(mxc::ErrorKind::Transport, "GET /sync: timed out");
  timeout.transport = mxc::TransportKind::Timeout;
  // The lambda runs at once because the transport kind has to be set on the cause before it is
  // wrapped.
  mxc::Error connect = mxc::Error::wrap(mxc::ErrorKind::Transport, "GET /sync", [] {
    auto e = mxc::Error::make(mxc::ErrorKind::Transport, "could not reach the server");
    e.transport = mxc::TransportKind::Connect;
    return e;
  }());
  // The refresh errors differ only in the status and code of their cause: 401 and 403 mean that
  // the server refused the token, while 502 says nothing about the token, so the session is kept.
  auto refused = mxc::Error::wrap(mxc::ErrorKind::RefreshFailed, "refreshing failed",
                                  http(401, "M_UNKNOWN_TOKEN"));
  auto refused_403 = mxc::Error::wrap(mxc::ErrorKind::RefreshFailed, "refreshing failed",
                                      http(403, "M_FORBIDDEN"));
  auto refresh_down =
      mxc::Error::wrap(mxc::ErrorKind::RefreshFailed, "refreshing failed", http(502, "M_UNKNOWN"));
  auto no_refresh =
      mxc::Error::make(mxc::ErrorKind::NoRefreshToken, "the session has no refresh token");
  struct Case {
    const char* name;
    mxc::Error error;
    SyncStatus status;
    bool invalid;
  };
  // The "text" and "dns" rows set no transport kind, so their message has to decide, whatever its
  // case. A 401 on the sync request itself does not end the session; a refused refresh does.
  std::vector<Case> cases = {
      {"time-out", timeout, SyncStatus::Offline, false},
      {"connect", connect, SyncStatus::Offline, false},
      {"text", mxc::Error::make(mxc::ErrorKind::Transport, "Connection REFUSED by peer"),
       SyncStatus::Offline, false},
      {"dns", mxc::Error::make(mxc::ErrorKind::Transport, "DNS lookup failed"), SyncStatus::Offline,
       false},
      {"500", http(500, "M_UNKNOWN"), SyncStatus::Error, false},
      {"401 on sync", http(401, "M_UNKNOWN_TOKEN"), SyncStatus::Error, false},
      {"refresh refused", refused, SyncStatus::Error, true},
      {"refresh forbidden", refused_403, SyncStatus::Error, true},
      {"refresh endpoint down", refresh_down, SyncStatus::Error, false},
      {"no refresh token", no_refresh, SyncStatus::Error, true},
      {"invalid grant", mxc::Error::make(mxc::ErrorKind::InvalidGrant, "invalid_grant"),
       SyncStatus::Error, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sync_status_for_error(c.error), c.status) << c.name;
    EXPECT_EQ(is_invalid_session(c.error), c.invalid) << c.name;
  }
}

TEST(ErrorChainTest, LogoutErrorsOfADeadTokenAreIgnorable) {
  struct Case {
    mxc::Error error;
    bool ignorable;
  };
  // The first row matches through its cause and in mixed case. The transport row shows that the
  // text counts whatever the error kind, while a server failure or a lost connection is still
  // reported.
  std::vector<Case> cases = {
      {mxc::Error::wrap(mxc::ErrorKind::Http, "logout failed",
                        mxc::Error::make(mxc::ErrorKind::Http, "Token Is Not Active")),
       true},
      {mxc::Error::from_http_status("POST /logout", 401,
                                    R"({"errcode":"M_UNKNOWN_TOKEN","error":"nope"})"),
       true},
      {mxc::Error::make(mxc::ErrorKind::InvalidGrant, "authorisation server said invalid_grant"),
       true},
      {mxc::Error::make(mxc::ErrorKind::Transport, "unknown_token in a cause"), true},
      {mxc::Error::from_http_status("POST /logout", 500, R"({"errcode":"M_UNKNOWN"})"), false},
      {mxc::Error::make(mxc::ErrorKind::Transport, "connection reset"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_ignorable_logout_error(c.error), c.ignorable) << c.error.full_message();
  }
}

}  // namespace
}  // namespace matrix_core
