/*
 * Marks a feature hint as read and looks that mark up, keeping one JSON record per event type in
 * account data. Both commands turn the feature identifier into a client and an event type through
 * feature_hint_of, then load and parse the record with stored_record. Marking takes the account
 * data lock before it loads, and stores a new record only if none with the same identifier is
 * there. Several identifiers can share one event type, so both commands compare the stored
 * identifier with the requested one.
 */
#include <string>

#include "account_data_requests.hpp"
#include "app/commands/account_data_commands.hpp"
#include "base/json/write.hpp"
#include "matrix_core/client/account_data/account_data.hpp"

namespace app::commands {
namespace {

using namespace account_data;
using ipc::Outcome;

// One feature hint's read record, as stored under its event type.
struct FeatureHintReadState {
  std::uint64_t version = 1;  // 0 to 255
  std::string feature_id;
  std::uint64_t read_at = 0;
};

// The same text serves as the stored content and as the command's answer, for example
// {"version":1,"featureId":"new-composer","readAt":1700000000000}. The identifier comes from the
// caller, so it goes through write_string; the two numbers need no escaping.
std::string record_json(const FeatureHintReadState& r) {
  std::string out = "{\"version\":" + std::to_string(r.version) + ",\"featureId\":";
  base::json::write_string(out, r.feature_id);
  out += ",\"readAt\":" + std::to_string(r.read_at) + "}";
  return out;
}

// All three keys are required; other keys are ignored.
std::expected<FeatureHintReadState, std::string> read_record(const Value& content) {
  if (!content.is_object()) {
    return std::unexpected("invalid type: " + found_text(content) +
                           ", expected struct FeatureHintReadState");
  }
  FeatureHintReadState r;
  // Presence of all three keys is checked before any value, which is what lets the lookups below
  // dereference find() directly. An object holding only readAt is reported as missing version, the
  // first key in this order.
  for (const char* key : {"version", "featureId", "readAt"}) {
    if (!content.find(key)) return std::unexpected("missing field `" + std::string(key) + "`");
  }
  const Value& version = *content.find("version");
  if (!version.is_u64()) {
    return std::unexpected("invalid type: " + found_text(version) + ", expected u8");
  }
  // A version of 255 passes and 256 is an invalid value, while a string such as "1" has already
  // failed above as an invalid type.
  if (*version.as_u64() > 255) {
    return std::unexpected("invalid value: " + found_text(version) + ", expected u8");
  }
  r.version = *version.as_u64();
  const Value& feature = *content.find("featureId");
  if (!feature.is_string()) {
    return std::unexpected("invalid type: " + found_text(feature) + ", expected a string");
  }
  r.feature_id = *feature.as_string();
  const Value& read_at = *content.find("readAt");
  if (!read_at.is_u64()) {
    return std::unexpected("invalid type: " + found_text(read_at) + ", expected u64");
  }
  r.read_at = *read_at.as_u64();
  return r;
}

CoreResult<std::string> event_type_of(std::string_view feature_id) {
  auto type = matrix_core::feature_hint_event_type(feature_id);
  if (!type) return std::unexpected(CoreError::invalid_argument(type.error()));
  return std::move(*type);
}

// Adds the context to the parse error and turns it into a CoreError, so a malformed record fails
// the command instead of counting as unread.
CoreResult<FeatureHintReadState> read_feature_hint(const Value& content) {
  auto record = read_record(content);
  if (!record)
    return std::unexpected(CoreError::matrix("parse feature hint read state: " + record.error()));
  return std::move(*record);
}

// The signed-in client and the event type of a feature, checked in that order.
struct FeatureHint {
  // Not owned, unlike the client, which the shared pointer keeps alive.
  const matrix_core::MatrixCore* core = nullptr;
  std::shared_ptr<mxc::Client> client;
  std::string type;
};

base::Task<CoreResult<FeatureHint>> feature_hint_of(std::shared_ptr<Call> call,
                                                    std::string feature) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto taking = active_client(*core);
  auto active = co_await std::move(taking);
  if (!active) co_return std::unexpected(std::move(active.error()));
  auto type = event_type_of(feature);
  if (!type) co_return std::unexpected(std::move(type.error()));
  co_return FeatureHint{*core, active->client, std::move(*type)};
}

// The stored record of the type; none when nothing is stored.
base::Task<CoreResult<std::optional<FeatureHintReadState>>> stored_record(const FeatureHint& hint) {
  auto fetching = fetch(hint.client, hint.type, "get feature hint read state");
  auto stored = co_await std::move(fetching);
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  // The outer result tells whether the fetch worked, the inner optional whether anything is
  // stored.
  if (!*stored) co_return std::optional<FeatureHintReadState>();
  auto record = read_feature_hint(**stored);
  if (!record) co_return std::unexpected(std::move(record.error()));
  co_return std::optional<FeatureHintReadState>(std::move(*record));
}

base::Task<Outcome> matrix_mark_feature_hint_read(std::shared_ptr<Call> call) {
  auto feature = call->args.required<std::string>("featureId");
  if (!feature) co_return ipc::fail_text(feature.error());
  auto resolving = feature_hint_of(call, *feature);
  auto hint = co_await std::move(resolving);
  if (!hint) co_return failed(hint.error());
  // The lock is taken before the read and the guard lives until the coroutine ends, so the check
  // and the store below form one step for other holders of this lock. Without it two marks could
  // both find nothing and the later one would overwrite the first read time.
  auto locking = account_data_lock(hint->client->user_id().value_or("")).lock();
  auto guard = co_await std::move(locking);

  auto reading = stored_record(*hint);
  auto stored = co_await std::move(reading);
  // A record that cannot be fetched or parsed ends the command here, so it is not overwritten.
  if (!stored) co_return failed(stored.error());
  // Read once is read: the first time stays. A record of another identifier is replaced.
  if (*stored && (*stored)->feature_id == *feature) co_return record_json(**stored);
  FeatureHintReadState record{
      .version = 1,
      .feature_id = *feature,
      .read_at = matrix_core::current_timestamp_millis(hint->core->clock())};
  std::string json = record_json(record);
  auto content = raw_content(json, "feature hint read state");
  if (!content) co_return failed(content.error());
  auto storing =
      store(hint->client, hint->type, std::move(*content), "set feature hint read state");
  if (auto written = co_await std::move(storing); !written) co_return failed(written.error());
  co_return json;
}

base::Task<Outcome> matrix_get_feature_hint_read_state(std::shared_ptr<Call> call) {
  auto feature = call->args.required<std::string>("featureId");
  if (!feature) co_return ipc::fail_text(feature.error());
  auto resolving = feature_hint_of(call, *feature);
  auto hint = co_await std::move(resolving);
  if (!hint) co_return failed(hint.error());
  auto reading = stored_record(*hint);
  auto stored = co_await std::move(reading);
  if (!stored) co_return failed(stored.error());
  // An unread hint is a successful answer, the JSON text null, not an error.
  if (!*stored) co_return std::string("null");
  // Another identifier mapping to the same type ("new_composer" for "new-composer").
  if ((*stored)->feature_id != *feature) {
    co_return failed(CoreError::matrix("feature hint read state does not match " + *feature));
  }
  co_return record_json(**stored);
}

}  // namespace

void register_feature_hint_commands(ipc::CommandTable& table) {
  table.add_async("matrix_mark_feature_hint_read", matrix_mark_feature_hint_read);
  table.add_async("matrix_get_feature_hint_read_state", matrix_get_feature_hint_read_state);
}

}  // namespace app::commands
