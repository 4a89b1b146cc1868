#pragma once
// An HTTP request as the client sends it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/http/headers.hpp"

namespace base::http {

// A request body pulled in pieces, for uploads too large to hold in memory. `pull` fills the
// buffer and returns how many bytes it wrote, 0 at the end, or an error text that aborts the
// request. It is called on the client's strand and must not block.
struct BodyStream {
  std::optional<std::uint64_t> size;  // sent as Content-Length when known, chunked otherwise
  std::function<std::expected<std::size_t, std::string>(std::span<char>)> pull;
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::variant<std::monostate, std::string, BodyStream> body;

  // nullopt: the client's default; zero: no limit.
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::chrono::milliseconds> connect_timeout;

  bool follow_redirects = false;
  int max_redirects = 10;

  // Addresses the host of the URL is taken to have, each "host:port:address[,address...]"
  // (IPv6 addresses in brackets): the request connects to these and asks no resolver, so a
  // caller that checked where a host points connects to what it checked. The client keeps the
  // entries for its later requests to that host and port: pin with a client of its own.
  std::vector<std::string> resolve;

  // The largest body accepted; a larger one fails the request with BodyTooLarge.
  // nullopt: the client's default for buffered bodies, no limit for streamed ones; zero: no limit.
  std::optional<std::uint64_t> max_body_size;

  // Ask for and decode compressed answers (the cap applies to the decoded bytes).
  bool decompress = true;

  // Whether the request may reach the server twice without acting twice. A request that went out
  // on a reused connection which then closed before any answer may have been received and acted
  // on; only an idempotent one is sent again on a new connection, any other fails. nullopt: by its
  // method, GET, HEAD, OPTIONS, TRACE, PUT and DELETE being idempotent. A POST that only reads
  // (a search, a key query) or carries its own transaction id may say true.
  std::optional<bool> idempotent;

  // Called on the client's strand as the body goes out: bytes sent, total (0 when unknown).
  std::function<void(std::uint64_t sent, std::uint64_t total)> upload_progress;

  static Request get(std::string url);
  static Request post(std::string url, std::string body, std::string content_type);
  static Request put(std::string url, std::string body, std::string content_type);
};

}  // namespace base::http
