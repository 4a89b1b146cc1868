/*
 * Keeps a user's starred threads, archived threads and saved phrases in Matrix global account
 * data. The loaders treat a type with nothing stored as an empty list, not as an error. Storing a
 * starred or archived list first reads the stored one and stops if it cannot be parsed, then
 * normalizes, writes the whole list and returns what was written. Saved phrases come from a
 * separate sync request instead, and saving one loads the list, changes it in memory and writes it
 * back whole.
 */
#include "matrix_core/client/account_data/account_data_store.hpp"

#include "base/json/codec.hpp"
#include "mxc/api/api.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/error.hpp"

namespace matrix_core {
namespace {

CoreError matrix_error(const mxc::Error& error) {
  return from_mxc("", error);
}

// `context` names the step in the error text ("get starred threads: ...").
base::Task<CoreResult<std::optional<base::json::Value>>> read_type(
    std::shared_ptr<mxc::Client> client, std::string_view type, std::string_view context) {
  // `type` and `context` are views, and `context` is read after the suspension, so callers must
  // pass text that outlives the task; the ones here pass constants and literals.
  auto request = client->global_account_data(std::string(type));
  auto stored = co_await std::move(request);
  if (!stored) co_return std::unexpected(from_mxc(context, stored.error()));
  // Two layers come back: the outer result says whether the request worked, and the inner optional
  // is empty when nothing is stored under this type. Callers must test both before dereferencing.
  co_return std::move(*stored);
}

// `content` becomes the complete content of the type, not a patch to it, so callers must pass the
// full list.
base::Task<CoreResult<void>> write_type(std::shared_ptr<mxc::Client> client, std::string_view type,
                                        base::json::Value content, std::string_view context = "") {
  auto request = client->set_global_account_data(std::string(type), std::move(content));
  auto written = co_await std::move(request);
  if (!written) co_return std::unexpected(from_mxc(context, written.error()));
  co_return CoreResult<void>{};
}

// Takes the list by const reference, so the caller still has it to return after the write.
base::json::Value archived_content(const std::vector<ArchivedRoomThreads>& rooms) {
  return base::json::to_value(ArchivedThreadsContent{.rooms = rooms});
}

}  // namespace

base::Task<CoreResult<std::vector<StarredThreadEntry>>> load_starred_threads(
    std::shared_ptr<mxc::Client> client) {
  auto read = read_type(client, kStarredThreadsType, "get starred threads");
  auto stored = co_await std::move(read);
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  // A list that was never written reads as empty, so a new account gets no error.
  if (!*stored) co_return std::vector<StarredThreadEntry>{};
  co_return normalize_starred_threads_content(**stored);
}

namespace {

// A list stored in a form this client cannot read (another client's, or a damaged one) is kept:
// a write would replace what the user had with what the page could see of it, which is nothing.
base::Task<CoreResult<void>> check_stored_list_readable(std::shared_ptr<mxc::Client> client,
                                                         std::string_view type,
                                                         std::string_view context, bool starred) {
  // A failed read also blocks the write, since the state of the stored list is then unknown.
  auto read = read_type(client, type, context);
  auto stored = co_await std::move(read);
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  // Nothing is stored, so a write has nothing to destroy.
  if (!*stored) co_return CoreResult<void>{};
  if (starred) {
    // Only whether the parse succeeds matters here; the parsed threads are dropped, because the
    // caller's list replaces them.
    auto threads = starred_threads_from_account_data(&**stored);
    if (!threads) {
      co_return std::unexpected(CoreError::matrix("the stored starred threads could not be read: " +
                                                  threads.error().message));
    }
  } else {
    auto rooms = archived_threads_from_account_data(&**stored);
    if (!rooms) {
      co_return std::unexpected(CoreError::matrix(
          "the stored archived threads could not be read: " + rooms.error().message));
    }
  }
  co_return CoreResult<void>{};
}

}  // namespace

// Replaces the stored list with `threads` and returns the normalized form, which callers should
// keep in place of what they passed in. Entries stored meanwhile are not merged in.
base::Task<CoreResult<std::vector<StarredThreadEntry>>> store_starred_threads(
    std::shared_ptr<mxc::Client> client, std::vector<StarredThreadEntry> threads) {
  // Must come before the write: once the new content is sent, an unreadable old list can no longer
  // be kept.
  auto check = check_stored_list_readable(client, kStarredThreadsType, "set starred threads", true);
  if (auto readable = co_await std::move(check); !readable) {
    co_return std::unexpected(std::move(readable.error()));
  }
  // Normalized once, before it is serialized, so the returned list is the same one that was
  // written.
  auto normalized = normalize_starred_threads(std::move(threads));
  auto content = base::json::to_value(StarredThreadsContent{.threads = normalized});
  auto write = write_type(client, kStarredThreadsType, std::move(content), "set starred threads");
  if (auto written = co_await std::move(write); !written) {
    co_return std::unexpected(std::move(written.error()));
  }
  co_return normalized;
}

base::Task<CoreResult<std::vector<ArchivedRoomThreads>>> load_archived_threads(
    std::shared_ptr<mxc::Client> client, std::uint64_t now_ms) {
  auto read = read_type(client, kArchivedThreadsType, "get archived threads");
  auto stored = co_await std::move(read);
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  if (!*stored) co_return std::vector<ArchivedRoomThreads>{};
  // The time comes from the caller, as it does in store_archived_threads, rather than from a clock
  // read here.
  co_return normalize_archived_threads_content(**stored, now_ms);
}

// Follows the same order as store_starred_threads: check, normalize, write, return the normalized
// list.
base::Task<CoreResult<std::vector<ArchivedRoomThreads>>> store_archived_threads(
    std::shared_ptr<mxc::Client> client, std::vector<ArchivedRoomThreads> rooms,
    std::uint64_t now_ms) {
  auto check =
      check_stored_list_readable(client, kArchivedThreadsType, "set archived threads", false);
  if (auto readable = co_await std::move(check); !readable) {
    co_return std::unexpected(std::move(readable.error()));
  }
  auto normalized = normalize_archived_threads(std::move(rooms), now_ms);
  auto write = write_type(client, kArchivedThreadsType, archived_content(normalized),
                          "set archived threads");
  if (auto written = co_await std::move(write); !written) {
    co_return std::unexpected(std::move(written.error()));
  }
  co_return normalized;
}

// Asks for a full sync with no since token, so the answer holds the current phrases and not just
// changes. The zero timeout makes the server answer at once.
base::Task<CoreResult<std::vector<SavedPhraseDto>>> load_saved_phrases(
    std::shared_ptr<mxc::Client> client) {
  // Sent by hand rather than through the client's sync, so that neither its sync token nor its
  // stored state moves.
  std::string path = "/_matrix/client/v3/sync" +
                     mxc::api::query({{"timeout", "0"},
                                      {"filter", account_data_only_sync_settings().to_string()}});
  auto request = client->api().send("GET", std::move(path), std::nullopt);
  auto answered = co_await std::move(request);
  if (!answered) co_return std::unexpected(matrix_error(answered.error()));
  auto synced = mxc::parse_sync_response(answered->body);
  if (!synced) {
    co_return std::unexpected(CoreError::matrix("parse saved phrases: " + synced.error().message));
  }
  auto phrases = saved_phrases_from_sync(*synced);
  if (!phrases) co_return std::unexpected(std::move(phrases.error()));
  // An empty optional means the answer gave no phrase list; it becomes an empty one here, whereas
  // read_saved_phrases passes the difference on to its caller.
  auto list = phrases->value_or(std::vector<SavedPhraseDto>{});
  normalize_saved_phrases(list);
  co_return list;
}

// Returns the JSON of each global account data event in the order of the answer, without
// interpreting any type. The offline presence setting keeps this request from marking the user as
// online.
base::Task<CoreResult<std::vector<base::json::Value>>> load_global_account_data_events(
    std::shared_ptr<mxc::Client> client) {
  // Without a since token the answer carries the whole global account data.
  std::string path = "/_matrix/client/v3/sync" +
                     mxc::api::query({{"timeout", "0"},
                                      {"set_presence", "offline"},
                                      {"filter", account_data_only_sync_settings().to_string()}});
  auto request = client->api().send("GET", std::move(path), std::nullopt);
  auto answered = co_await std::move(request);
  if (!answered) co_return std::unexpected(from_mxc("get account data", answered.error()));
  auto synced = mxc::parse_sync_response(answered->body);
  if (!synced) {
    co_return std::unexpected(CoreError::matrix("parse account data: " + synced.error().message));
  }
  std::vector<base::json::Value> events;
  events.reserve(synced->account_data.events.size());
  for (const auto& event : synced->account_data.events) events.push_back(event.json());
  co_return events;
}

base::Task<CoreResult<std::vector<SavedPhraseDto>>> save_phrase(std::shared_ptr<mxc::Client> client,
                                                                SavedPhraseDto phrase,
                                                                std::uint64_t now_ms) {
  // A failed load ends the save. Going on with an empty list would overwrite the stored phrases
  // with just the new one.
  auto load = load_saved_phrases(client);
  auto list = co_await std::move(load);
  if (!list) co_return std::unexpected(std::move(list.error()));
  // Edits the loaded list in place; a false result skips the write and returns the list as it
  // stands.
  if (!record_saved_phrase(*list, std::move(phrase), now_ms)) co_return std::move(*list);
  auto write = write_type(client, kSavedPhrasesType, saved_phrases_content(*list));
  if (auto written = co_await std::move(write); !written) {
    co_return std::unexpected(std::move(written.error()));
  }
  co_return std::move(*list);
}

}  // namespace matrix_core
