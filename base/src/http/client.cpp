#include "base/http/client.hpp"
#include "base/http/test_trust.hpp"

#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/bind_executor.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "base/runtime/runtime.hpp"
#include "http/curl_support.hpp"

namespace base::http {
namespace detail {
namespace {

using SendResult = std::expected<Response, HttpError>;
using HeadResult = std::expected<StreamingResponse, HttpError>;
using ChunkResult = std::expected<std::optional<std::string>, HttpError>;

// A streamed transfer pauses when this many bytes wait unread, and resumes below the low mark.
constexpr std::size_t kHighWater = 256 * 1024;
constexpr std::size_t kLowWater = 64 * 1024;

}  // namespace

struct Transfer;

namespace {

std::mutex loopback_trust_mutex;
std::optional<std::filesystem::path> loopback_trust;

std::optional<std::filesystem::path> loopback_trust_file() {
  std::lock_guard lock(loopback_trust_mutex);
  return loopback_trust;
}

}  // namespace

// Installed in the awaiting operation's cancellation slot: an abort of the awaiting task cancels
// the transfer on the client's strand.
struct CancelHook {
  std::weak_ptr<Transfer> transfer;
  void operator()(asio::cancellation_type type);
};

// Completes one awaiting operation from the client's strand: the result is posted to the
// awaiter's own executor, never run inline inside a libcurl call.
template <class T>
class Completion {
 public:
  Completion() = default;

  template <class Handler>
  static Completion make(Handler handler, std::weak_ptr<Transfer> transfer) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) slot.template emplace<CancelHook>(CancelHook{std::move(transfer)});
    auto work = asio::prefer(asio::get_associated_executor(handler),
                             asio::execution::outstanding_work.tracked);
    Completion c;
    c.fn_ = [handler = std::move(handler), work = std::move(work), slot](T value) mutable {
      asio::post(work, [handler = std::move(handler), value = std::move(value), slot]() mutable {
        if (slot.is_connected()) slot.clear();
        std::move(handler)(std::move(value));
      });
    };
    return c;
  }

  explicit operator bool() const { return bool(fn_); }

  void operator()(T value) {
    auto fn = std::move(fn_);
    fn_ = nullptr;
    fn(std::move(value));
  }

 private:
  std::move_only_function<void(T)> fn_;
};

// One request in flight. Every member is touched on the client's strand only.
struct Transfer : std::enable_shared_from_this<Transfer> {
  std::weak_ptr<Multi> multi;
  asio::strand<asio::any_io_executor> strand;
  Request request;
  std::string what;
  std::vector<std::string> secrets;
  bool streaming = false;
  std::uint64_t cap = 0;
  long timeout_ms = 0;
  long connect_timeout_ms = 0;
  // The developer certificate, for a request to a loopback host while one is configured.
  std::optional<std::filesystem::path> loopback_ca;

  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  curl_slist* resolve_list = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};

  int status = 0;
  // The final answer's head has been read whole (its blank line came).
  bool head_complete = false;
  Headers headers;
  std::string body;
  std::string effective_url;
  std::uint64_t received = 0;
  bool too_large = false;
  std::optional<std::string> upload_error;
  std::uint64_t last_uploaded = UINT64_MAX;

  // Set once libcurl has a connection for the request (new or reused), before it is sent.
  bool connected = false;
  // The socket of that connection, and the sockets libcurl opened for this transfer.
  curl_socket_t socket = CURL_SOCKET_BAD;
  std::vector<curl_socket_t> opened;
  // The reused connection had unread bytes on it: the request goes again on a new one.
  bool stale_connection = false;
  bool fresh_connect = false;
  // Whether the request may go to the server twice (see Request::idempotent).
  bool may_repeat = true;
  // The request went out once, and no answer has begun since: libcurl asking to send it again
  // means the connection died with the request perhaps received.
  bool sent = false;
  bool answer_begun = false;
  bool resend_refused = false;

  bool head_sent = false;
  std::deque<std::string> chunks;
  std::size_t buffered = 0;
  bool paused = false;
  bool finished = false;
  std::optional<HttpError> final_error;

  Completion<SendResult> on_done;
  Completion<HeadResult> on_head;
  Completion<ChunkResult> on_chunk;

  explicit Transfer(asio::strand<asio::any_io_executor> s) : strand(std::move(s)) {}

  // The request leaves now, on the connection just checked.
  int send_now() {
    sent = true;
    answer_begun = false;
    return CURL_PREREQFUNC_OK;
  }

  HttpError error(HttpErrorKind kind, std::vector<std::string> causes) const {
    HttpError e;
    e.kind = kind;
    e.what = what;
    e.causes = std::move(causes);
    e.request_sent = sent;
    return e;
  }

  // Hands out the next chunk (or the end) to a waiting reader, and resumes a paused transfer once
  // the reader has caught up.
  void feed() {
    if (!on_chunk) return;
    if (!chunks.empty()) {
      std::string chunk = std::move(chunks.front());
      chunks.pop_front();
      buffered -= chunk.size();
      on_chunk(std::optional<std::string>(std::move(chunk)));
      if (paused && easy != nullptr && buffered < kLowWater) {
        paused = false;
        curl_easy_pause(easy, CURLPAUSE_CONT);
      }
      return;
    }
    if (!finished) return;
    if (final_error) {
      on_chunk(std::unexpected(*final_error));
    } else {
      on_chunk(std::optional<std::string>());
    }
  }
};

