#include "matrix_core/client/event_sink/event_sink.hpp"

#include "matrix_core/dto/contacts.hpp"

namespace matrix_core {

std::string_view sync_status_text(SyncStatus status) {
  switch (status) {
    case SyncStatus::Idle:
      return "idle";
    case SyncStatus::Syncing:
      return "syncing";
    case SyncStatus::Error:
      return "error";
    case SyncStatus::Offline:
      return "offline";
  }
  return "error";
}

void EventSink::contacts_updated(std::vector<ContactCandidate>) {}

}  // namespace matrix_core
