/*
 * Runs a loopback HTTP collector that keeps the event batches it accepts, so that a test can read
 * back what a client sent. start() registers one POST handler, which has read_batch check the
 * body: a batch of the wrong shape is counted and answered 400, a good one gets the status the
 * test has set. The handler and the accessors share the status, the count and the batches under
 * mutex_.
 */
#include "testkit/analytics_service.hpp"

#include <httplib.h>

#include "base/json/value.hpp"

namespace testkit {
namespace {

constexpr const char* kRoute = R"(/collector/v1/events)";
constexpr std::size_t kBodyLimit = 262'144;

// Lower-case hex only, with dashes at 8, 13, 18 and 23; an id containing "AB" is refused.
bool is_uuid(const std::string& s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    char c = s[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The batch as the collector takes it; nothing when its shape is wrong.
std::optional<ReceivedBatch> read_batch(const std::string& body) {
  if (body.size() > kBodyLimit) return std::nullopt;
  auto doc = base::json::parse(body);
  // Exactly two members, with both names found below, leaves no room for an extra key. Inside an
  // event, extra keys pass.
  if (!doc || !doc->is_object() || doc->as_object()->size() != 2) return std::nullopt;
  const base::json::Value* id = doc->find("batch_id");
  const base::json::Value* events = doc->find("events");
  if (!id || !id->as_string() || !is_uuid(*id->as_string()) || !events || !events->as_array()) {
    return std::nullopt;
  }
  ReceivedBatch batch;
  batch.batch_id = *id->as_string();
  batch.body = body;
  for (const auto& e : *events->as_array()) {
    for (const char* key : {"event_id", "event_name", "occurred_at", "installation_id",
                            "platform", "app_version"}) {
      const base::json::Value* v = e.find(key);
      if (!v || !v->is_string()) return std::nullopt;
    }
    const base::json::Value* schema = e.find("schema_version");
    const base::json::Value* props = e.find("properties");
    if (!schema || !schema->as_u64() || !props || !props->is_object()) return std::nullopt;
    // The loop above has already proved event_id to be a string, so find() and as_string() cannot
    // give null here.
    if (!is_uuid(*e.find("event_id")->as_string())) return std::nullopt;
    batch.event_ids.push_back(*e.find("event_id")->as_string());
    batch.event_names.push_back(*e.find("event_name")->as_string());
  }
  return batch;
}

}  // namespace

std::expected<std::unique_ptr<AnalyticsService>, std::string> AnalyticsService::start() {
  auto http = HttpServer::start();
  if (!http) return std::unexpected(http.error());
  std::unique_ptr<AnalyticsService> service(new AnalyticsService());
  service->http_ = std::move(*http);
  // The handler keeps this raw address, which stays the same when the unique_ptr moves to the
  // caller.
  AnalyticsService* self = service.get();
  service->http_->post(kRoute, [self](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(self->mutex_);
    auto ct = req.get_header_value("Content-Type");
    // The header is compared whole: "application/json; charset=utf-8" counts as malformed.
    auto batch = ct == "application/json" ? read_batch(req.body) : std::nullopt;
    if (!batch) {
      ++self->malformed_;
      res.status = 400;
      return;
    }
    res.status = self->status_;
    // With the status set to 503, a good batch is neither kept nor counted as malformed, so a
    // client's later retry is what shows up in batches_.
    if (res.status >= 200 && res.status <= 299) self->batches_.push_back(std::move(*batch));
  });
  return service;
}

std::string AnalyticsService::base_url() const { return http_->url("/collector/"); }

void AnalyticsService::set_status(int status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

void AnalyticsService::go_down() {
  Fault drop;
  drop.kind = Fault::Kind::Drop;
  http_->fail_route("POST", kRoute, drop);
}

void AnalyticsService::come_back() { http_->clear_faults(); }

std::vector<ReceivedBatch> AnalyticsService::batches() const {
  std::lock_guard lock(mutex_);
  return batches_;
}

std::vector<std::string> AnalyticsService::event_ids() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& b : batches_) out.insert(out.end(), b.event_ids.begin(), b.event_ids.end());
  return out;
}

std::size_t AnalyticsService::malformed() const {
  std::lock_guard lock(mutex_);
  return malformed_;
}

}  // namespace testkit
