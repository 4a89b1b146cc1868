#include "testkit/fault_plan.hpp"

#include "testkit/server_sockets.hpp"

namespace testkit {

Fault Fault::respond(int status, std::string body, std::string content_type) {
  Fault f;
  f.kind = Kind::Respond;
  f.status = status;
  f.body = std::move(body);
  f.content_type = std::move(content_type);
  return f;
}

Fault Fault::delay(std::chrono::milliseconds hold) {
  Fault f;
  f.kind = Kind::Delay;
  f.hold = hold;
  return f;
}

Fault Fault::drop() {
  Fault f;
  f.kind = Kind::Drop;
  return f;
}

Fault Fault::drop_answer() {
  Fault f;
  f.kind = Kind::DropAnswer;
  return f;
}

void FaultPlan::fail_next(Fault fault, std::size_t count) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < count; ++i) next_.push_back(fault);
}

void FaultPlan::fail_route(std::string method, const std::string& pattern, Fault fault,
                           std::size_t count) {
  std::lock_guard lock(mutex_);
  routes_.push_back({std::move(method), std::regex(pattern), std::move(fault), count});
}

void FaultPlan::clear() {
  std::lock_guard lock(mutex_);
  next_.clear();
  routes_.clear();
}

std::optional<Fault> FaultPlan::take(std::string_view method, const std::string& path) {
  std::lock_guard lock(mutex_);
  if (!next_.empty()) {
    Fault f = std::move(next_.front());
    next_.pop_front();
    return f;
  }
  for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
    bool method_matches =
        it->method == method || (head_ == Head::AsGet && it->method == "GET" && method == "HEAD");
    if (it->remaining == 0 || !method_matches || !std::regex_match(path, it->pattern)) continue;
    if (it->remaining != SIZE_MAX) --it->remaining;
    return it->fault;
  }
  return std::nullopt;
}

bool StopSignal::raise() {
  {
    std::lock_guard lock(mutex_);
    if (raised_) return false;
    raised_ = true;
  }
  raised_changed_.notify_all();
  return true;
}

void StopSignal::reset() {
  std::lock_guard lock(mutex_);
  raised_ = false;
}

bool StopSignal::wait_for(std::chrono::milliseconds hold) const {
  std::unique_lock lock(mutex_);
  return raised_changed_.wait_for(lock, hold, [&] { return raised_; });
}

bool play(const Fault& fault, const httplib::Request& req, httplib::Response& res,
          std::uint16_t port, const StopSignal& stop) {
  switch (fault.kind) {
    case Fault::Kind::Respond:
      res.status = fault.status;
      for (const auto& [name, value] : fault.headers) res.set_header(name, value);
      res.set_content(fault.body, fault.content_type.c_str());
      return false;
    case Fault::Kind::Drop:
      shutdown_connection(port, req.remote_port);
      return false;
    case Fault::Kind::Delay:
      if (stop.wait_for(fault.hold)) {
        res.status = 503;
        return false;
      }
      return true;
    case Fault::Kind::DropAnswer:
      return true;
  }
  return true;
}

void play_after(const Fault& fault, const httplib::Request& req, std::uint16_t port) {
  if (fault.kind == Fault::Kind::DropAnswer) shutdown_connection(port, req.remote_port);
}

}  // namespace testkit
