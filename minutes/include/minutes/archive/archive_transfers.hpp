#pragma once
// One upload at a time per archive: a process-wide table of locks, one per key of four texts (the
// uploader's own context, then the account, the workspace and the meeting of the archive). Equal
// keys share one lock; entries are made on first use and kept.
#include <memory>
#include <string>
#include <string_view>

#include "base/runtime/semaphore.hpp"

namespace minutes::archive_transfer {

class ArchiveTransfers {
 public:
  // The lock of the key; the caller holds it while it uploads the archive's parts.
  static std::shared_ptr<base::AsyncMutex> for_meeting(std::string_view context,
                                                       std::string_view account,
                                                       std::string_view workspace_id,
                                                       std::string_view meeting_id);
};

}  // namespace minutes::archive_transfer
