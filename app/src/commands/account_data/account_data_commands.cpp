/*
 * Returns the account's global account data and maintains the recent emoji list stored in it.
 * Adding an emoji resolves the signed-in client, takes that user's lock, fetches and parses the
 * stored list, records the use, and stores the whole list again. Reading uses the same fetch and
 * parse path without the lock and sorts the result. The lock table is shared with the feature hint
 * commands, so their changes for one user also wait for emoji changes.
 */
#include "app/commands/account_data/account_data_commands.hpp"

#include <map>
#include <memory>
#include <mutex>

#include "app/commands/account_data/account_data_contract.hpp"
#include "app/commands/account_data/recent_emoji_contract.hpp"
#include "app/commands/core/account_data_requests.hpp"
#include "app/ipc/error_object.hpp"
#include "base/json/codec.hpp"
#include "base/json/write.hpp"
#include "base/runtime/semaphore.hpp"
#include "matrix_core/client/account_data/account_data.hpp"
#include "matrix_core/client/account_data/account_data_store.hpp"

namespace app::commands {
namespace account_data {

// Two levels of locking: the plain mutex guards only the map and is released on return, while the
// caller awaits the returned lock afterwards. Entries are never erased, so the reference stays
// valid while the map grows. Two calls with the same user ID get the same lock; different users do
// not wait for each other.
base::AsyncMutex& account_data_lock(const std::string& user_id) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<base::AsyncMutex>> locks;
  std::lock_guard guard(mutex);
  // The first request for a user inserts a null pointer here, which the next line fills.
  auto& lock = locks[user_id];
  if (!lock) lock = std::make_unique<base::AsyncMutex>();
  return *lock;
}

}  // namespace account_data

namespace {

using namespace account_data;

using base::json::Value;
using ipc::Call;
using ipc::Outcome;
using matrix_core::CoreError;
using matrix_core::CoreResult;

base::Task<ipc::Reply<std::vector<Value>>> matrix_get_account_data(std::shared_ptr<Call> call,
                                                                   ipc::NoArgs) {
  auto core = core_of(*call);
  if (!core) co_return failed(core.error());
  auto taking = active_client(*core);
  auto active = co_await std::move(taking);
  if (!active) co_return failed(active.error());
  auto reading = matrix_core::load_global_account_data_events(active->client);
  auto events = co_await std::move(reading);
  if (!events) co_return failed(events.error());
  co_return std::move(*events);
}

// Nothing stored yet gives an empty list, but content that cannot be parsed is an error. Were it
// treated as empty too, the next added emoji would overwrite the stored content with a list of
// one.
base::Task<CoreResult<matrix_core::RecentEmojis>> fetch_recent_emojis(
    std::shared_ptr<mxc::Client> client) {
  auto fetching =
      fetch_text(client, std::string(matrix_core::kRecentEmojiType), "get recent emojis");
  auto stored = co_await std::move(fetching);
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  // The outer result says whether the request worked, the inner optional whether there was any
  // content.
  if (!*stored) co_return matrix_core::RecentEmojis{};
  auto content = read_listed_object(**stored, {"recent_emoji"});
  if (!content) {
    co_return std::unexpected(CoreError::matrix("parse recent emojis: " + content.error()));
  }
  auto list = read_recent_emojis_content(*content);
  if (!list) co_return std::unexpected(CoreError::matrix("parse recent emojis: " + list.error()));
  co_return std::move(*list);
}

base::Task<ipc::Reply<void>> matrix_add_recent_emoji(std::shared_ptr<Call> call,
                                                     recent_emoji_contract::EmojiRequest request) {
  // Not trimmed: a blank is an emoji like any other.
  if (request.emoji.empty()) co_return failed(CoreError::invalid_argument("emoji is empty"));
  auto core = core_of(*call);
  if (!core) co_return failed(core.error());
  auto taking = active_client(*core);
  auto active = co_await std::move(taking);
  if (!active) co_return failed(active.error());
  // The guard lives to the end of the coroutine and so covers the fetch, the change and the store.
  // Without it two adds could read the same list, and the later store would lose the emoji of the
  // earlier one. A client without a user ID uses the lock filed under the empty string.
  auto guard_taking = account_data_lock(active->client->user_id().value_or("")).lock();
  auto guard = co_await std::move(guard_taking);

  auto fetching = fetch_recent_emojis(active->client);
  auto list = co_await std::move(fetching);
  if (!list) co_return failed(list.error());
  matrix_core::record_recent_emoji(*list, request.emoji);
  auto content =
      raw_content(matrix_core::recent_emojis_content(*list).to_string(), "recent emojis");
  if (!content) co_return failed(content.error());
  auto storing = store(active->client, std::string(matrix_core::kRecentEmojiType),
                       std::move(*content), "set recent emojis");
  if (auto written = co_await std::move(storing); !written) co_return failed(written.error());
  co_return ipc::Reply<void>{};
}

// Most used first.
base::Task<ipc::Reply<std::vector<std::string>>> matrix_get_recent_emojis(
    std::shared_ptr<Call> call, ipc::NoArgs) {
  auto core = core_of(*call);
  if (!core) co_return failed(core.error());
  auto taking = active_client(*core);
  auto active = co_await std::move(taking);
  if (!active) co_return failed(active.error());
  auto fetching = fetch_recent_emojis(active->client);
  auto list = co_await std::move(fetching);
  if (!list) co_return failed(list.error());
  // Sorting works on this call's own list, so the stored order does not change.
  co_return matrix_core::sorted_recent_emojis(std::move(*list));
}

}  // namespace

