/*
 * Three mutex-guarded registries that let one command reach work or files another command
 * registered under a string id. Uploads and hosted creations each store the sending half of a
 * channel and give the receiver to the running work, so a cancel by id can signal it. Their
 * registrations also carry a token, which remove() needs back. Upload selections instead hold
 * picked files under fresh ids until they are taken, released or expired.
 */
#include "app/commands/core/workspace_registries.hpp"

#include "base/crypto/uuid.hpp"
#include "base/text/text.hpp"

namespace app::commands {

using matrix_core::CoreError;

std::expected<ActiveWorkspaceUploads::Registration, CoreError>
ActiveWorkspaceUploads::register_upload(std::string_view upload_id) {
  // Lookups in remove() and cancel() trim the id too, so " u1 " and "u1" name the same upload.
  std::string key(base::text::trim(upload_id));
  if (key.empty()) return std::unexpected(CoreError::invalid_argument("upload id is required"));
  std::lock_guard lock(mutex_);
  if (entries_.contains(key)) {
    return std::unexpected(CoreError::invalid_argument("upload id is already active"));
  }
  auto [sender, receiver] = base::watch::channel(false);
  const RegistrationToken token = next_token_++;
  entries_.emplace(std::move(key), Entry{std::move(sender), token});
  return Registration{std::move(receiver), token};
}

void ActiveWorkspaceUploads::remove(std::string_view upload_id, RegistrationToken token) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(base::text::trim(upload_id));
  // The token ties removal to one registration. If "u1" was registered with token 4, removed and
  // registered again with token 5, a late remove("u1", 4) leaves the new entry alone.
  if (it != entries_.end() && it->second.token == token) entries_.erase(it);
}

void ActiveWorkspaceUploads::cancel(std::string_view upload_id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(base::text::trim(upload_id));
  // Cancelling only raises the flag; the entry stays, and its id stays taken, until remove() is
  // called.
  if (it == entries_.end() || it->second.signal.receiver_count() == 0) return;
  it->second.signal.send(true);
}

std::expected<std::vector<std::string>, CoreError> WorkspaceUploadSelections::add(
    std::vector<BridgeExplorerLocalFile> files, std::chrono::steady_clock::time_point now) {
  std::vector<std::string> ids;
  ids.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    // All ids are made before the lock and before any change to entries_, so a failure here
    // registers none of the files.
    auto id = base::crypto::Uuid::generate();
    if (!id)
      return std::unexpected(CoreError::other("create upload selection id: " + id.error().message));
    ids.push_back(id->to_string());
  }
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [now](const auto& entry) {
    // An entry whose age equals the lifetime exactly is already dropped.
    return now - entry.second.registered_at >= kLocalFileSelectionLifetime;
  });
  for (std::size_t i = 0; i < files.size(); ++i) {
    files[i].registered_at = now;
    entries_.insert_or_assign(ids[i], std::move(files[i]));
  }
  return ids;
}

std::optional<BridgeExplorerLocalFile> WorkspaceUploadSelections::take(
    std::string_view selection_id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(base::text::trim(selection_id));
  if (it == entries_.end()) return std::nullopt;
  // Moved out before the erase, which destroys the stored file; a second take of the same id finds
  // nothing.
  BridgeExplorerLocalFile file = std::move(it->second);
  entries_.erase(it);
  return file;
}

void WorkspaceUploadSelections::release(const std::vector<std::string>& selection_ids) {
  std::lock_guard lock(mutex_);
  for (const std::string& id : selection_ids) {
    if (auto it = entries_.find(base::text::trim(id)); it != entries_.end()) entries_.erase(it);
  }
}

std::size_t WorkspaceUploadSelections::size() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::expected<PendingHostedWorkspaceCreations::Registration, CoreError>
PendingHostedWorkspaceCreations::register_creation(std::string request_id) {
  std::lock_guard lock(mutex_);
  // Request ids are compared exactly as given, without the trimming used for upload ids.
  if (entries_.contains(request_id)) {
    return std::unexpected(CoreError::invalid_argument(
        "duplicate hosted workspace creation request id: " + request_id));
  }
  auto [sender, receiver] = base::oneshot::channel();
  const RegistrationToken token = next_token_++;
  entries_.emplace(std::move(request_id), Entry{std::move(sender), token});
  return Registration{std::move(receiver), token};
}

void PendingHostedWorkspaceCreations::remove(std::string_view request_id, RegistrationToken token) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(request_id);
  if (it != entries_.end() && it->second.token == token) entries_.erase(it);
}

bool PendingHostedWorkspaceCreations::cancel(std::string_view request_id) {
  std::optional<base::oneshot::Sender<base::Unit>> sender;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(request_id);
    if (it == entries_.end()) return false;
    // The sender leaves the map together with its entry, so a repeated cancel returns false and a
    // later remove() for this registration finds nothing to erase.
    sender.emplace(std::move(it->second.sender));
    entries_.erase(it);
  }
  // Sent after the lock is released: the waiting creation may run at once.
  return sender->send(base::Unit{}).has_value();
}

}  // namespace app::commands
