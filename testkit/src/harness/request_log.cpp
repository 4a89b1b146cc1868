/*
 * Keeps a mutex-guarded list of the requests a server received, and wakes waiting tests whenever
 * record() adds one.
 */
#include "testkit/request_log.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>

namespace testkit {

// Orders names without regard to case, so "Content-Type" and "content-type" are the same key.
bool HeaderNameLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](unsigned char x, unsigned char y) {
                                        return std::tolower(x) < std::tolower(y);
                                      });
}

// An absent header and one with an empty value both give an empty string.
std::string RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

void RequestLog::record(const httplib::Request& req) {
  RecordedRequest record{req.method,
                         req.path,
                         {},
                         req.params,
                         RequestHeaders(req.headers.begin(), req.headers.end()),
                         req.body};
  // For "/sync?since=a" the query is "since=a", kept undecoded.
  if (auto q = req.target.find('?'); q != std::string::npos)
    record.query = req.target.substr(q + 1);
  record.remote_port = req.remote_port;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(record));
  }
  recorded_.notify_all();
}

std::vector<RecordedRequest> RequestLog::all() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t RequestLog::size() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void RequestLog::clear() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

// The predicate runs with the mutex held, so it must use the list it is given; calling size() or
// all() from it would deadlock.
bool RequestLog::wait_for(const Predicate& done, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return recorded_.wait_for(lock, timeout, [&] { return done(requests_); });
}

}  // namespace testkit
