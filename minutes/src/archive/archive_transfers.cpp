/*
 * Hands out one shared lock per combination of context, account, workspace and meeting, kept in a
 * process-wide table, so callers that name the same four values wait on the same AsyncMutex.
 */
#include "minutes/archive/archive_transfers.hpp"

#include <map>
#include <mutex>
#include <tuple>

namespace minutes::archive_transfer {
namespace {

using Key = std::tuple<std::string, std::string, std::string, std::string>;

struct Table {
  std::mutex mu;
  std::map<Key, std::shared_ptr<base::AsyncMutex>, std::less<>> locks;
};

Table& table() {
  static Table* instance = new Table();  // lives until the process ends, like its uploads
  return *instance;
}

}  // namespace

std::shared_ptr<base::AsyncMutex> ArchiveTransfers::for_meeting(std::string_view context,
                                                                std::string_view account,
                                                                std::string_view workspace_id,
                                                                std::string_view meeting_id) {
  Table& t = table();
  // Guards just the lookup and insertion; the caller acquires the returned lock after this one is
  // released. Entries are not erased.
  const std::lock_guard lock(t.mu);
  auto& entry = t.locks[Key{context, account, workspace_id, meeting_id}];
  if (!entry) entry = std::make_shared<base::AsyncMutex>();
  return entry;
}

}  // namespace minutes::archive_transfer
