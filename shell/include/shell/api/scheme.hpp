#pragma once
// Custom URI schemes answered by the back end: the app's own pages, previews, media. A handler
// gets the request and a responder it may answer later, from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/api/ipc.hpp"

namespace shell {

struct SchemeRequest {
  std::string uri;
  std::string method = "GET";
  std::string path;  // the URI's path, percent-decoding left to the handler
  Headers headers;
  Bytes body;
  std::string webview_label;  // empty when the request comes from no known webview

  // The first value of a header, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

struct SchemeResponse {
  int status = 200;
  std::string mime = "application/octet-stream";
  Headers headers;
  Bytes body;

  static SchemeResponse text(int status, std::string body,
                             std::string mime = "text/plain; charset=utf-8");
};

// Answers one scheme request exactly once; a second answer is ignored. When the last handle
// goes away unanswered the request fails with "request dropped". Safe to use from any thread.
class SchemeResponder {
 public:
  struct Sink {
    virtual ~Sink() = default;
    virtual void respond(SchemeResponse response) = 0;
    virtual void fail(std::string message) = 0;
  };

  explicit SchemeResponder(std::shared_ptr<Sink> sink);
  SchemeResponder(SchemeResponder&&) noexcept = default;
  SchemeResponder& operator=(SchemeResponder&&) noexcept = default;
  ~SchemeResponder();

  void respond(SchemeResponse response);
  void fail(std::string message);
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

struct SchemeOptions {
  bool secure = true;        // treated like https (secure context, no mixed-content block)
  bool cors_enabled = true;  // fetch() and module scripts may load from it
};

// One byte range of a "Range: bytes=..." header; `end` is inclusive.
struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

enum class RangeParse { None, Valid, Unsatisfiable };

// Reads a single-range "bytes=" header against a body of `total` bytes. Several ranges or a
// malformed header give None (serve the whole body), a range outside the body Unsatisfiable.
RangeParse parse_range(std::string_view header, std::uint64_t total, ByteRange& out);

// A response for `body`, honouring the request's Range header: 200 with "Accept-Ranges", 206
// with "Content-Range", or 416.
SchemeResponse respond_with_range(const SchemeRequest& request, std::string mime, Bytes body);

}  // namespace shell
