#include "minutes/service/pending_uploads.hpp"

#include <algorithm>

namespace minutes {

bool owned_by(const ledger::PendingPartUpload& upload, const PendingUploadOwner& owner) {
  return upload.subject_key == owner.subject_key && upload.workspace_id == owner.workspace_id &&
         upload.workspace_platform == owner.workspace_platform;
}

std::vector<std::string> meetings_with_pending_uploads(
    const std::vector<ledger::PendingPartUpload>& uploads, const PendingUploadOwner& owner) {
  std::vector<std::string> out;
  for (const auto& upload : uploads) {
    if (owned_by(upload, owner)) out.push_back(upload.meeting_id);
  }
  return out;
}

std::vector<std::string> meetings_to_recover(const std::vector<ledger::PendingPartUpload>& uploads,
                                             const PendingUploadOwner& owner) {
  auto out = meetings_with_pending_uploads(uploads, owner);
  std::ranges::sort(out);
  auto repeats = std::ranges::unique(out);
  out.erase(repeats.begin(), repeats.end());
  return out;
}

void keep_pending_uploads_of_meeting(std::vector<ledger::PendingPartUpload>& uploads,
                                     std::string_view meeting_id, const PendingUploadOwner& owner) {
  std::erase_if(uploads, [&](const ledger::PendingPartUpload& upload) {
    return upload.meeting_id != meeting_id || !owned_by(upload, owner);
  });
}

std::vector<std::int64_t> part_numbers(const std::vector<ledger::PendingPartUpload>& uploads) {
  std::vector<std::int64_t> out;
  out.reserve(uploads.size());
  for (const auto& upload : uploads) out.push_back(upload.part_number);
  return out;
}

}  // namespace minutes
