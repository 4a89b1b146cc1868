/*
 * Runs a sign-in exchange for tests on two TLS servers: the front one redirects a single sign-on
 * start to the second, which opens transactions and answers their status, cancel and complete
 * calls. The authorize path hands out an id and an owner secret, and the later calls must carry
 * that secret as a bearer token. A test moves a transaction along with update() and reads it back
 * with state(). Request handlers and test calls share the transactions, their order, the
 * completion redirect and the one-shot discovery answer, all under mu_.
 */
#include "testkit/signin_service.hpp"

#include <httplib.h>

#include <openssl/rand.h>

#include <random>

#include "base/crypto/uuid.hpp"
#include "base/json/value.hpp"
#include "testkit/test_ca.hpp"

namespace testkit {
namespace {

constexpr const char* kAuthorizePath = "/upstream/tamsione/authorize";

std::string owner_secret() {
  // The alphabet has exactly 64 characters, so b % 64 picks each one equally often from a random
  // byte (256 / 64 = 4 byte values per character). A byte of 130 gives index 2, 'C'. 43 characters
  // of 6 bits each carry 258 random bits.
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  unsigned char bytes[43];
  RAND_bytes(bytes, sizeof bytes);
  std::string out;
  for (unsigned char b : bytes) out += kAlphabet[b % 64];
  return out;
}

std::string bearer_of(const httplib::Request& req) {
  // A missing header or another scheme gives an empty string, which does not equal the
  // 43-character secret a transaction starts with.
  auto value = req.get_header_value("Authorization");
  return value.starts_with("Bearer ") ? value.substr(7) : std::string();
}

}  // namespace

std::expected<std::unique_ptr<SigninService>, std::string> SigninService::start(const TestCa& ca) {
  std::unique_ptr<SigninService> s(new SigninService());
  auto front = HttpServer::start({.tls = &ca});
  if (!front) return std::unexpected(front.error());
  auto service = HttpServer::start({.tls = &ca});
  if (!service) return std::unexpected(service.error());
  // Both servers must be in place before add_routes(), whose handlers keep `this` and build URLs
  // from service_. The object lives on the heap, so that pointer stays good when the unique_ptr is
  // returned.
  s->front_ = std::move(*front);
  s->service_ = std::move(*service);
  s->add_routes();
  return s;
}

std::string SigninService::start_url() const {
  return front_->url("/_matrix/client/v3/login/sso/redirect?redirectUrl=x");
}

void SigninService::set_completion_redirect(std::string url) {
  // The redirect is read when a transaction completes, so it can be set or changed until then.
  std::lock_guard lock(mu_);
  completion_redirect_ = std::move(url);
}

void SigninService::answer_next_discovery(int status, std::string content_type, std::string body) {
  // Held for a single request: the next authorize call takes it, and a second call before that
  // replaces it.
  std::lock_guard lock(mu_);
  next_discovery_ = Canned{status, std::move(content_type), std::move(body)};
}

std::vector<std::string> SigninService::transactions() const {
  // Returns a copy in the order the transactions were opened.
  std::lock_guard lock(mu_);
  return order_;
}

void SigninService::update(const std::string& id,
                           const std::function<void(TransactionState&)>& change) {
  // `change` runs with mu_ held, so it must not call back into this object's locking methods such
  // as state(). An unknown id is ignored.
  std::lock_guard lock(mu_);
  if (auto it = transactions_.find(id); it != transactions_.end()) change(it->second);
}

SigninService::TransactionState SigninService::state(const std::string& id) const {
  // An unknown id gives a default state, which a caller cannot tell from a fresh transaction
  // except by its empty owner.
  std::lock_guard lock(mu_);
  auto it = transactions_.find(id);
  return it == transactions_.end() ? TransactionState{} : it->second;
}

void SigninService::add_routes() {
  // The homeserver's side: its single sign-on start hands over to the service.
  front_->get("/_matrix/client/v3/login/sso/redirect",
              [this](const httplib::Request&, httplib::Response& res) {
                res.status = 302;
                res.set_header("Location", service_->url(kAuthorizePath));
              });

  service_->get(kAuthorizePath, [this](const httplib::Request& req, httplib::Response& res) {
    std::unique_lock lock(mu_);
    // The exchange empties next_discovery_ while taking it, so the answer is used once. It comes
    // before the header check and opens no transaction.
    if (auto canned = std::exchange(next_discovery_, std::nullopt)) {
      res.status = canned->status;
      res.set_content(canned->body, canned->content_type);
      return;
    }
    // Without this header the caller gets an ordinary HTML page and nothing is recorded.
    if (req.get_header_value("x-tovra-app-native-login") != "1") {
      res.set_content("<!DOCTYPE html><p>Sign in</p>", "text/html");
      return;
    }
    auto uuid = base::crypto::Uuid::generate();
    std::string id = uuid ? uuid->to_string() : "00000000-0000-4000-8000-000000000000";
    TransactionState state;
    state.owner = owner_secret();
    transactions_[id] = state;
    order_.push_back(id);
    // What follows uses only the local id and the local copy of the state, so other requests need
    // not wait while the answer is built.
    lock.unlock();
    std::string base = service_->url("/native-login/" + id + "/");
    auto body = base::json::Value::object(
        {{"transaction_id", id},
         {"method", "dingtalk"},
         // The page's one-time ticket, as the service hands it out.
         {"page_url", base + "bootstrap?ticket=" + owner_secret()},
         {"status_url", base + "status"},
         {"cancel_url", base + "cancel"},
         {"complete_url", service_->url(std::string(kAuthorizePath) + "/native-complete")},
         {"logout_url", service_->url("/session/end")},
         {"expires_in", std::uint64_t{600}},
         {"owner", state.owner},
         {"version", std::uint64_t{1}}});
    res.set_content(body.to_string(), "application/json");
  });

  // Looks up the transaction and checks its bearer secret. The caller must hold mu_ and keep it
  // for as long as it uses the returned pointer, which points into the map. On null the 401 answer
  // is already written, so the handler just returns.
  auto authorized = [this](const httplib::Request& req, httplib::Response& res,
                           const std::string& id) -> TransactionState* {
    auto it = transactions_.find(id);
    if (it == transactions_.end() || bearer_of(req) != it->second.owner) {
      res.status = 401;
      res.set_content(R"({"error":"unauthorized"})", "application/json");
      return nullptr;
    }
    return &it->second;
  };

  service_->get("/native-login/([^/]+)/status", [this, authorized](const httplib::Request& req,
                                                                   httplib::Response& res) {
    std::lock_guard lock(mu_);
    auto* t = authorized(req, res, req.matches[1]);
    if (!t) return;
    auto body = base::json::Value::object({{"status", t->status}, {"page_ready", t->page_ready}});
    if (t->failure_reason) body.set("failure_reason", *t->failure_reason);
    // Three cases: unset leaves the field out, the text "null" sends a JSON null, and other text
    // is sent as a string.
    if (t->remembered_organization) {
      body.set("remembered_organization_identifier",
               *t->remembered_organization == "null"
                   ? base::json::Value()
                   : base::json::Value(*t->remembered_organization));
    }
    res.set_content(body.to_string(), "application/json");
  });
  service_->post("/native-login/([^/]+)/cancel",
                 [this, authorized](const httplib::Request& req, httplib::Response& res) {
                   std::lock_guard lock(mu_);
                   auto* t = authorized(req, res, req.matches[1]);
                   if (!t) return;
                   // Only the flag changes: status calls go on reporting the old status, while
                   // completion is refused from now on.
                   t->cancelled = true;
                   res.status = 204;
                 });
  service_->post(std::string(kAuthorizePath) + "/native-complete",
                 [this](const httplib::Request& req, httplib::Response& res) {
                   std::lock_guard lock(mu_);
                   auto body = base::json::parse(req.body);
                   const auto* id =
                       body && body->is_object() ? body->find("transaction_id") : nullptr;
                   // A body that is not JSON, has no transaction_id or has one that is not a
                   // string ends up at end(), and so gets the same 400 as an unknown id.
                   auto it = id && id->as_string() ? transactions_.find(*id->as_string())
                                                   : transactions_.end();
                   // No handler here sets the status, so a test has to make it "ready" through
                   // update() before completion can succeed.
                   if (it == transactions_.end() || bearer_of(req) != it->second.owner ||
                       it->second.status != "ready" || it->second.cancelled) {
                     res.status = 400;
                     res.set_content(R"({"error":"invalid_transaction"})", "application/json");
                     return;
                   }
                   it->second.completed = true;
                   res.status = 302;
                   res.set_header("Location", completion_redirect_);
                 });
}

}  // namespace testkit