// Accepts the content as an object or as an array holding the field's value alone:
// {"recent_emoji": [["x", 3]]} and [[["x", 3]]] both give the pair ("x", 3). One malformed entry
// fails the whole read, so no partial list is returned.
std::expected<std::vector<std::pair<std::string, std::uint64_t>>, std::string>
read_recent_emojis_content(const Value& content) {
  const Value* list = nullptr;
  if (const auto* fields = content.as_array()) {
    // The array form holds the one field in its place.
    if (fields->empty()) {
      return std::unexpected(
          std::string("invalid length 0, expected struct RecentEmojisContent with 1 element"));
    }
    // Extra elements are refused, not ignored: an array of two gives "invalid length 2, expected
    // fewer elements in array".
    if (fields->size() > 1) {
      return std::unexpected("invalid length " + std::to_string(fields->size()) +
                             ", expected fewer elements in array");
    }
    list = &fields->front();
  } else if (!content.is_object()) {
    return std::unexpected("invalid type: " + found_text(content) +
                           ", expected struct RecentEmojisContent");
  } else {
    // An absent field leaves the pointer null, which the check below reports; the array form
    // always sets it.
    list = content.find("recent_emoji");
  }
  if (!list) return std::unexpected(std::string("missing field `recent_emoji`"));
  if (!list->is_array()) {
    return std::unexpected("invalid type: " + found_text(*list) + ", expected a sequence");
  }
  std::vector<std::pair<std::string, std::uint64_t>> out;
  out.reserve(list->as_array()->size());
  for (const Value& entry : *list->as_array()) {
    if (!entry.is_array()) {
      return std::unexpected("invalid type: " + found_text(entry) + ", expected a tuple of size 2");
    }
    const auto& pair = *entry.as_array();
    if (pair.size() != 2) {
      return std::unexpected("invalid length " + std::to_string(pair.size()) +
                             ", expected a tuple of size 2");
    }
    if (!pair[0].is_string()) {
      return std::unexpected("invalid type: " + found_text(pair[0]) + ", expected a string");
    }
    // Signed integers are tested first so that a negative count is reported as a wrong value, not
    // a wrong type: -1 is an "invalid value", while 2.5 or a string falls through to "invalid
    // type".
    if (pair[1].is_i64()) {
      return std::unexpected("invalid value: " + found_text(pair[1]) + ", expected u64");
    }
    if (!pair[1].is_u64()) {
      return std::unexpected("invalid type: " + found_text(pair[1]) + ", expected u64");
    }
    // Entries keep their stored order, and an emoji listed twice stays as two entries.
    out.emplace_back(*pair[0].as_string(), *pair[1].as_u64());
  }
  return out;
}

// The feature hint commands are registered from here as well, so callers of this function need no
// separate call for them.
void register_account_data_commands(ipc::CommandTable& table) {
  table.add(account_data_contract::kGetAccountData, matrix_get_account_data);
  register_feature_hint_commands(table);
  table.add(recent_emoji_contract::kAddRecentEmoji, matrix_add_recent_emoji);
  table.add(recent_emoji_contract::kGetRecentEmojis, matrix_get_recent_emojis);
}

}  // namespace app::commands

template struct base::json::Record<app::commands::recent_emoji_contract::EmojiRequest>;
