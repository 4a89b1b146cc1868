// The contact list cache of the core.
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

}  // namespace matrix_core
