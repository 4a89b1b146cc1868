/*
 * Turns contacts and dissolve members into JSON text, and interprets membership names and feature
 * ids. Candidates first go through contact_page, so the array, snapshot and update forms carry the
 * same eight fields. The array writers append to the caller's string and do not clear it.
 */
#include "matrix_core/dto/contacts.hpp"

#include "matrix_core/dto/json_fields.hpp"
#include "matrix_core/dto/people_pages.hpp"

namespace matrix_core {

// Initialization is by position: the order must match the fields of ContactCandidatePage, and
// swapping two of the same type would still compile.
ContactCandidatePage contact_page(const ContactCandidate& c) {
  return ContactCandidatePage{c.user_id,         c.display_name,      c.avatar_url,
                              c.kind,            c.organization_id,   c.organization_name,
                              c.agent_source,    c.assistant_scope};
}

void write_contact_candidates(std::string& out, std::span<const ContactCandidate> candidates) {
  out.push_back('[');
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    // The comma goes before each element but the first, so three candidates give [a,b,c] and an
    // empty span gives [].
    if (k) out.push_back(',');
    base::json::write(contact_page(candidates[k]), out);
  }
  out.push_back(']');
}

// Through the snapshot's page record, so that the two cannot drift apart.
void write_contacts_snapshot(std::string& out, const std::optional<std::string>& version,
                             std::span<const ContactCandidate> candidates) {
  base::json::write(contacts_snapshot_page(version, candidates), out);
}

void write_contacts_updated(std::string& out, std::span<const ContactCandidate> candidates) {
  ContactsUpdatedPayload payload;
  payload.contacts.reserve(candidates.size());
  for (const ContactCandidate& c : candidates) payload.contacts.push_back(contact_page(c));
  base::json::write(payload, out);
}

RoomMembership room_membership_from(std::string_view text) {
  // The lookup result is discarded, so this starting value is what the caller gets for text for
  // which lookup stores nothing.
  RoomMembership m = RoomMembership::Unknown;
  (void)base::json::Codec<RoomMembership>::lookup(text, m);
  return m;
}

void write_dissolve_members(std::string& out, bool& first, std::string_view key,
                            std::span<const RoomDissolveMember> members) {
  // The key comes first, with the caller's first flag handed to write_key; the value is then an
  // array, [] when there are no members.
  write_key(out, first, key);
  out.push_back('[');
  for (std::size_t k = 0; k < members.size(); ++k) {
    if (k) out.push_back(',');
    base::json::write(members[k], out);
  }
  out.push_back(']');
}

std::expected<std::string, std::string> feature_hint_event_type(std::string_view feature_id) {
  bool valid = !feature_id.empty();
  for (char c : feature_id) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) valid = false;
  }
  if (!valid)
    return std::unexpected("feature id must contain lowercase letters, digits, and hyphens");
  std::string type = "tamsi.feature_hint.";
  // The id dark-mode-2 becomes tamsi.feature_hint.dark_mode_2. Underscores were rejected above, so
  // two different ids cannot end up with the same event type.
  for (char c : feature_id) type.push_back(c == '-' ? '_' : c);
  return type;
}

}  // namespace matrix_core

// The codecs declared in contacts.hpp, generated once, here.
template struct base::json::UnitEnum<matrix_core::ContactKind>;
template struct base::json::Record<matrix_core::ContactCandidate>;
template struct base::json::Record<matrix_core::ContactCandidatePage>;
template struct base::json::Record<matrix_core::ContactsUpdatedPayload>;
template struct base::json::UnitEnum<matrix_core::RoomMembership>;
template struct base::json::Record<matrix_core::RoomDissolveMember>;
template struct base::json::Record<matrix_core::RoomDissolvePreview>;
template struct base::json::Record<matrix_core::FeatureHintReadState>;
