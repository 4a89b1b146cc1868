/*
 * Builds what an offline upload needs, or returns the first error met on the way. The session
 * comes first, then the role check, the archive root, and a ledger check that the stored
 * identity's upload binding fits the session's backend. The client is made after that check has
 * passed, so a mismatch ends the call before there is a client to send with.
 */
#include "minutes/upload/upload_context.hpp"

#include <fmt/format.h>

#include "minutes/ledger/archive_files.hpp"
#include "minutes/ledger/runtime_ledger.hpp"
#include "base/runtime/blocking.hpp"

namespace minutes::upload {

SessionResult<void> verify_upload_backend(const std::filesystem::path& archive_root,
                                          const std::string& kind, const std::string& task_id,
                                          const std::string& base_url) {
  auto ledger = ledger::RuntimeLedger::open(archive_root);
  if (!ledger) return std::unexpected(MinutesCommandError::from_ledger("open Minutes backend bindings", ledger.error()));
  // Two outcomes are kept apart: an error means the ledger could not answer, while a false value
  // means it did answer and the binding is for another backend.
  auto bound = ledger->bind_upload_backend(kind, task_id, base_url);
  if (!bound) return std::unexpected(MinutesCommandError::from_ledger("read Minutes backend binding", bound.error()));
  if (!*bound) {
    return std::unexpected(MinutesCommandError::make(
        "MINUTES_UPLOAD_BACKEND_MISMATCH", "该音频属于原听记后台，请切回原后台后重试；本地音频仍保留"));
  }
  return {};
}

base::Task<std::expected<OfflineUploadContext, MinutesCommandError>> offline_upload_context(
    MinutesSessionContext context, ArchiveRootResolver resolve_root, bool require_write) {
  auto ensuring = ensure_minutes_session(context);
  auto session = co_await std::move(ensuring);
  if (!session) co_return std::unexpected(std::move(session.error()));
  const MinutesNativeIdentity& identity = session->identity;
  // Callers that pass require_write as false get a context even as a viewer; the others stop here,
  // before the archive root is resolved.
  if (require_write && identity.workspace_role == "viewer") {
    co_return std::unexpected(MinutesCommandError::make("FORBIDDEN", "当前空间角色为只读，不能上传音频"));
  }
  auto resolved = resolve_root();
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  std::filesystem::path archive_root = std::move(*resolved);
  // The session file and the ledger block: they are read on the blocking pool.
  auto checking = base::blocking([&archive_root, backend_url = session->backend_url]() -> SessionResult<void> {
    auto stored = session_backend_identity(archive_root);
    if (!stored) return std::unexpected(std::move(stored.error()));
    // Without a stored identity there is no task id to look up, so the check passes without
    // opening the ledger.
    if (!*stored) return {};
    return verify_upload_backend(archive_root, "offline", (*stored)->second, backend_url);
  });
  // The lambda borrows archive_root from this coroutine's frame, so the path may be moved into the
  // result only after this await.
  if (auto verified = co_await std::move(checking); !verified) co_return std::unexpected(std::move(verified.error()));
  OfflineDraftClient client(session->backend_url, session->access_token,
                            identity.name ? identity.name : identity.email,
                            context.send_minutes_request);
  // The session is copied, not moved: identity still refers into it and is read by the members
  // below.
  OfflineUploadContext out{.session = *session,
                           .archive_root = std::move(archive_root),
                           .subject_key = ledger::subject_key(identity.subject),
                           .workspace_id = identity.workspace_id,
                           .workspace_platform = identity.workspace_platform,
                           .client = std::move(client)};
  co_return out;
}

}  // namespace minutes::upload
