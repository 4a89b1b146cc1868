/*
 * Turns three kinds of custom message content into DTOs: meeting invites, schedule proposals and
 * service notifications. Each reader is all or nothing, so a failed check on a required part
 * returns nullopt and no half-filled DTO gets out. Invites and proposals are looked up through the
 * effective content, which lets an edit replace them. A notification is first decoded into a wire
 * record by the codec below, then checked by hand and moved into its DTO.
 */
#include "matrix_core/mapping/notice_readers.hpp"

#include "base/crypto/uuid.hpp"
#include "base/text/text.hpp"
#include "base/url/url.hpp"
#include "matrix_core/dto/timeline_content.hpp"
#include "matrix_core/dto/timeline_schedule.hpp"
#include "matrix_core/mapping/json_rules.hpp"
#include "matrix_core/message_content/meeting_url.hpp"
#include "matrix_core/service_notification/notification_parts.hpp"

namespace matrix_core::mapping::detail {

// The reading form of a service notification: snake_case spellings accepted beside camelCase.
struct ServiceNotificationWire {
  // Zero fails the reader's version check, so a record whose version was never set cannot pass as
  // version 1.
  std::uint8_t version = 0;
  std::string notification_id;
  std::string service_id;
  std::string title;
  std::vector<ServiceNotificationFieldDto> fields;
  std::optional<std::string> url;
  std::optional<matrix_core::detail::MeetingActionWire> meeting_action;
  std::optional<std::string> created_at;
};

}  // namespace matrix_core::mapping::detail

// Closes the mapping namespace first, because a specialization must be declared in a namespace
// that encloses its template. It must also come before the from_value call that uses it.
template <>
struct base::json::Codec<matrix_core::mapping::detail::ServiceNotificationWire>
    : base::json::Record<matrix_core::mapping::detail::ServiceNotificationWire> {
  using R = matrix_core::mapping::detail::ServiceNotificationWire;
  static constexpr std::string_view name = "ServiceNotificationDto";
  static constexpr auto fields = std::tuple{
      field("version", &R::version),
      field("notificationId", &R::notification_id, alias("notification_id")),
      field("serviceId", &R::service_id, alias("service_id")),
      field("title", &R::title),
      field("fields", &R::fields, defaulted),
      field("url", &R::url),
      field("meetingAction", &R::meeting_action, alias("meeting_action")),
      field("createdAt", &R::created_at, alias("created_at")),
  };
};