class Multi : public std::enable_shared_from_this<Multi> {
 public:
  Multi(asio::any_io_executor executor, ClientOptions opts)
      : strand(asio::make_strand(executor)), options(std::move(opts)), timer_(strand) {
    init_curl_once();
    multi_ = curl_multi_init();
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Multi::on_socket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Multi::on_timer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    if (options.max_connections_per_host > 0) {
      curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, options.max_connections_per_host);
    }
    if (options.cookies) {
      share_ = curl_share_init();
      curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
  }

  ~Multi() { close(); }

  std::expected<std::shared_ptr<Transfer>, HttpError> prepare(Request request, bool streaming) {
    auto t = std::make_shared<Transfer>(strand);
    t->multi = weak_from_this();
    t->streaming = streaming;
    t->what = request.method + " " + redact_url(request.url);
    t->secrets = url_secrets(request.url);
    if (!is_token(request.method)) {
      t->what = "request " + redact_url(request.url);
      return std::unexpected(t->error(HttpErrorKind::InvalidRequest, {"invalid method"}));
    }
    std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, request.url.c_str(), 0) != CURLUE_OK) {
      return std::unexpected(t->error(HttpErrorKind::InvalidRequest, {"invalid URL"}));
    }
    char* scheme = nullptr;
    curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
    bool web = scheme != nullptr &&
               (std::string_view(scheme) == "http" || std::string_view(scheme) == "https");
    curl_free(scheme);
    if (!web) {
      return std::unexpected(
          t->error(HttpErrorKind::InvalidRequest, {"only http and https URLs are supported"}));
    }
    char* host = nullptr;
    curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
    if (host != nullptr && is_loopback_host(host)) t->loopback_ca = loopback_trust_file();
    curl_free(host);
    for (const auto& [name, value] : request.headers) {
      if (!is_token(name) || !is_field_value(value)) {
        return std::unexpected(
            t->error(HttpErrorKind::InvalidRequest, {"invalid header field or value"}));
      }
    }
    if (auto* stream = std::get_if<BodyStream>(&request.body); stream && !stream->pull) {
      return std::unexpected(
          t->error(HttpErrorKind::InvalidRequest, {"the body stream has no pull function"}));
    }
    t->may_repeat = request.idempotent.value_or(is_idempotent_method(request.method));
    t->cap = request.max_body_size.value_or(streaming ? 0 : options.max_body_size);
    t->timeout_ms = static_cast<long>(request.timeout.value_or(options.timeout).count());
    t->connect_timeout_ms =
        static_cast<long>(request.connect_timeout.value_or(options.connect_timeout).count());
    t->request = std::move(request);
    return t;
  }

  void start(const std::shared_ptr<Transfer>& t) {
    if (closed_) {
      complete(t, t->error(HttpErrorKind::Cancelled, {"the HTTP client was closed"}), false);
      return;
    }
    if (auto error = configure(*t)) {
      complete(t, std::move(*error), false);
      return;
    }
    active_[t->easy] = t;
    if (CURLMcode code = curl_multi_add_handle(multi_, t->easy); code != CURLM_OK) {
      active_.erase(t->easy);
      complete(t, t->error(HttpErrorKind::Transport, {curl_multi_strerror(code)}), false);
    }
  }

  // Stops a transfer at the caller's request; a finished one only wakes its waiting reader.
  void cancel(const std::shared_ptr<Transfer>& t) {
    complete(t, t->error(HttpErrorKind::Cancelled, {"the request was cancelled"}), true);
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    auto transfers = active_;
    for (auto& [easy, t] : transfers) {
      complete(t, t->error(HttpErrorKind::Cancelled, {"the HTTP client was closed"}), true);
    }
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
    multi_ = nullptr;
    while (!sockets_.empty()) forget(sockets_.begin()->first);
    timer_.cancel();
    if (share_ != nullptr) curl_share_cleanup(share_);
    share_ = nullptr;
  }

  asio::strand<asio::any_io_executor> strand;
  const ClientOptions options;

 private:
  struct Socket {
    Socket(curl_socket_t f, const asio::strand<asio::any_io_executor>& s) : fd(f), desc(s) {}
    curl_socket_t fd;
    asio::posix::stream_descriptor desc;
    int want = 0;
    bool reading = false;
    bool writing = false;
    bool live = true;
  };

  // Sets up the easy handle; an error when the request cannot be expressed.
  std::optional<HttpError> configure(Transfer& t) {
    CURL* e = curl_easy_init();
    if (e == nullptr) return t.error(HttpErrorKind::Transport, {"libcurl could not start"});
    t.easy = e;
    const Request& r = t.request;
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error_buffer);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.follow_redirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(r.max_redirects));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, t.timeout_ms);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, t.connect_timeout_ms);
    curl_easy_setopt(e, CURLOPT_USERAGENT, options.user_agent.c_str());
    if (options.ca_file) {
      curl_easy_setopt(e, CURLOPT_CAINFO, options.ca_file->c_str());
    } else if (t.loopback_ca) {
      curl_easy_setopt(e, CURLOPT_CAINFO, t.loopback_ca->c_str());
    }
    if (options.proxy) curl_easy_setopt(e, CURLOPT_PROXY, options.proxy->c_str());
    if (share_ != nullptr) {
      curl_easy_setopt(e, CURLOPT_SHARE, share_);
      curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");  // the engine on, reading no file
    }
    if (r.decompress) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    if (!r.resolve.empty()) {
      for (const auto& entry : r.resolve) {
        t.resolve_list = curl_slist_append(t.resolve_list, entry.c_str());
      }
      curl_easy_setopt(e, CURLOPT_RESOLVE, t.resolve_list);
    }
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Multi::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Multi::on_write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &Multi::on_open_socket);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &t);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &Multi::on_close_socket);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Multi::on_prereq);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
    if (t.fresh_connect || !options.reuse_connections) {
      curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    }
    if (!options.reuse_connections) curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    if (!t.may_repeat) {
      curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, static_cast<long>(options.once_only_max_idle.count()));
    }
    if (options.http1_only) curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    if (options.require_tls12) curl_easy_setopt(e, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
    if (t.cap > 0) curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.cap));
    if (r.upload_progress) {
      curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Multi::on_progress);
      curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    }

    const std::string& m = r.method;
    bool takes_body = m == "POST" || m == "PUT" || m == "PATCH";
    if (const auto* bytes = std::get_if<std::string>(&r.body)) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes->size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, bytes->data());
      if (m != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
    } else if (const auto* stream = std::get_if<BodyStream>(&r.body)) {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      curl_easy_setopt(e, CURLOPT_READFUNCTION, &Multi::on_read);
      curl_easy_setopt(e, CURLOPT_READDATA, &t);
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                       stream->size ? static_cast<curl_off_t>(*stream->size) : curl_off_t(-1));
      if (m != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
    } else if (m == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (m == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (takes_body) {
      // An empty body still goes out with "Content-Length: 0", which servers expect here.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(0));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
      if (m != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
    } else {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
    }

    bool has_expect = false;
    bool has_type = false;
    for (const auto& [name, value] : r.headers) {
      has_expect = has_expect || iequals(name, "Expect");
      has_type = has_type || iequals(name, "Content-Type");
      // "Name;" is libcurl's way to send a field with an empty value.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      t.header_list = curl_slist_append(t.header_list, line.c_str());
    }
    // Waiting for "100 Continue" costs a second against servers that never send it.
    if (!has_expect) t.header_list = curl_slist_append(t.header_list, "Expect:");
    // libcurl would label any body as a form; a body without a type goes out without one.
    if (!has_type) t.header_list = curl_slist_append(t.header_list, "Content-Type:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list);
    return std::nullopt;
  }

  void release_easy(Transfer& t) {
    if (t.easy == nullptr) return;
    if (active_.erase(t.easy) != 0 && multi_ != nullptr) curl_multi_remove_handle(multi_, t.easy);
    curl_easy_cleanup(t.easy);
    t.easy = nullptr;
    curl_slist_free_all(t.header_list);
    t.header_list = nullptr;
    curl_slist_free_all(t.resolve_list);
    t.resolve_list = nullptr;
  }

  // Ends a transfer (or, when it already ended, a reader's wait) with `error` or success.
  void complete(const std::shared_ptr<Transfer>& t, std::optional<HttpError> error, bool discard) {
    release_easy(*t);
    if (!t->streaming) {
      if (!t->on_done) return;
      if (error) {
        t->on_done(std::unexpected(std::move(*error)));
      } else {
        t->on_done(Response{t->status, std::move(t->headers), std::move(t->body),
                            std::move(t->effective_url), t->request.method});
      }
      return;
    }
    if (!t->head_sent) {
      t->head_sent = true;
      t->finished = true;
      t->final_error = error;
      if (!t->on_head) return;
      if (error) {
        t->on_head(std::unexpected(std::move(*error)));
      } else {
        t->on_head(StreamingResponse(t, t->status, t->headers, t->effective_url));
      }
      return;
    }
    if (discard) {
      t->chunks.clear();
      t->buffered = 0;
    }
    if (!t->finished || (error && discard)) {
      t->finished = true;
      if (error) t->final_error = std::move(error);
    }
    t->feed();
  }

  HttpError transfer_error(Transfer& t, CURLcode code) {
    if (t.too_large || code == CURLE_FILESIZE_EXCEEDED) {
      return t.error(HttpErrorKind::BodyTooLarge,
                     {"the response body is larger than " + std::to_string(t.cap) + " bytes"});
    }
    std::string detail =
        scrub(t.error_buffer[0] != '\0' ? t.error_buffer : curl_easy_strerror(code), t.secrets);
    if (char* url = nullptr;
        curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) {
      detail = scrub(std::move(detail), url_secrets(url));
    }
    if (t.upload_error) {
      return t.error(HttpErrorKind::Transport,
                     {"reading the request body failed", scrub(*t.upload_error, t.secrets)});
    }
    auto [kind, cause] = classify(code);
    if (kind == HttpErrorKind::Timeout) {
      // The connect time-out only counts until there is a connection; a reused one has none to
      // wait for. Before it, the shorter of the two time-outs is the one that passed.
      long connect_limit = t.connect_timeout_ms;
      if (t.timeout_ms > 0 && (connect_limit <= 0 || t.timeout_ms < connect_limit)) {
        connect_limit = t.timeout_ms;
      }
      cause = !t.connected ? "no connection within " + std::to_string(connect_limit) + " ms"
                           : "no complete answer within " + std::to_string(t.timeout_ms) + " ms";
    }
    return t.error(kind, {std::move(cause), std::move(detail)});
  }

  // A request that went out on a connection which then closed before any answer began.
  static HttpError may_have_reached(const Transfer& t) {
    return t.error(HttpErrorKind::Transport,
                   {"the connection closed before an answer came; the request may have reached "
                    "the server, so it was not sent again"});
  }

  void finished(const std::shared_ptr<Transfer>& t, CURLcode code) {
    if (code == CURLE_ABORTED_BY_CALLBACK && t->stale_connection) {
      if (!t->fresh_connect) {
        // Nothing was sent yet: the same request goes out again, on a connection of its own.
        release_easy(*t);
        t->stale_connection = false;
        t->connected = false;
        t->fresh_connect = true;
        t->sent = false;
        t->answer_begun = false;
        t->socket = CURL_SOCKET_BAD;
        t->opened.clear();
        start(t);
        return;
      }
      complete(t,
               t->error(HttpErrorKind::Transport,
                        {"the server sent an answer before the request was sent"}),
               false);
      return;
    }
    if (code == CURLE_ABORTED_BY_CALLBACK && t->resend_refused) {
      complete(t, may_have_reached(*t), false);
      return;
    }
    if (code != CURLE_OK) {
      HttpError error = transfer_error(*t, code);
      // libcurl sends the request again on a new connection when the reused one closed before any
      // answer; a server that went away refuses that connection, or never answers it, before the
      // request could be looked at again. It had gone out once all the same: no failure to
      // connect, for a request that may not go twice.
      const bool connecting_again =
          error.kind == HttpErrorKind::Connect || error.kind == HttpErrorKind::Tls ||
          (error.kind == HttpErrorKind::Timeout && !t->connected);
      if (t->sent && !t->answer_begun && !t->may_repeat && connecting_again) {
        complete(t, may_have_reached(*t), false);
        return;
      }
      // The answer's head had come whole: its status goes with the failure of its body.
      if (t->head_complete && (error.kind == HttpErrorKind::Timeout || error.kind == HttpErrorKind::Transport)) {
        error.status = t->status;
      }
      complete(t, std::move(error), false);
      return;
    }
    long version = 0;
    curl_easy_getinfo(t->easy, CURLINFO_HTTP_VERSION, &version);
    if (version == CURL_HTTP_VERSION_2_0 && t->socket != CURL_SOCKET_BAD) {
      if (auto it = open_sockets_.find(t->socket); it != open_sockets_.end()) it->second = true;
    }
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status != 0) t->status = static_cast<int>(status);
    char* url = nullptr;
    if (curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) {
      t->effective_url = url;
    }
    complete(t, std::nullopt, false);
  }

  void collect_done() {
    int left = 0;
    while (multi_ != nullptr) {
      CURLMsg* msg = curl_multi_info_read(multi_, &left);
      if (msg == nullptr) break;
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* easy = msg->easy_handle;
      CURLcode code = msg->data.result;
      auto it = active_.find(easy);
      if (it == active_.end()) continue;
      auto t = it->second;
      finished(t, code);
    }
  }

  void action(curl_socket_t fd, int events) {
    if (multi_ == nullptr) return;
    int running = 0;
    curl_multi_socket_action(multi_, fd, events, &running);
    collect_done();
  }

  void arm(const std::shared_ptr<Socket>& s) {
    if ((s->want & CURL_POLL_IN) && !s->reading) {
      s->reading = true;
      wait(s, true);
    }
    if ((s->want & CURL_POLL_OUT) && !s->writing) {
      s->writing = true;
      wait(s, false);
    }
  }

  void wait(const std::shared_ptr<Socket>& s, bool read) {
    auto handler = [weak = weak_from_this(), s, read](std::error_code ec) {
      (read ? s->reading : s->writing) = false;
      if (!s->live || ec == asio::error::operation_aborted) return;
      auto self = weak.lock();
      if (!self) return;
      self->action(s->fd, ec ? CURL_CSELECT_ERR : (read ? CURL_CSELECT_IN : CURL_CSELECT_OUT));
      if (s->live) self->arm(s);
    };
    // libcurl expects level-triggered readiness, but a readiness edge that arrived while no wait
    // was queued would be lost to the edge-triggered reactor: look before waiting.
    pollfd p{s->fd, static_cast<short>(read ? POLLIN : POLLOUT), 0};
    if (::poll(&p, 1, 0) > 0) {
      asio::post(strand, [handler = std::move(handler)]() mutable { handler({}); });
    } else {
      s->desc.async_wait(
          read ? asio::posix::descriptor_base::wait_read : asio::posix::descriptor_base::wait_write,
          asio::bind_executor(strand, std::move(handler)));
    }
  }

  // Stops watching a socket without closing it: libcurl owns the descriptor.
  void forget(curl_socket_t fd) {
    auto it = sockets_.find(fd);
    if (it == sockets_.end()) return;
    auto s = it->second;
    sockets_.erase(it);
    s->live = false;
    std::error_code ec;
    s->desc.cancel(ec);
    s->desc.release();
  }

  static int on_socket(CURL*, curl_socket_t fd, int what, void* userp, void*) {
    auto* self = static_cast<Multi*>(userp);
    if (what == CURL_POLL_REMOVE || self->closed_) {
      self->forget(fd);
      return 0;
    }
    auto& s = self->sockets_[fd];
    if (!s) {
      s = std::make_shared<Socket>(fd, self->strand);
      std::error_code ec;
      s->desc.assign(fd, ec);
      if (ec) {
        self->sockets_.erase(fd);
        return -1;
      }
    }
    s->want = what;
    self->arm(s);
    return 0;
  }

  static curl_socket_t on_open_socket(void* userp, curlsocktype, curl_sockaddr* address) {
    auto& t = *static_cast<Transfer*>(userp);
    curl_socket_t fd =
        ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd == CURL_SOCKET_BAD) return fd;
    // A new socket is a connection being made: the first, or one to send the request again on.
    t.connected = false;
    t.opened.push_back(fd);
    if (auto multi = t.multi.lock()) multi->open_sockets_[fd] = false;
    return fd;
  }

  // The connection for a request is ready: a reused one must be idle. Bytes waiting on it are an
  // answer nobody asked for (or the server closing it); read as the answer to this request, every
  // later answer would belong to the request before it. Such a connection is shut down, so that
  // it is never reused, and the request goes again on a new one.
  //
  // libcurl also comes here again when a reused connection closed after the request went out and
  // before any answer, to send it once more on a new connection, whatever the method. The server
  // may have read and acted on it, so only a request that may go twice is let through again. A
  // followed redirect comes here after an answer began, and is a new request.
  static int on_prereq(void* userp, char*, char*, int remote_port, int local_port) {
    auto& t = *static_cast<Transfer*>(userp);
    if (t.sent && !t.answer_begun && !t.may_repeat) {
      t.resend_refused = true;
      return CURL_PREREQFUNC_ABORT;
    }
    t.connected = true;
    t.socket = find_socket(t, remote_port, local_port);
    if (t.socket == CURL_SOCKET_BAD) return t.send_now();
    bool fresh = std::find(t.opened.begin(), t.opened.end(), t.socket) != t.opened.end();
    // HTTP/2 connections carry frames of their own between answers.
    auto multi = t.multi.lock();
    bool multiplexed = multi && multi->open_sockets_[t.socket];
    if (fresh || multiplexed || !stale_socket(t.socket)) return t.send_now();
    t.stale_connection = true;
    ::shutdown(t.socket, SHUT_RDWR);
    return CURL_PREREQFUNC_ABORT;
  }

  // Bytes (or the end) waiting on a connection that should be idle.
  static bool stale_socket(curl_socket_t fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

  // The socket of the connection libcurl picked, found by its ports (libcurl does not hand it
  // out before the transfer ends).
  static curl_socket_t find_socket(const Transfer& t, int remote_port, int local_port) {
    auto multi = t.multi.lock();
    if (!multi) return CURL_SOCKET_BAD;
    for (const auto& [fd, multiplexed] : multi->open_sockets_) {
      if (port_of(fd, false) == local_port && port_of(fd, true) == remote_port) return fd;
    }
    return CURL_SOCKET_BAD;
  }

  static int port_of(curl_socket_t fd, bool peer) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                  : getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    if (rc != 0) return -1;
    if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    if (addr.ss_family == AF_INET6) {
      return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    }
    return -1;
  }

  static int on_close_socket(void* userp, curl_socket_t fd) {
    auto* self = static_cast<Multi*>(userp);
    self->forget(fd);
    self->open_sockets_.erase(fd);
    return ::close(fd);
  }

  static int on_timer(CURLM*, long timeout_ms, void* userp) {
    auto* self = static_cast<Multi*>(userp);
    self->timer_.cancel();
    if (timeout_ms < 0 || self->closed_) return 0;
    self->timer_.expires_after(std::chrono::milliseconds(timeout_ms));
    self->timer_.async_wait([weak = self->weak_from_this()](std::error_code error) {
      if (error) return;
      if (auto s = weak.lock()) s->action(CURL_SOCKET_TIMEOUT, 0);
    });
    return 0;
  }

  static size_t on_header(char* data, size_t size, size_t count, void* userp) {
    auto& t = *static_cast<Transfer*>(userp);
    size_t length = size * count;
    std::string_view line(data, length);
    t.answer_begun = true;
    if (line.starts_with("HTTP/")) {
      // A new answer starts (after "100 Continue" or a followed redirect): keep only its fields.
      t.headers.clear();
      t.head_complete = false;
      std::size_t space = line.find(' ');
      int status = 0;
      if (space != line.npos) {
        for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
          status = status * 10 + (line[i] - '0');
        }
      }
      t.status = status;
      return length;
    }
    if (t.streaming && t.head_sent) return length;  // trailers of a streamed answer
    std::string_view trimmed = trim(line);
    if (trimmed.empty()) {
      t.head_complete = t.status >= 200;
      return length;
    }
    if (line.front() == ' ' || line.front() == '\t') {
      t.headers.append_to_last(trimmed);
      return length;
    }
    std::size_t colon = line.find(':');
    if (colon == line.npos) return length;
    t.headers.add(std::string(trim(line.substr(0, colon))),
                  std::string(trim(line.substr(colon + 1))));
    return length;
  }

  static size_t on_write(char* data, size_t size, size_t count, void* userp) {
    auto& t = *static_cast<Transfer*>(userp);
    size_t length = size * count;
    if (t.request.follow_redirects && t.status >= 300 && t.status < 400 &&
        t.headers.contains("Location")) {
      return length;  // the body of a redirect being followed
    }
    if (t.cap > 0 && t.received + length > t.cap) {
      t.too_large = true;
      return 0;
    }
    if (!t.streaming) {
      t.received += length;
      t.body.append(data, length);
      return length;
    }
    if (t.buffered >= kHighWater) {
      t.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    t.received += length;
    if (!t.head_sent) {
      t.head_sent = true;
      char* url = nullptr;
      if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) {
        t.effective_url = url;
      }
      if (t.on_head) {
        t.on_head(StreamingResponse(t.shared_from_this(), t.status, t.headers, t.effective_url));
      }
    }
    t.chunks.emplace_back(data, length);
    t.buffered += length;
    t.feed();
    return length;
  }

  static size_t on_read(char* buffer, size_t size, size_t count, void* userp) {
    auto& t = *static_cast<Transfer*>(userp);
    auto& stream = std::get<BodyStream>(t.request.body);
    size_t capacity = size * count;
    auto pulled = stream.pull(std::span<char>(buffer, capacity));
    if (!pulled) {
      t.upload_error = pulled.error();
      return CURL_READFUNC_ABORT;
    }
    if (*pulled > capacity) {
      t.upload_error = "the body stream returned more bytes than asked for";
      return CURL_READFUNC_ABORT;
    }
    return *pulled;
  }

  static int on_progress(void* userp, curl_off_t, curl_off_t, curl_off_t up_total,
                         curl_off_t up_now) {
    auto& t = *static_cast<Transfer*>(userp);
    auto now = static_cast<std::uint64_t>(up_now);
    if (now != t.last_uploaded) {
      t.last_uploaded = now;
      t.request.upload_progress(now, static_cast<std::uint64_t>(up_total));
    }
    return 0;
  }

  CURLM* multi_ = nullptr;
  CURLSH* share_ = nullptr;
  asio::steady_timer timer_;
  std::unordered_map<curl_socket_t, std::shared_ptr<Socket>> sockets_;
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> active_;
  // Every socket libcurl opened and has not closed: whether it carries HTTP/2.
  std::unordered_map<curl_socket_t, bool> open_sockets_;
  bool closed_ = false;
};

