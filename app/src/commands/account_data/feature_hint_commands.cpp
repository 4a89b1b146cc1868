/*
 * Records when a user first read a feature hint, as a global account data event whose type is
 * derived from the feature identifier. Both commands resolve the client and event type with
 * feature_hint_of and load the event with stored_record. Marking does its load and store under the
 * per-user lock shared with the recent emoji commands; the plain read takes no lock. Different
 * identifiers can share one event type, so both commands compare the identifier inside the record
 * with the requested one.
 */
#include <string>

#include "app/commands/account_data/account_data_commands.hpp"
#include "app/commands/account_data/feature_hint_contract.hpp"
#include "app/commands/core/account_data_requests.hpp"
#include "app/ipc/command_table.hpp"
#include "matrix_core/client/account_data/account_data.hpp"
#include "matrix_core/dto/contacts.hpp"

namespace app::commands {
namespace {

using namespace account_data;
using namespace feature_hint_contract;
using ipc::Reply;
using matrix_core::FeatureHintReadState;

// An identifier that yields no event type becomes an invalid argument error, which sets it apart
// from failed requests and unreadable content.
CoreResult<std::string> event_type_of(std::string_view feature_id) {
  auto type = matrix_core::feature_hint_event_type(feature_id);
  if (!type) return std::unexpected(CoreError::invalid_argument(type.error()));
  return std::move(*type);
}

// Unknown keys are ignored; all three of the record's are required, each given once.
CoreResult<FeatureHintReadState> read_feature_hint(std::string_view json) {
  auto content = read_listed_object(json, {"version", "featureId", "readAt"});
  if (!content) {
    return std::unexpected(CoreError::matrix("parse feature hint read state: " + content.error()));
  }
  // Decoding has two stages, the listed keys and then the typed record; failures of either carry
  // the same prefix.
  auto record = base::json::from_value<FeatureHintReadState>(*content);
  if (!record) {
    return std::unexpected(
        CoreError::matrix("parse feature hint read state: " + record.error().message));
  }
  return std::move(*record);
}

// The signed-in client and the event type of a feature, checked in that order.
struct FeatureHint {
  // Not owned: the core must outlive this value, because marking still asks it for the clock.
  const matrix_core::MatrixCore* core = nullptr;
  std::shared_ptr<mxc::Client> client;
  std::string type;
};

// The identifier is taken by value so that the coroutine owns it across the await. With nobody
// signed in, even an unusable identifier gets the client's error, since the type is derived last.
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
  auto fetching = fetch_text(hint.client, hint.type, "get feature hint read state");
  auto stored = co_await std::move(fetching);
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  // An empty optional is a success here, which lets callers tell "never read" from a failed
  // request.
  if (!*stored) co_return std::optional<FeatureHintReadState>();
  auto record = read_feature_hint(**stored);
  if (!record) co_return std::unexpected(std::move(record.error()));
  co_return std::optional<FeatureHintReadState>(std::move(*record));
}

base::Task<Reply<FeatureHintReadState>> matrix_mark_feature_hint_read(std::shared_ptr<Call> call,
                                                                       FeatureIdRequest request) {
  const std::string& feature = request.feature_id;
  auto resolving = feature_hint_of(call, feature);
  auto hint = co_await std::move(resolving);
  if (!hint) co_return failed(hint.error());
  // The lock needs the user ID and so comes after resolving, but it must precede the read.
  // Otherwise two calls could both find nothing stored, and the later write would replace the
  // first reading time.
  auto locking = account_data_lock(hint->client->user_id().value_or("")).lock();
  auto guard = co_await std::move(locking);

  auto reading = stored_record(*hint);
  auto stored = co_await std::move(reading);
  if (!stored) co_return failed(stored.error());
  // Read once is read: the first time stays. A record of another identifier is replaced.
  if (*stored && (*stored)->feature_id == feature) co_return std::move(**stored);
  // Reached when nothing is stored or the record names another identifier. If "new_composer" is
  // stored and "new-composer" is marked, the new record overwrites the old one with the current
  // time.
  FeatureHintReadState record{
      .version = matrix_core::kFeatureHintReadStateVersion,
      .feature_id = feature,
      .read_at = matrix_core::current_timestamp_millis(hint->core->clock())};
  auto content = raw_content(base::json::to_json(record), "feature hint read state");
  if (!content) co_return failed(content.error());
  auto storing =
      store(hint->client, hint->type, std::move(*content), "set feature hint read state");
  if (auto written = co_await std::move(storing); !written) co_return failed(written.error());
  // The answer is the record built above; it is not fetched again after the write.
  co_return record;
}

base::Task<Reply<std::optional<FeatureHintReadState>>> matrix_get_feature_hint_read_state(
    std::shared_ptr<Call> call, FeatureIdRequest request) {
  const std::string& feature = request.feature_id;
  auto resolving = feature_hint_of(call, feature);
  auto hint = co_await std::move(resolving);
  if (!hint) co_return failed(hint.error());
  auto reading = stored_record(*hint);
  auto stored = co_await std::move(reading);
  if (!stored) co_return failed(stored.error());
  // A hint that was never marked is answered with no value, not with an error.
  if (!*stored) co_return std::nullopt;
  // Another identifier mapping to the same type ("new_composer" for "new-composer").
  if ((*stored)->feature_id != feature) {
    // Reading refuses a record that marking would replace: once "new-composer" is marked, asking
    // for "new_composer" fails here.
    co_return failed(CoreError::matrix("feature hint read state does not match " + feature));
  }
  co_return std::move(*stored);
}

}  // namespace

void register_feature_hint_commands(ipc::CommandTable& table) {
  table.add(kMarkFeatureHintRead, matrix_mark_feature_hint_read);
  table.add(kGetFeatureHintReadState, matrix_get_feature_hint_read_state);
}

}  // namespace app::commands

// Emits the JSON members of the request record in this object file.
template struct base::json::Record<app::commands::feature_hint_contract::FeatureIdRequest>;
