#pragma once
// The usage analytics collector for tests: on loopback, it accepts POST "<base>/v1/events" with
// a batch {"batch_id", "events"} and checks its shape as strictly as the collector does, keeps
// every accepted batch, answers with a status the test chooses, and can be "down" (every
// connection dropped without an answer).

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testkit/http_server.hpp"

namespace testkit {

struct ReceivedBatch {
  std::string batch_id;
  std::vector<std::string> event_ids;
  std::vector<std::string> event_names;
  std::string body;
};

class AnalyticsService {
 public:
  static std::expected<std::unique_ptr<AnalyticsService>, std::string> start();

  // The collector base URL ("http://127.0.0.1:<port>/collector/").
  std::string base_url() const;
  void set_status(int status);
  void go_down();
  void come_back();
  std::vector<ReceivedBatch> batches() const;
  // Every event id received, in order, repeats included.
  std::vector<std::string> event_ids() const;
  // Requests refused for their shape (answered 400).
  std::size_t malformed() const;
  HttpServer& http() { return *http_; }

 private:
  AnalyticsService() = default;
  std::unique_ptr<HttpServer> http_;
  mutable std::mutex mutex_;
  int status_ = 202;
  std::vector<ReceivedBatch> batches_;
  std::size_t malformed_ = 0;
};

}  // namespace testkit
