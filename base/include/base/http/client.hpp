#pragma once
// The HTTP client: libcurl's multi interface driven by an Asio executor. One client keeps one
// connection pool (and, when asked, one cookie jar); every curl call for it runs on its own strand,
// so a client may be used from coroutines on any thread of the runtime. Aborting the awaiting
// task (Asio per-operation cancellation) stops the transfer at once.
//
// Destroy a client while its io_context runs or after run() has returned, not after the
// io_context itself is gone.

#include <asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/http/error.hpp"
#include "base/http/headers.hpp"
#include "base/http/request.hpp"
#include "base/http/response.hpp"
#include "base/runtime/task.hpp"

namespace base::http {

struct ClientOptions {
  std::string user_agent = "tovra";
  // Keep cookies set by servers, in memory, for this client's requests only.
  bool cookies = false;
  // PEM file of the CA certificates to trust; the system's roots when unset.
  std::optional<std::filesystem::path> ca_file;
  // Defaults for requests that set none; zero means no limit.
  std::chrono::milliseconds connect_timeout{30'000};
  std::chrono::milliseconds timeout{60'000};
  // Default cap of a buffered (send) body; zero means no limit.
  std::uint64_t max_body_size = 64ull << 20;
  // Proxy URL; unset: libcurl's environment variables (http_proxy, no_proxy, ...); "": none.
  std::optional<std::string> proxy;
  // Concurrent connections to one host; zero means no limit.
  long max_connections_per_host = 0;
  // false: every request opens a connection of its own and closes it after the answer.
  bool reuse_connections = true;
  // A request that may not go twice takes no connection idle for longer than this (whole
  // seconds). Servers close idle connections after a few seconds, five is common; one closed just
  // as the request goes out leaves it unanswered, and it is not sent again.
  std::chrono::seconds once_only_max_idle{2};
  // Speak HTTP/1.1 only, also with a server that offers HTTP/2.
  bool http1_only = false;
  // Refuse TLS versions below 1.2.
  bool require_tls12 = false;
};

namespace detail {
struct Transfer;
class Multi;
}  // namespace detail

// An answer whose body arrives in pieces: status and headers first, then next_chunk() until it
// yields nullopt. The transfer pauses while unread chunks pile up, so a slow reader slows the
// sender. Dropping the object cancels the transfer.
class StreamingResponse {
 public:
  StreamingResponse(StreamingResponse&&) noexcept;
  StreamingResponse& operator=(StreamingResponse&&) noexcept;
  ~StreamingResponse();

  int status() const { return status_; }
  const Headers& headers() const { return headers_; }
  const std::string& effective_url() const { return effective_url_; }

  // The next piece of the body; nullopt at its end.
  Task<std::expected<std::optional<std::string>, HttpError>> next_chunk();

 private:
  friend class detail::Multi;
  StreamingResponse(std::shared_ptr<detail::Transfer> transfer, int status, Headers headers,
                    std::string effective_url);
  void cancel();

  std::shared_ptr<detail::Transfer> transfer_;
  int status_ = 0;
  Headers headers_;
  std::string effective_url_;
};

class Client {
 public:
  explicit Client(asio::any_io_executor executor, ClientOptions options = {});
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  // Cancels the transfers still running; their awaiters get Cancelled.
  ~Client();

  // Sends the request and reads the whole answer. Any HTTP status is a Response; see
  // Response::error_for_status().
  Task<std::expected<Response, HttpError>> send(Request request);

  // Sends the request and returns once the answer's status and headers are in.
  Task<std::expected<StreamingResponse, HttpError>> send_streaming(Request request);

 private:
  std::shared_ptr<detail::Multi> multi_;
};

}  // namespace base::http
