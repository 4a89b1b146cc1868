#pragma once
// The record of every request a loopback server received, for tests to read and wait on.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace httplib {
struct Request;
}  // namespace httplib

namespace testkit {

// Orders header names regardless of case, as cpp-httplib's own header map does.
struct HeaderNameLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
// A request's query parameters and its header fields, with the same keys, order and lookups as
// cpp-httplib's `Params` and `Headers`, so that a test reading them needs no <httplib.h>.
using RequestParams = std::multimap<std::string, std::string>;
using RequestHeaders = std::multimap<std::string, std::string, HeaderNameLess>;

// One request as the server received it.
struct RecordedRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // the raw text after '?', empty when there is none
  RequestParams params;
  RequestHeaders headers;  // case-insensitive keys, repeated headers kept
  std::string body;
  // The client's port of the connection it came on: requests on one connection share it.
  int remote_port = 0;

  // The first value of a header, or "" when absent.
  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const { return headers.count(name) != 0; }
};

// The requests in the order they arrived. Safe to use from any thread.
class RequestLog {
 public:
  using Predicate = std::function<bool(const std::vector<RecordedRequest>&)>;

  // Adds `req` and wakes whoever waits.
  void record(const httplib::Request& req);
  std::vector<RecordedRequest> all() const;
  std::size_t size() const;
  void clear();
  // Blocks until `done` holds for the requests recorded so far (it runs with the log locked);
  // false when `timeout` passed first.
  bool wait_for(const Predicate& done, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace testkit
