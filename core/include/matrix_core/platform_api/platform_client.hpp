// The HTTP client of the work platforms ("wexel" and "tovra"). It exchanges the signed-in
// account's Matrix access token at the homeserver's login service for a short-lived platform
// session (one exchange at a time, cached until shortly before it expires), sends "tovra"
// requests to the organisation's own API origin, and reads the platform API with the platform
// token: as JSON through the caller's envelope, as raw bytes under a byte limit, or for success
// alone. Every answer is read under a size cap. A platform operation runs inside
// `with_platform_access`, which after a rejected token (401) drops the platform's cached state,
// exchanges a new token and runs the operation once more.
//
// The client is a small handle: it must outlive the operations it starts (callers await them).
// Tokens go into "Authorization" headers only; no log record or error text carries one.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/json/codec.hpp"
#include "base/log/log.hpp"
#include "base/runtime/task.hpp"
#include "base/url/url.hpp"
#include "matrix_core/authed_request/authed_request.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/platform_api/platform_urls.hpp"
#include "matrix_core/platform_auth/session_store.hpp"

namespace base::http {
class Client;
}  // namespace base::http

namespace mxc {
class Client;
}  // namespace mxc

namespace matrix_core {
class MatrixCore;
}  // namespace matrix_core

namespace matrix_core::platform_api {

inline constexpr std::string_view kWexel = "wexel";
inline constexpr std::string_view kTovra = "tovra";

// What every platform operation receives: the session and the base its requests go to (for
// "tovra" the organisation's origin when one is known, else the session's own base).
struct PlatformAccess {
  platform_auth::PlatformSession session;
  base::url::Url api_base;
};

// The failure of a platform request. `status` is present when the platform answered outside
// 200-299, and for an answer over the caller's byte limit (413); 401 means the token was
// rejected.
struct PlatformApiFailure {
  std::string message;
  std::optional<std::uint16_t> status;
};

template <class T>
using PlatformResult = std::expected<T, PlatformApiFailure>;

// Matrix "[{status}] {message}", or the bare message without a status.
CoreError to_core_error(const PlatformApiFailure& failure);

struct PlatformRawResponse {
  std::optional<std::string> content_type;
  std::optional<std::string> file_version;
  std::string body;
};

// The signed-in account's Matrix client and the generation it was taken under.
struct ActiveClientHandle {
  std::shared_ptr<mxc::Client> client;
  std::uint64_t generation = 0;
};
using ActiveClientSource = std::function<base::Task<CoreResult<ActiveClientHandle>>()>;

struct PlatformClientOptions {
  // The largest JSON answer read; a larger one fails without a status.
  std::uint64_t max_json_answer = 8ull << 20;
  // The largest raw answer read when the caller gives no byte limit.
  std::uint64_t max_raw_answer = 64ull << 20;
  // The part of an error answer kept for its failure message; the rest is not read.
  std::uint64_t max_error_body = 64ull << 10;
  // The token exchange: its answer cap and time limit (a stalled exchange holds the exchange
  // lock no longer than this).
  std::uint64_t max_exchange_answer = 64ull << 10;
  std::chrono::milliseconds exchange_timeout{20'000};
};

// One platform operation: run once, and once more after a rejected token.
template <class T>
using PlatformOperation = std::function<base::Task<PlatformResult<T>>(PlatformAccess)>;

class PlatformClient {
 public:
  PlatformClient(ActiveClientSource active_client, base::http::Client& http,
                 std::shared_ptr<platform_auth::PlatformSessionStore> store,
                 PlatformClientOptions options = {});
  // The core's active client, its shared HTTP client and clock.
  static PlatformClient for_core(const MatrixCore& core,
                                 std::shared_ptr<platform_auth::PlatformSessionStore> store);

  platform_auth::PlatformSessionStore& store() const { return *store_; }
  const PlatformClientOptions& options() const { return options_; }

  // The session for the platform (cached or newly exchanged) and the base to send to.
  base::Task<CoreResult<PlatformAccess>> platform_access(std::string platform,
                                                         bool force_refresh) const;
  // A cached session unless `force_refresh`, else one new exchange under the exchange lock.
  base::Task<CoreResult<platform_auth::PlatformSession>> platform_session(std::string platform,
                                                                          bool force_refresh) const;

