#pragma once
// The native sign-in service on loopback (HTTPS with a test CA), beside a stand-in for the
// homeserver's authorisation address: the start address redirects to the service, which answers a
// request marked as coming from the native application with a JSON sign-in transaction (and
// anything else with its HTML page). A transaction's status is what the test sets; its cancel
// and completion need the owner secret; the completion redirects to the address the test names.

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "testkit/http_server.hpp"

namespace testkit {

class TestCa;

class SigninService {
 public:
  struct TransactionState {
    std::string owner;
    std::string status = "waiting";
    std::optional<std::string> failure_reason;
    bool page_ready = true;
    bool cancelled = false;
    bool completed = false;
    // Sent as "remembered_organization_identifier" when set: a text, or null for "null".
    std::optional<std::string> remembered_organization;
  };

  static std::expected<std::unique_ptr<SigninService>, std::string> start(const TestCa& ca);

  // The start address on the homeserver's side; it redirects to the service.
  std::string start_url() const;
  // Where a completion sends the browser (the test's callback).
  void set_completion_redirect(std::string url);
  // The next discovery answers this instead of a transaction: status, content type, body.
  void answer_next_discovery(int status, std::string content_type, std::string body);

  // Ids of the transactions issued, oldest first.
  std::vector<std::string> transactions() const;
  void update(const std::string& id, const std::function<void(TransactionState&)>& change);
  TransactionState state(const std::string& id) const;

  HttpServer& front() { return *front_; }
  HttpServer& service() { return *service_; }

 private:
  SigninService() = default;
  void add_routes();

  std::unique_ptr<HttpServer> front_;
  std::unique_ptr<HttpServer> service_;
  mutable std::mutex mu_;
  std::vector<std::string> order_;
  std::map<std::string, TransactionState> transactions_;
  std::string completion_redirect_;
  struct Canned {
    int status;
    std::string content_type, body;
  };
  std::optional<Canned> next_discovery_;
};

}  // namespace testkit
