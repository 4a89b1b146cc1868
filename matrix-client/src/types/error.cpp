/*
 * Builds errors that can carry a cause, and answers questions about the chain they form. The
 * factories fill an Error from a kind and a text, around an earlier error, or from a failed HTTP
 * reply, whose JSON body supplies the server's code, text and hints. The queries start at the
 * outermost error and follow the cause pointers until null, so a failure is still recognised after
 * callers have wrapped it. Copies of an error share their cause, which is const.
 */
#include "mxc/types/error.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace mxc {

Error::Error() = default;
Error::Error(const Error&) = default;
Error::Error(Error&&) noexcept = default;
Error& Error::operator=(const Error&) = default;
Error& Error::operator=(Error&&) noexcept = default;
Error::~Error() = default;

Error Error::make(ErrorKind kind, std::string message) {
  Error e;
  e.kind = kind;
  e.message = std::move(message);
  return e;
}

Error Error::wrap(ErrorKind kind, std::string message, Error cause) {
  Error e = make(kind, std::move(message));
  e.cause = std::make_shared<const Error>(std::move(cause));
  return e;
}

namespace {
// Members of an unexpected type are skipped and leave their field at its default. A flow without a
// readable stage list still adds an empty entry, so the number of flows matches the reply.
UiaInfo read_uia(const base::json::Value& v) {
  UiaInfo info;
  if (auto* flows = v.find("flows"); flows && flows->as_array()) {
    for (const auto& f : *flows->as_array()) {
      std::vector<std::string> stages;
      if (auto* s = f.find("stages"); s && s->as_array()) {
        for (const auto& st : *s->as_array()) {
          if (auto* t = st.as_string()) stages.push_back(*t);
        }
      }
      info.flows.push_back(std::move(stages));
    }
  }
  if (auto* c = v.find("completed"); c && c->as_array()) {
    for (const auto& st : *c->as_array()) {
      if (auto* t = st.as_string()) info.completed.push_back(*t);
    }
  }
  if (auto* s = v.find("session"); s && s->as_string()) info.session = *s->as_string();
  if (auto* p = v.find("params")) info.params = *p;
  if (auto* s = v.find("errcode"); s && s->as_string()) info.errcode = *s->as_string();
  if (auto* s = v.find("error"); s && s->as_string()) info.error = *s->as_string();
  return info;
}
}  // namespace

Error Error::from_http_status(std::string what, int status, std::string body) {
  Error e;
  e.kind = ErrorKind::Http;
  e.status = status;
  // A body that is not a JSON object, such as an HTML page from a proxy, leaves only the status to
  // report.
  auto parsed = base::json::parse(body);
  if (parsed && parsed->is_object()) {
    if (auto* c = parsed->find("errcode"); c && c->as_string()) e.errcode = *c->as_string();
    if (auto* m = parsed->find("error"); m && m->as_string()) e.server_message = *m->as_string();
    if (auto* s = parsed->find("soft_logout"); s && s->as_bool()) e.soft_logout = *s->as_bool();
    if (auto* r = parsed->find("retry_after_ms"); r && r->as_u64()) {
      // A server's hint, not a command: kept within an hour (and far from overflowing).
      constexpr std::uint64_t kMaxMs = 60 * 60 * 1000;
      e.retry_after = std::chrono::milliseconds(std::min<std::uint64_t>(*r->as_u64(), kMaxMs));
    }
    // A 401 without flows stays an Http error, the kind that is_refresh_refused() looks for.
    if (status == 401 && parsed->find("flows")) {
      e.kind = ErrorKind::UiaRequired;
      e.uia = read_uia(*parsed);
    }
  }
  // With what "join", status 403, code M_FORBIDDEN and text "no", the message becomes "join: HTTP
  // status 403 M_FORBIDDEN (no)".
  std::string detail = fmt::format("HTTP status {}", status);
  if (!e.errcode.empty()) detail += fmt::format(" {}", e.errcode);
  if (!e.server_message.empty()) detail += fmt::format(" ({})", e.server_message);
  if (e.kind == ErrorKind::UiaRequired) detail = "user-interactive authentication required";
  e.message = what.empty() ? detail : fmt::format("{}: {}", what, detail);
  e.body = std::move(body);
  return e;
}

std::vector<std::string> Error::chain() const {
  std::vector<std::string> out;
  for (const Error* e = this; e; e = e->cause.get()) out.push_back(e->message);
  return out;
}

// An error "sync" caused by "timeout" reads "sync: timeout".
std::string Error::full_message() const {
  std::string out;
  for (const Error* e = this; e; e = e->cause.get()) {
    if (!out.empty()) out += ": ";
    out += e->message;
  }
  return out;
}

// An HTTP refusal counts only as the direct cause of a RefreshFailed error and with one of the two
// codes below. The same 401 from an ordinary request, or a 403 with another code, does not.
bool Error::is_refresh_refused() const {
  for (const Error* e = this; e; e = e->cause.get()) {
    if (e->kind == ErrorKind::InvalidGrant) return true;
    if (e->kind != ErrorKind::RefreshFailed) continue;
    const Error* c = e->cause.get();
    if (c && c->kind == ErrorKind::Http && (c->status == 401 || c->status == 403) &&
        (c->errcode == "M_FORBIDDEN" || c->errcode == "M_UNKNOWN_TOKEN")) {
      return true;
    }
    if (c && c->kind == ErrorKind::InvalidGrant) return true;
  }
  return false;
}

bool Error::has_transport(TransportKind k) const {
  for (const Error* e = this; e; e = e->cause.get()) {
    if (e->transport == k) return true;
  }
  return false;
}

const Error* Error::find(ErrorKind k) const {
  for (const Error* e = this; e; e = e->cause.get()) {
    if (e->kind == k) return e;
  }
  return nullptr;
}

}  // namespace mxc
