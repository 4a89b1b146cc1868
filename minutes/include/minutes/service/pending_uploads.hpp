#pragma once
// Which of the ledger's pending archive uploads the signed-in account acts on: those of its
// identity (subject key), workspace and platform, over every meeting or for one meeting. The
// texts compare byte for byte; every selection keeps the ledger's order.
#include <string>
#include <string_view>
#include <vector>

#include "minutes/ledger/runtime_ledger.hpp"

namespace minutes {

// The account a selection is made for.
struct PendingUploadOwner {
  std::string subject_key;
  std::string workspace_id;
  std::string workspace_platform;
};

bool owned_by(const ledger::PendingPartUpload& upload, const PendingUploadOwner& owner);

// The meetings of the owner's pending uploads, one entry per upload, in upload order.
std::vector<std::string> meetings_with_pending_uploads(
    const std::vector<ledger::PendingPartUpload>& uploads, const PendingUploadOwner& owner);
// The same meetings sorted and each once: the order in which recovery visits them.
std::vector<std::string> meetings_to_recover(const std::vector<ledger::PendingPartUpload>& uploads,
                                             const PendingUploadOwner& owner);
// Drops, in place, every upload that is not of this meeting and owner.
void keep_pending_uploads_of_meeting(std::vector<ledger::PendingPartUpload>& uploads,
                                     std::string_view meeting_id, const PendingUploadOwner& owner);
// The part numbers, in order: what the upload of one meeting logs as its inventory.
std::vector<std::int64_t> part_numbers(const std::vector<ledger::PendingPartUpload>& uploads);

}  // namespace minutes
