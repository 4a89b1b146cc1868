// The error of the Matrix client library: a kind that callers branch on, the HTTP status,
// `errcode` and body when a server answered, and a chain of causes, each with its own display
// text, so that the core can tell a refused refresh from a network failure and show why.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"

namespace mxc {

enum class ErrorKind {
  // The server answered with an error status (status, errcode, body set).
  Http,
  // The request never got an answer: see `transport`.
  Transport,
  // The automatic refresh of the access token failed; the cause says why.
  RefreshFailed,
  // A refresh was needed but the session has no refresh token.
  NoRefreshToken,
  // The OAuth 2.0 authorisation server refused the refresh grant.
  InvalidGrant,
  // The OAuth 2.0 authorisation server answered with another error: `errcode` holds its error
  // code ("access_denied", "invalid_client", ...), `server_message` its description.
  OAuth,
  // An OAuth 2.0 callback whose `state` belongs to no sign-in in progress.
  StateMismatch,
  // The server asked for user-interactive authentication (a 401 with flows); see `uia`.
  UiaRequired,
  // The answer could not be read as the endpoint defines it.
  Deserialization,
  // The local store failed.
  Store,
  // A store file is damaged (not a database, or a malformed one); it cannot be used as it is.
  StoreCorrupt,
  // The disk is full: the store could not write, and nothing of the write was kept.
  StoreFull,
  // The session's device has lost its end-to-end encryption state (its Olm account) while the
  // device's keys were already published: the device cannot go on with new keys under the same
  // id, and must sign in again as a new device.
  CryptoStateLost,
  // The caller gave something the library refuses (a bad identifier, a missing session).
  InvalidInput,
  NotLoggedIn,
  // The server's /.well-known or /versions could not be used.
  Discovery,
  // End-to-end encryption failed (a key, session or signature), or a decryption check did.
  Crypto,
};

enum class TransportKind { Timeout, Connect, Tls, Other, BodyTooLarge, Cancelled };

// The challenge of user-interactive authentication: what the server wants next.
struct UiaInfo {
  std::vector<std::vector<std::string>> flows;  // each flow: the stages in order
  std::vector<std::string> completed;
  std::optional<std::string> session;
  base::json::Value params;  // stage parameters, raw
  std::optional<std::string> errcode;
  std::optional<std::string> error;
};

struct Error {
  // Made, copied, moved and destroyed in error.cpp: the implicit members (every string, the
  // challenge and the cause) would be generated again in each of the hundreds of files that
  // pass an error on.
  Error();
  Error(const Error&);
  Error(Error&&) noexcept;
  Error& operator=(const Error&);
  Error& operator=(Error&&) noexcept;
  ~Error();

  ErrorKind kind = ErrorKind::Http;
  // The display text of this level, "what failed" or "what failed: why".
  std::string message;
  int status = 0;
  std::string errcode;
  // The server's own `error` text.
  std::string server_message;
  std::string body;
  std::optional<TransportKind> transport;
  std::optional<UiaInfo> uia;
  // M_UNKNOWN_TOKEN's soft_logout flag.
  bool soft_logout = false;
  std::optional<std::chrono::milliseconds> retry_after;
  std::shared_ptr<const Error> cause;

  static Error make(ErrorKind kind, std::string message);
  // Wraps `cause` under a new level with its own text.
  static Error wrap(ErrorKind kind, std::string message, Error cause);
  // A status answer: reads errcode, error, soft_logout, retry_after_ms and a UIA challenge.
  static Error from_http_status(std::string what, int status, std::string body);

  // Display texts of this level and each cause, outermost first.
  std::vector<std::string> chain() const;
  // Every level's text joined with ": ".
  std::string full_message() const;

  // The homeserver no longer accepts the session: the refresh was answered 401/403 with
  // M_FORBIDDEN or M_UNKNOWN_TOKEN, or the authorisation server said invalid_grant.
  bool is_refresh_refused() const;
  bool is_invalid_session() const { return is_refresh_refused(); }
  // Anywhere in the chain.
  bool has_transport(TransportKind k) const;
  bool is_timeout() const { return has_transport(TransportKind::Timeout); }
  bool is_connect_failure() const { return has_transport(TransportKind::Connect); }
  // A status answer with this errcode at this level.
  bool is(std::string_view code) const { return errcode == code; }
  const Error* find(ErrorKind k) const;
};

}  // namespace mxc
