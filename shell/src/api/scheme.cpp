/*
 * Serves requests for a custom URL scheme: case-blind header lookup, one-time answers and byte
 * ranges. A SchemeResponder keeps its sink and an answered flag in shared state, so the first
 * respond or fail wins and later ones are ignored. respond_with_range takes a complete body, lets
 * parse_range judge the Range header against its size, and turns the verdict into a 200, 206 or
 * 416 reply.
 */
#include "shell/api/scheme.hpp"

#include <charconv>
#include <mutex>

namespace shell {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool parse_u64(std::string_view s, std::uint64_t& out) {
  if (s.empty()) return false;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // from_chars accepts no sign for an unsigned target and reports overflow through ec; the ptr
  // check refuses trailing text such as "12x".
  return ec == std::errc() && ptr == s.data() + s.size();
}

}  // namespace

std::optional<std::string> SchemeRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return std::nullopt;
}

SchemeResponse SchemeResponse::text(int status, std::string body, std::string mime) {
  SchemeResponse r;
  r.status = status;
  r.mime = std::move(mime);
  r.body.assign(body.begin(), body.end());
  return r;
}

// When the last owner lets go without an answer, the destructor fails the sink, so the requester
// is not left waiting.
struct SchemeResponder::State {
  std::mutex mutex;
  bool answered = false;
  std::shared_ptr<Sink> sink;
  ~State() {
    if (!answered && sink) sink->fail("request dropped");
  }
};

SchemeResponder::SchemeResponder(std::shared_ptr<Sink> sink) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
}
SchemeResponder::~SchemeResponder() = default;

void SchemeResponder::respond(SchemeResponse response) {
  std::shared_ptr<Sink> sink;
  {
    // The flag is claimed under the lock, but the sink is called after it is released, so a sink
    // that asks answered() does not deadlock.
    std::lock_guard lock(state_->mutex);
    if (state_->answered) return;
    state_->answered = true;
    sink = state_->sink;
  }
  if (sink) sink->respond(std::move(response));
}

void SchemeResponder::fail(std::string message) {
  std::shared_ptr<Sink> sink;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->answered) return;
    state_->answered = true;
    sink = state_->sink;
  }
  if (sink) sink->fail(std::move(message));
}

bool SchemeResponder::answered() const {
  std::lock_guard lock(state_->mutex);
  return state_->answered;
}

// Writes out just when it returns Valid, with both ends inclusive. None tells the caller to ignore
// the header and send the whole body.
RangeParse parse_range(std::string_view header, std::uint64_t total, ByteRange& out) {
  header = trim(header);
  constexpr std::string_view kPrefix = "bytes=";
  if (header.size() < kPrefix.size() || !iequals(header.substr(0, kPrefix.size()), kPrefix)) {
    return RangeParse::None;
  }
  std::string_view spec = trim(header.substr(kPrefix.size()));
  // Several ranges in one header are not split up; the request falls back to the full body.
  if (spec.find(',') != std::string_view::npos) return RangeParse::None;
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return RangeParse::None;
  std::string_view first = trim(spec.substr(0, dash));
  std::string_view last = trim(spec.substr(dash + 1));
  std::uint64_t a = 0, b = 0;
  if (first.empty()) {
    // A suffix: the last `b` bytes.
    if (!parse_u64(last, b)) return RangeParse::None;
    if (b == 0 || total == 0) return RangeParse::Unsatisfiable;
    // With 1000 bytes, "bytes=-200" gives 800-999, and "bytes=-5000" gives 0-999.
    out.start = b >= total ? 0 : total - b;
    out.end = total - 1;
    return RangeParse::Valid;
  }
  if (!parse_u64(first, a)) return RangeParse::None;
  if (last.empty()) {
    b = total == 0 ? 0 : total - 1;
  } else {
    if (!parse_u64(last, b)) return RangeParse::None;
    if (b < a) return RangeParse::None;
    // An end past the body is cut back: "bytes=900-5000" of 1000 bytes becomes 900-999.
    if (total > 0 && b >= total) b = total - 1;
  }
  // This also catches an empty body, where no start is in range.
  if (a >= total) return RangeParse::Unsatisfiable;
  out.start = a;
  out.end = b;
  return RangeParse::Valid;
}

SchemeResponse respond_with_range(const SchemeRequest& request, std::string mime, Bytes body) {
  SchemeResponse r;
  r.mime = std::move(mime);
  r.headers.emplace_back("Accept-Ranges", "bytes");
  const std::uint64_t total = body.size();
  auto header = request.header("Range");
  ByteRange range;
  RangeParse parsed = header ? parse_range(*header, total, range) : RangeParse::None;
  // The 416 reply has no body, but tells the client the real size.
  if (parsed == RangeParse::Unsatisfiable) {
    r.status = 416;
    r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(total));
    return r;
  }
  if (parsed == RangeParse::None) {
    r.status = 200;
    r.body = std::move(body);
    return r;
  }
  r.status = 206;
  r.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.start) + "-" +
                                              std::to_string(range.end) + "/" +
                                              std::to_string(total));
  // end is inclusive, hence the +1: 800-999 copies 200 bytes.
  r.body.assign(body.begin() + static_cast<std::ptrdiff_t>(range.start),
                body.begin() + static_cast<std::ptrdiff_t>(range.end + 1));
  return r;
}

}  // namespace shell
