// The caches of the core that account and organisation changes empty: the contact list and
// the platform sessions.
#include "matrix_core/client/core/contact_directory.hpp"

#include "client/core/shared_state.hpp"

namespace matrix_core {

Locked<ContactDirectoryCache>& MatrixCore::contact_directory() const {
  return shared_->contact_directory;
}

void MatrixCore::store_contact_candidates(std::span<const ContactCandidate> contacts) const {
  shared_->contact_directory.with([&](ContactDirectoryCache& cache) {
    cache.snapshot = ContactsDirectoryResponse{{contacts.begin(), contacts.end()}, std::nullopt};
    ++cache.generation;
  });
}

void MatrixCore::reset_contact_directory_cache() const {
  shared_->contact_directory.with([](ContactDirectoryCache& cache) {
    cache.snapshot.reset();
    ++cache.generation;
  });
}

const std::shared_ptr<platform_auth::PlatformSessionStore>& MatrixCore::platform_sessions() const {
  return shared_->platform_sessions;
}

void MatrixCore::clear_platform_sessions() const {
  if (shared_->platform_sessions) shared_->platform_sessions->clear();
}

}  // namespace matrix_core
