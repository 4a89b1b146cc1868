/*
 * Turns the "tamsi.schedule" block of a message into a typed claim, or into nothing as soon as one
 * check fails. The outer block is checked first, then its nested authorizationPayload, which must
 * repeat the same schedule id, revision and creator. Digests are carried over as text, not
 * computed here. The event-level entry point first filters out items whose state rules them out,
 * then hands the raw content to the same checks.
 */
#include "matrix_core/mapping/schedule_relay_claim.hpp"

#include <array>
#include <string_view>

#include "matrix_core/mapping/json_rules.hpp"

namespace matrix_core::mapping {
namespace {

// The mere presence of one of these keys rejects the block, whatever its value.
constexpr std::array<std::string_view, 4> kForbiddenBlockKeys = {
    "confirmationMethod", "authorizationAlgorithm", "authorizationKeyId",
    "authorizationSignature"};

// A JSON integer equal to `n`, written without fraction or exponent.
bool integer_equals(const Value* value, std::uint64_t n) {
  return value && value->as_u64() && *value->as_u64() == n;
}

// All or nothing: one element that is not a string discards the whole array. An empty array is
// valid and gives an empty vector, so a claim may mention nobody.
std::optional<std::vector<std::string>> string_array(const Value* value) {
  const auto* array = value ? value->as_array() : nullptr;
  if (!array) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(array->size());
  for (const Value& element : *array) {
    const auto* s = element.as_string();
    if (!s) return std::nullopt;
    out.push_back(*s);
  }
  return out;
}

}  // namespace

std::optional<ScheduleRelayClaim> schedule_relay_claim_from_content(const Value* content) {
  const Value* block = top_level_key_object(effective_content(content), "tamsi.schedule");
  if (!block) return std::nullopt;
  if (!integer_equals(member(block, "version"), 2)) return std::nullopt;
  if (!string_equals(member(block, "kind"), "scheduled_command")) return std::nullopt;
  if (!string_equals(member(block, "deliveryMode"), "bot_relay")) return std::nullopt;
  // Required to be present as text, but its value is not kept in the claim.
  if (!json_text(member(block, "scheduledAt"))) return std::nullopt;
  for (auto key : kForbiddenBlockKeys) {
    if (has_key(block, key)) return std::nullopt;
  }
  auto schedule_id = json_text(member(block, "scheduleId"));
  auto occurrence_id = json_text(member(block, "occurrenceId"));
  auto revision = unsigned_member(block, "scheduleRevision");
  auto created_by = json_text(member(block, "createdBy"));
  auto authorization_digest = json_text(member(block, "authorizationDigest"));
  // Revision 0 is refused along with a missing one, so a returned claim has a revision of at least
  // 1.
  if (!schedule_id || !occurrence_id || !revision || *revision == 0 || !created_by ||
      !authorization_digest) {
    return std::nullopt;
  }
  const Value* payload = top_level_key_object(block, "authorizationPayload");
  if (!payload) return std::nullopt;
  if (!integer_equals(member(payload, "contractVersion"), 2)) return std::nullopt;
  if (has_key(payload, "keyId")) return std::nullopt;
  auto mentions = string_array(member(payload, "mentionUserIds"));
  if (!mentions) return std::nullopt;
  auto payload_schedule = json_text(member(payload, "scheduleId"));
  if (!payload_schedule || *payload_schedule != *schedule_id) return std::nullopt;
  // The payload must name the same revision as the block: 3 in both passes, 3 against 4 yields no
  // claim.
  if (!integer_equals(member(payload, "revision"), *revision)) return std::nullopt;
  auto payload_creator = json_text(member(payload, "createdBy"));
  if (!payload_creator || *payload_creator != *created_by) return std::nullopt;
  auto room_id = json_text(member(payload, "roomId"));
  auto message_digest = json_text(member(payload, "messageDigest"));
  if (!room_id || !message_digest) return std::nullopt;
  // The parts are copied into owned strings, so the claim outlives the JSON it was read from.
  return ScheduleRelayClaim{
      .schedule_id = std::string(*schedule_id),
      .occurrence_id = std::string(*occurrence_id),
      .created_by = std::string(*created_by),
      .room_id = std::string(*room_id),
      .message_digest = std::string(*message_digest),
      .mention_user_ids = std::move(*mentions),
      .authorization_digest = std::string(*authorization_digest),
      .schedule_revision = *revision,
  };
}

std::optional<ScheduleRelayClaim> schedule_from_content(const mxc::ui::EventItem& item) {
  // Local echoes, edited events and redacted ones carry no claim, so the content read below is
  // that of an unedited event the client did not just create itself.
  if (item.is_local_echo() || item.is_edited() || item.is_redacted()) return std::nullopt;
  return schedule_relay_claim_from_content(member(item.raw.get(), "content"));
}

}  // namespace matrix_core::mapping