namespace matrix_core::mapping {

namespace {

bool is_one(const Value* v) {
  return v && v->as_u64() && *v->as_u64() == 1;
}

bool non_blank(std::string_view s) {
  return !base::text::is_blank(s);
}

// Counts Unicode scalars, not bytes, so limits do not depend on the script: a title of 200 "é"
// takes 400 bytes in UTF-8 and still meets a limit of 200.
std::size_t chars(std::string_view s) {
  return base::text::scalar_count(s);
}

}  // namespace

std::optional<MeetingInviteDto> meeting_from_content(const Value* content) {
  const Value* m = effective_key_object(content, "tamsi.meeting");
  if (!m || !is_one(m->find("version"))) return std::nullopt;
  auto code = text_member(m, "code");
  auto url = text_member(m, "join_url");
  if (!code || !url) return std::nullopt;
  auto parsed = base::url::Url::parse(*url);
  // The link is judged together with the code, so a URL that parses but is not a join link for
  // this code drops the invite.
  if (!parsed || !message_content::is_meeting_join_url(*parsed, *code)) return std::nullopt;
  return MeetingInviteDto{1, std::move(*code), std::move(*url)};
}

std::optional<TimelineScheduleProposal> schedule_proposal_from_content(const Value* content) {
  const Value* p = effective_key_object(content, "tamsi.schedule_proposal");
  if (!p || !is_one(p->find("proposalVersion"))) return std::nullopt;
  const Value* op = p->find("operation");
  // string_equals is false for null, so past this line op is known to be a string and can be
  // dereferenced when the DTO is filled.
  if (!string_equals(op, "create") && !string_equals(op, "update")) return std::nullopt;
  const Value* snap = p->find("snapshot");
  if (!snap || !snap->is_object()) return std::nullopt;
  auto id = text_member(p, "proposalId");
  auto digest = text_member(p, "proposalDigest");
  auto assignee = text_member(p, "assignee");
  auto expires = text_member(p, "expiresAt");
  auto message = text_member(snap, "message");
  auto summary = text_member(snap, "normalizedRuleSummary");
  const Value* mentions = snap->find("mentionUserIds");
  // An empty mention list is accepted; a missing one, or one that is not an array, is not.
  if (!id || !digest || !assignee || !expires || !message || !summary || !mentions ||
      !mentions->as_array()) {
    return std::nullopt;
  }
  TimelineScheduleProposal out;
  out.proposal_version = 1;
  out.proposal_id = std::move(*id);
  out.proposal_digest = std::move(*digest);
  out.operation = *op->as_string();
  out.assignee = std::move(*assignee);
  out.expires_at = std::move(*expires);
  out.snapshot.message = std::move(*message);
  for (const Value& u : *mentions->as_array()) {
    // One entry that is not a string rejects the proposal instead of being skipped, so the list is
    // never silently shortened.
    if (!u.as_string()) return std::nullopt;
    out.snapshot.mention_user_ids.push_back(*u.as_string());
  }
  out.snapshot.normalized_rule_summary = std::move(*summary);
  // These two are optional: when absent they stay unset and the proposal is still returned.
  out.snapshot.effective_timezone = text_member(snap, "effectiveTimezone");
  out.snapshot.next_run_at = text_member(snap, "nextRunAt");
  return out;
}

std::optional<ServiceNotificationDto> service_notification_from_content(const Value* content) {
  // Reads the top level only. Unlike the two readers above, it does not look inside m.new_content.
  const Value* n = member(content, "tamsi.service_notification");
  if (!n) return std::nullopt;
  auto read = base::json::from_value<detail::ServiceNotificationWire>(*n);
  if (!read) return std::nullopt;
  auto& w = *read;
  if (w.version != 1 || !non_blank(w.notification_id) || !non_blank(w.service_id) ||
      !non_blank(w.title) || w.fields.size() > 6) {
    return std::nullopt;
  }
  for (const auto& f : w.fields) {
    if (!non_blank(f.label) || !non_blank(f.value)) return std::nullopt;
  }
  // The link is optional, but one that is present and fails the check drops the whole
  // notification, not just the link.
  if (w.url) {
    auto url = base::url::Url::parse(*w.url);
    if (!url || !message_content::is_plain_https_url(*url)) return std::nullopt;
  }
  ServiceNotificationDto out;
  out.version = w.version;
  out.notification_id = std::move(w.notification_id);
  out.service_id = std::move(w.service_id);
  out.title = std::move(w.title);
  out.fields = std::move(w.fields);
  out.url = std::move(w.url);
  out.created_at = std::move(w.created_at);
  if (w.meeting_action) {
    auto& a = *w.meeting_action;
    // Tests out, not w, because service_id and url have already been moved. A meeting action
    // excludes a notification link and needs a UUID as its meeting id.
    if (out.service_id != "meeting" || out.url || a.type != "minutes" ||
        !base::crypto::Uuid::parse(a.meeting_id)) {
      return std::nullopt;
    }
    // The state decides what must come with it: "completed" needs a preview with a title, though
    // its overview may be blank, while "failed" and "no_transcript" need a reason. Any other state
    // rejects the notification.
    if (a.state == "completed") {
      if (!a.preview || !non_blank(a.preview->title) || chars(a.preview->title) > 200 ||
          chars(a.preview->overview) > 600) {
        return std::nullopt;
      }
    } else if (a.state == "failed" || a.state == "no_transcript") {
      if (!a.failure_reason || !non_blank(*a.failure_reason) || chars(*a.failure_reason) > 600) {
        return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
    // The strings are moved only here, after the state checks above have read them.
    ServiceNotificationMeetingActionDto action{std::move(a.type), std::move(a.meeting_id),
                                               std::move(a.state), std::nullopt,
                                               std::move(a.failure_reason)};
    if (a.preview) {
      auto& p = *a.preview;
      action.preview = ServiceNotificationMinutesPreviewDto{
          std::move(p.title), std::move(p.overview), p.topic_count,
          p.chapter_count,    p.decision_count,      p.action_item_count};
    }
    out.meeting_action = std::move(action);
  }
  return out;
}

}  // namespace matrix_core::mapping
