// The client of the native sign-in service: following the homeserver's authorisation redirects
// with the native-application headers until the service answers with a sign-in transaction,
// polling the transaction's status, and cancelling it. Every address the service hands out is
// checked (https, same origin, the expected paths) before it is used.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "base/http/client.hpp"
#include "base/json/value.hpp"
#include "base/runtime/clock.hpp"
#include "base/runtime/task.hpp"
#include "base/url/url.hpp"
#include "matrix_core/accounts/native_login_navigation.hpp"

namespace matrix_core::accounts {

// One HTTP client per native sign-in: a cookie store, no redirects followed by itself, 15 seconds
// per request. `ca_file` replaces the system's roots (test servers).
class NativeLoginClient {
 public:
  static std::expected<std::shared_ptr<NativeLoginClient>, std::string> create(
      asio::any_io_executor executor, std::optional<std::filesystem::path> ca_file = std::nullopt);
  base::http::Client& http() { return http_; }

  NativeLoginClient(asio::any_io_executor executor, base::http::ClientOptions options)
      : http_(std::move(executor), std::move(options)) {}

 private:
  base::http::Client http_;
};

struct NativeLoginTransaction {
  std::string transaction_id;
  std::string method;
  // The addresses as validated, serialised.
  std::string page_url;
  std::string status_url;
  std::string cancel_url;
  std::string complete_url;
  std::string logout_url;
  std::uint64_t expires_in = 0;
  std::string owner;
  std::optional<std::string> upstream_issuer;
  std::uint64_t version = 0;
  // The trusted origin given to the discovery, or the start address's.
  std::optional<base::url::Origin> start_origin;
  // The device-authentication variant keeps the homeserver's fallback callback here.
  std::shared_ptr<std::mutex> callback_mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::optional<std::string>> callback =
      std::make_shared<std::optional<std::string>>();
  // What the sign-in window's allowed pages recorded (see allows_navigation).
  std::shared_ptr<NativeLoginNavigationState> navigation =
      std::make_shared<NativeLoginNavigationState>();
};

// Checks a parsed transaction against the address that answered the discovery; the error text.
std::expected<void, std::string> validate(const NativeLoginTransaction& transaction,
                                          const base::url::Url& answered_by);

// https, a host, no user name or password; else "Login requires a secure HTTPS endpoint".
std::expected<void, std::string> ensure_https(const base::url::Url& url);
// The ASCII origin followed by the path, without query or fragment.
std::string hop(const base::url::Url& url);
// The reason a JSON error body gives: "errcode: error", or the one of them that is non-empty
// text; none for a body that is not an object or has neither. The texts are taken as they
// stand: the answer's size is bounded by the client, and what shows them escapes them.
std::optional<std::string> error_detail(const base::json::Value& body);
// The same for a body as received; none when it is not JSON.
std::optional<std::string> body_error_detail(std::string_view body);
// Whether an answer's Content-Type says JSON: tab and visible ASCII only, at least 16 bytes,
// beginning with "application/json".
bool is_json_content_type(const base::http::Headers& headers);
// A status with its reason phrase ("400 Bad Request"); the number alone for one without.
std::string status_with_reason(int status);
// The failure of a sign-in completion the service answered with `status` instead of a redirect.
std::string completion_rejected_text(int status, const base::url::Url& completion);
// The failure of a completion chain that ended at `at` with `answer` (not a redirect, not the
// app's callback).
std::string callback_failure_text(const base::url::Url& at, const base::http::Response& answer);
// The normalised organisation origin, or none.
std::optional<std::string> organization_identifier(std::string_view text);

struct Remember {
  std::string organization;
};
struct Forget {};
struct Keep {};
using RememberedOrganizationUpdate = std::variant<Keep, Remember, Forget>;

// What a status answer says of the organisation to keep: the normalised identifier to remember,
// forget it (JSON null), or nothing to change.
RememberedOrganizationUpdate remembered_organization(const base::json::Value& status);

enum class LoginCompletion { Complete, NotYet, Unknown };
// How far a status answer's "status" says the sign-in is.
LoginCompletion completes(const base::json::Value& status);

// The request with the header that asks the sign-in service for its machine-readable answer.
base::http::Request native_login_request(base::http::Request request);
// The organisation to send with a request to `url`: only on a hop that leaves `origin`, the
// origin where the sign-in started.
std::optional<std::string> discovery_organization(const std::optional<std::string>& organization,
                                                  const base::url::Url& url,
                                                  const base::url::Origin& origin);

struct NativeLoginStatus {
  bool ready = false;
  RememberedOrganizationUpdate organization;
};
enum class NativeLoginStatusError { Unavailable, PageNotReady, Rejected, Onboarding };

// A transaction, none (the service offers no native sign-in here), or an error text.
using NativeLoginBegin = std::expected<std::optional<NativeLoginTransaction>, std::string>;

base::Task<NativeLoginBegin> begin_native_login(std::shared_ptr<NativeLoginClient> client,
                                                std::string start_url, std::string language,
                                                std::optional<std::string> organization,
                                                std::optional<base::url::Origin> trusted_origin);

// `started` is when the transaction's page was first shown, on `clock`.
base::Task<std::expected<NativeLoginStatus, NativeLoginStatusError>> fetch_login_status(
    std::shared_ptr<NativeLoginClient> client, NativeLoginTransaction transaction,
    base::Clock::MonotonicTime started, base::Clock* clock);

// The cancel request; its outcome is not looked at.
base::Task<void> send_authorized_request(std::shared_ptr<NativeLoginClient> client,
                                         NativeLoginTransaction transaction);

}  // namespace matrix_core::accounts