// The awaitable operations are built in plain functions (see "Coroutines and GCC 12" in docs/conventions.md).
Task<SendResult> await_send(std::shared_ptr<Multi> multi, std::shared_ptr<Transfer> t) {
  auto initiate = [multi = std::move(multi), t = std::move(t)](auto handler) {
    auto done = Completion<SendResult>::make(std::move(handler), t);
    asio::post(multi->strand, [multi, t, done = std::move(done)]() mutable {
      t->on_done = std::move(done);
      multi->start(t);
    });
  };
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(SendResult)>(
      std::move(initiate), asio::use_awaitable);
}

Task<HeadResult> await_head(std::shared_ptr<Multi> multi, std::shared_ptr<Transfer> t) {
  auto initiate = [multi = std::move(multi), t = std::move(t)](auto handler) {
    auto done = Completion<HeadResult>::make(std::move(handler), t);
    asio::post(multi->strand, [multi, t, done = std::move(done)]() mutable {
      t->on_head = std::move(done);
      multi->start(t);
    });
  };
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(HeadResult)>(
      std::move(initiate), asio::use_awaitable);
}

Task<ChunkResult> await_chunk(std::shared_ptr<Transfer> t) {
  auto initiate = [t = std::move(t)](auto handler) {
    auto done = Completion<ChunkResult>::make(std::move(handler), t);
    asio::post(t->strand, [t, done = std::move(done)]() mutable {
      t->on_chunk = std::move(done);
      t->feed();
    });
  };
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(ChunkResult)>(
      std::move(initiate), asio::use_awaitable);
}