  // Runs `operation` with the platform's access; after a 401 once more with a new token. A
  // remaining failure becomes a CoreError (see to_core_error).
  template <class T>
  base::Task<CoreResult<T>> with_platform_access(std::string platform,
                                                 PlatformOperation<T> operation) const;

  // GET `path` below the access's base with the query pairs in order, the body read as T (one
  // JSON document, only white space after it).
  template <class T>
  base::Task<PlatformResult<T>> platform_get_json(PlatformAccess access, std::string path,
                                                  QueryPairs query) const;
  // GET with its own time limit and an optional byte limit: the body and two headers.
  base::Task<PlatformResult<PlatformRawResponse>> platform_get_response(
      PlatformAccess access, std::string path, QueryPairs query,
      std::chrono::nanoseconds time_limit, std::optional<std::uint64_t> byte_limit) const;
  // GET where only success matters; the body of a success is read and dropped, so an answer
  // that breaks off is a failure.
  base::Task<PlatformResult<void>> platform_get_no_content(PlatformAccess access, std::string path,
                                                           QueryPairs query) const;

  // The organisation's origin for a "tovra" session, else the session's base; never fails.
  base::Task<base::url::Url> tovra_api_origin(platform_auth::PlatformSession session) const;
  // The caller's id on the platform from its profile (cached); nothing when it cannot be had.
  base::Task<std::optional<std::string>> platform_user_id(std::string platform,
                                                          PlatformAccess access) const;
  // Confirms that the platform lets the caller read the workspace (remembered for 60 seconds).
  base::Task<PlatformResult<void>> ensure_platform_workspace_access(PlatformAccess access,
                                                                    std::string workspace_id) const;

 private:
  struct TextAnswer {
    std::string url;
    std::string text;
  };
  base::Task<CoreResult<platform_auth::PlatformSession>> fetch_platform_session(
      ActiveClientHandle active, std::string platform, bool force_refresh) const;
  // Steps shared by the JSON and the no-content GET: send, read under the cap, map the status.
  base::Task<PlatformResult<TextAnswer>> platform_get_text(const PlatformAccess& access,
                                                           const std::string& path,
                                                           const QueryPairs& query) const;
  // The log record and invalidation after a rejected token.
  void note_rejected_token(const std::string& platform, const PlatformApiFailure& failure) const;
  static PlatformApiFailure invalid_json(const std::string& url, const std::string& text,
                                         const base::json::Error& error);

  ActiveClientSource active_client_;
  base::http::Client* http_;
  std::shared_ptr<platform_auth::PlatformSessionStore> store_;
  PlatformClientOptions options_;
};

template <class T>
base::Task<CoreResult<T>> PlatformClient::with_platform_access(
    std::string platform, PlatformOperation<T> operation) const {
  auto getting = platform_access(platform, false);
  auto access = co_await std::move(getting);
  if (!access) co_return std::unexpected(std::move(access.error()));
  auto first_run = operation(std::move(*access));
  auto first = co_await std::move(first_run);
  if (first) co_return std::move(*first);
  if (first.error().status != std::optional<std::uint16_t>(401)) {
    co_return std::unexpected(to_core_error(first.error()));
  }
  note_rejected_token(platform, first.error());
  auto regetting = platform_access(platform, true);
  auto fresh = co_await std::move(regetting);
  if (!fresh) co_return std::unexpected(std::move(fresh.error()));
  auto second_run = operation(std::move(*fresh));
  auto second = co_await std::move(second_run);
  if (!second) co_return std::unexpected(to_core_error(second.error()));
  co_return std::move(*second);
}

template <class T>
base::Task<PlatformResult<T>> PlatformClient::platform_get_json(PlatformAccess access,
                                                                std::string path,
                                                                QueryPairs query) const {
  auto getting = platform_get_text(access, path, query);
  auto answer = co_await std::move(getting);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  auto parsed = base::json::read<T>(answer->text);
  if (!parsed) co_return std::unexpected(invalid_json(answer->url, answer->text, parsed.error()));
  co_return std::move(*parsed);
}

}  // namespace matrix_core::platform_api
