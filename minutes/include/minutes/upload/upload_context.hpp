#pragma once
// What every audio upload command starts with: the current Minutes Native session, the refusal
// of read-only workspaces for commands that change anything, the check that a stored upload
// belongs to the current minutes backend, and a draft client for that backend.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "minutes/service/minutes_session.hpp"
#include "minutes/upload/offline_draft_client.hpp"
#include "minutes/upload/offline_upload_session.hpp"
#include "base/runtime/task.hpp"

namespace minutes::upload {

// Binds an upload task ("archive", "recorder" or "offline") to the backend it first went to, in
// the runtime ledger of `archive_root`, and refuses it on any other backend
// ("MINUTES_UPLOAD_BACKEND_MISMATCH").
SessionResult<void> verify_upload_backend(const std::filesystem::path& archive_root,
                                          const std::string& kind, const std::string& task_id,
                                          const std::string& base_url);

struct OfflineUploadContext {
  MinutesNativeSession session;
  std::filesystem::path archive_root;
  std::string subject_key;
  std::string workspace_id;
  std::string workspace_platform;
  OfflineDraftClient client;

  OfflineUploadOwner owner() const { return {subject_key, workspace_id, workspace_platform}; }
};

// Resolves the archive root; asked only once the session is known and may write.
using ArchiveRootResolver = std::function<std::expected<std::filesystem::path, MinutesCommandError>()>;

base::Task<std::expected<OfflineUploadContext, MinutesCommandError>> offline_upload_context(
    MinutesSessionContext context, ArchiveRootResolver resolve_root, bool require_write);

}  // namespace minutes::upload