void CancelHook::operator()(asio::cancellation_type type) {
  if (type == asio::cancellation_type::none) return;
  auto t = transfer.lock();
  if (!t) return;
  asio::post(t->strand, [t] {
    if (auto multi = t->multi.lock()) multi->cancel(t);
  });
}

}  // namespace detail

namespace {

HttpError cancelled_before_start(const Request& request) {
  HttpError e;
  e.kind = HttpErrorKind::Cancelled;
  e.what = request.method + " " + redact_url(request.url);
  e.causes.push_back("the request was cancelled");
  return e;
}

bool is_cancelled(const asio::cancellation_state& state) {
  return state.cancelled() != asio::cancellation_type::none;
}

}  // namespace

StreamingResponse::StreamingResponse(std::shared_ptr<detail::Transfer> transfer, int status,
                                     Headers headers, std::string effective_url)
    : transfer_(std::move(transfer)),
      status_(status),
      headers_(std::move(headers)),
      effective_url_(std::move(effective_url)) {}

StreamingResponse::StreamingResponse(StreamingResponse&&) noexcept = default;

StreamingResponse& StreamingResponse::operator=(StreamingResponse&& other) noexcept {
  if (this != &other) {
    cancel();
    transfer_ = std::move(other.transfer_);
    status_ = other.status_;
    headers_ = std::move(other.headers_);
    effective_url_ = std::move(other.effective_url_);
  }
  return *this;
}

