/*
 * Builds the page records for contact lists, converting each candidate with contact_page and
 * keeping order and duplicates; write_contacts_snapshot in contacts.cpp serializes the result.
 */
#include "matrix_core/dto/people_pages.hpp"

namespace matrix_core {

std::vector<ContactCandidatePage> contact_pages(std::span<const ContactCandidate> candidates) {
  std::vector<ContactCandidatePage> pages;
  pages.reserve(candidates.size());
  for (const ContactCandidate& c : candidates) pages.push_back(contact_page(c));
  return pages;
}

ContactsSnapshotPage contacts_snapshot_page(const std::optional<std::string>& version,
                                            std::span<const ContactCandidate> candidates) {
  // A missing version is passed on as an empty optional, and no candidates give an empty vector.
  return ContactsSnapshotPage{version, contact_pages(candidates)};
}

}  // namespace matrix_core

// The codecs declared in people_pages.hpp, generated once, here.
template struct base::json::Record<matrix_core::ContactsSnapshotPage>;
template struct base::json::Record<matrix_core::RoomDissolveFailure>;
template struct base::json::Record<matrix_core::RoomDissolveOutcome>;