StreamingResponse::~StreamingResponse() {
  cancel();
}

void StreamingResponse::cancel() {
  if (!transfer_) return;
  auto t = std::move(transfer_);
  asio::post(t->strand, [t] {
    if (auto multi = t->multi.lock()) multi->cancel(t);
  });
}

Task<std::expected<std::optional<std::string>, HttpError>> StreamingResponse::next_chunk() {
  if (!transfer_) {
    HttpError e;
    e.kind = HttpErrorKind::Cancelled;
    e.what = "reading a response";
    e.causes.push_back("the response was moved away");
    co_return std::unexpected(std::move(e));
  }
  std::shared_ptr<detail::Transfer> t = transfer_;
  if (is_cancelled(co_await asio::this_coro::cancellation_state)) {
    co_return std::unexpected(t->error(HttpErrorKind::Cancelled, {"the request was cancelled"}));
  }
  auto result = co_await detail::await_chunk(std::move(t));
  co_return result;
}

namespace {

std::mutex test_ca_mutex;
std::optional<std::filesystem::path> test_ca;

ClientOptions with_test_ca(ClientOptions options) {
  if (!options.ca_file) {
    std::lock_guard lock(test_ca_mutex);
    options.ca_file = test_ca;
  }
  return options;
}

}  // namespace

void set_loopback_trust_file(std::optional<std::filesystem::path> file) {
  std::lock_guard lock(detail::loopback_trust_mutex);
  detail::loopback_trust = std::move(file);
}

bool is_loopback_host(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host == "localhost" || host == "::1") return true;
  // 127.0.0.0/8, written as four decimal numbers.
  if (!host.starts_with("127.")) return false;
  int parts = 0;
  std::size_t i = 0;
  while (i <= host.size()) {
    std::size_t end = host.find('.', i);
    if (end == std::string_view::npos) end = host.size();
    std::string_view part = host.substr(i, end - i);
    if (part.empty() || part.size() > 3 ||
        part.find_first_not_of("0123456789") != std::string_view::npos ||
        std::stoi(std::string(part)) > 255) {
      return false;
    }
    ++parts;
    i = end + 1;
  }
  return parts == 4;
}

namespace {
std::atomic<bool> test_loopback_http{false};
}  // namespace

void set_test_loopback_http(bool allowed) {
  test_loopback_http.store(allowed);
}

bool test_loopback_http_allowed() {
  return test_loopback_http.load();
}

void set_test_ca_file(std::optional<std::filesystem::path> file) {
  std::lock_guard lock(test_ca_mutex);
  test_ca = std::move(file);
}

Client::Client(asio::any_io_executor executor, ClientOptions options)
    : multi_(std::make_shared<detail::Multi>(std::move(executor), with_test_ca(std::move(options)))) {}

Client::~Client() {
  auto multi = std::move(multi_);
  // With its executor stopped no handler of this client can run concurrently.
  if (multi->strand.running_in_this_thread() ||
      executor_stopped(multi->strand.get_inner_executor())) {
    multi->close();
  } else {
    asio::post(multi->strand, [multi] { multi->close(); });
  }
}

Task<std::expected<Response, HttpError>> Client::send(Request request) {
  if (is_cancelled(co_await asio::this_coro::cancellation_state)) {
    co_return std::unexpected(cancelled_before_start(request));
  }
  auto prepared = multi_->prepare(std::move(request), false);
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));
  auto result = co_await detail::await_send(multi_, std::move(*prepared));
  co_return result;
}

Task<std::expected<StreamingResponse, HttpError>> Client::send_streaming(Request request) {
  if (is_cancelled(co_await asio::this_coro::cancellation_state)) {
    co_return std::unexpected(cancelled_before_start(request));
  }
  auto prepared = multi_->prepare(std::move(request), true);
  if (!prepared) co_return std::unexpected(std::move(prepared.error()));
  auto result = co_await detail::await_head(multi_, std::move(*prepared));
  co_return result;
}

}  // namespace base::http
