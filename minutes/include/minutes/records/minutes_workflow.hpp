/*
 * Models a service reply as nested values: an action's answer may hold a workflow presentation,
 * which in turn holds a lifecycle with its activity and deadline, and possibly an error and a
 * lease summary. The codecs follow the same order from the inside out, so an inner type's
 * specialization is declared before an outer one can use it. Nothing here interprets the states or
 * times; they remain text, and optionals preserve the difference between a missing value and an
 * empty one.
 */
#pragma once
// The server-side workflow of a minutes meeting, the recording lease one client instance holds,
// and the answer of the minutes service to a workflow action (retry, truncate, abandon, lease).
// Read from the service's replies and written unchanged for the front end.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"

namespace minutes::records {

struct MinutesWorkflowActivity {
  // Kept as the text received, with no check of its format. A caller that compares times must
  // parse it first and handle the empty case.
  std::optional<std::string> last_progress_at;
};

// The two times are independent optionals, so one may be set without the other.
struct MinutesWorkflowDeadline {
  std::optional<std::string> next_evaluation_at;
  std::optional<std::string> absolute_deadline_at;
};

// `activity` and `deadline` are always present as objects, even when the times inside them are
// empty; test the inner optionals, not the objects.
struct MinutesWorkflowLifecycle {
  std::string usability_status;
  std::string display_status;
  std::optional<std::string> ended_reason;
  MinutesWorkflowActivity activity;
  MinutesWorkflowDeadline deadline;
};

struct MinutesWorkflowError {
  std::string code;
  // Starts false, so an error built without this value does not invite a retry.
  bool retryable = false;
  std::string next_action;
};

// The lease as the workflow sees it (not the lease itself).
struct MinutesWorkflowRecordingLeaseSummary {
  std::string status;
  // Both permissions start false, so a summary that has not been filled in grants neither
  // acquiring nor taking over.
  bool can_acquire = false;
  bool can_takeover = false;
  std::optional<std::string> expires_at;
};

struct MinutesWorkflowPresentation {
  std::string status;
  MinutesWorkflowLifecycle lifecycle;
  // An empty optional means that no error was given, which differs from an error whose code is an
  // empty text.
  std::optional<MinutesWorkflowError> error;
  // Plain texts in the order received; an empty list offers no action.
  std::vector<std::string> available_actions;
  std::optional<MinutesWorkflowRecordingLeaseSummary> recording_lease;
};

// Names the holder and its session epoch, which the summary above lacks. Its expiry is a required
// text here but optional in the summary, so the two types cannot stand in for one another.
struct MinutesRecordingLease {
  std::string client_instance_id;
  std::uint64_t session_epoch = 0;
  std::string expires_at;
};

// The members are independent: a reply may fill one, several or none, so test each before use. The
// `recording_lease` here is the lease itself, while the one inside `workflow` is a summary.
struct MinutesWorkflowActionData {
  std::optional<std::string> command_id;
  std::optional<MinutesWorkflowPresentation> workflow;
  std::optional<MinutesRecordingLease> recording_lease;
};

}  // namespace minutes::records

namespace base::json {

template <>
struct Codec<minutes::records::MinutesWorkflowActivity> : Record<minutes::records::MinutesWorkflowActivity> {
  using R = minutes::records::MinutesWorkflowActivity;
  static constexpr std::string_view name = "MinutesWorkflowActivity";
  static constexpr auto fields = Fields{field("lastProgressAt", &R::last_progress_at)};
};
extern template struct Record<minutes::records::MinutesWorkflowActivity>;

template <>
struct Codec<minutes::records::MinutesWorkflowDeadline> : Record<minutes::records::MinutesWorkflowDeadline> {
  using R = minutes::records::MinutesWorkflowDeadline;
  static constexpr std::string_view name = "MinutesWorkflowDeadline";
  // Neither field is marked `defaulted`, so the array form keeps two places, with null for a time
  // that is not set.
  static constexpr auto fields = Fields{
      field("nextEvaluationAt", &R::next_evaluation_at),
      field("absoluteDeadlineAt", &R::absolute_deadline_at),
  };
};
extern template struct Record<minutes::records::MinutesWorkflowDeadline>;

template <>
struct Codec<minutes::records::MinutesWorkflowLifecycle> : Record<minutes::records::MinutesWorkflowLifecycle> {
  using R = minutes::records::MinutesWorkflowLifecycle;
  static constexpr std::string_view name = "MinutesWorkflowLifecycle";
  // `activity` and `deadline` are written as nested records under their own keys, not merged into
  // this one.
  static constexpr auto fields = Fields{
      field("usabilityStatus", &R::usability_status),
      field("displayStatus", &R::display_status),
      field("endedReason", &R::ended_reason),
      field("activity", &R::activity),
      field("deadline", &R::deadline),
  };
};
extern template struct Record<minutes::records::MinutesWorkflowLifecycle>;

template <>
struct Codec<minutes::records::MinutesWorkflowError> : Record<minutes::records::MinutesWorkflowError> {
  using R = minutes::records::MinutesWorkflowError;
  static constexpr std::string_view name = "MinutesWorkflowError";
  static constexpr auto fields = Fields{
      field("code", &R::code),
      field("retryable", &R::retryable),
      field("nextAction", &R::next_action),
  };
};
extern template struct Record<minutes::records::MinutesWorkflowError>;

template <>
struct Codec<minutes::records::MinutesWorkflowRecordingLeaseSummary>
    : Record<minutes::records::MinutesWorkflowRecordingLeaseSummary> {
  using R = minutes::records::MinutesWorkflowRecordingLeaseSummary;
  static constexpr std::string_view name = "MinutesWorkflowRecordingLeaseSummary";
  static constexpr auto fields = Fields{
      field("status", &R::status),
      field("canAcquire", &R::can_acquire),
      field("canTakeover", &R::can_takeover),
      field("expiresAt", &R::expires_at),
  };
};
extern template struct Record<minutes::records::MinutesWorkflowRecordingLeaseSummary>;

// The array form may leave off only the lease summary.
template <>
struct Codec<minutes::records::MinutesWorkflowPresentation>
    : Record<minutes::records::MinutesWorkflowPresentation> {
  using R = minutes::records::MinutesWorkflowPresentation;
  static constexpr std::string_view name = "MinutesWorkflowPresentation";
  // `error` is optional in C++ yet not marked `defaulted`, so the array form must still hold its
  // place with null; otherwise the actions would move into the error's position.
  static constexpr auto fields = Fields{
      field("status", &R::status),
      field("lifecycle", &R::lifecycle),
      field("error", &R::error),
      field("availableActions", &R::available_actions),
      field("recordingLease", &R::recording_lease, defaulted),
  };
};
extern template struct Record<minutes::records::MinutesWorkflowPresentation>;

template <>
struct Codec<minutes::records::MinutesRecordingLease> : Record<minutes::records::MinutesRecordingLease> {
  using R = minutes::records::MinutesRecordingLease;
  static constexpr std::string_view name = "MinutesRecordingLease";
  // This record has the same "recordingLease" key in an action reply as the summary has in a
  // workflow, but a different shape. The enclosing record decides which codec reads it.
  static constexpr auto fields = Fields{
      field("clientInstanceId", &R::client_instance_id),
      field("sessionEpoch", &R::session_epoch),
      field("expiresAt", &R::expires_at),
  };
};
extern template struct Record<minutes::records::MinutesRecordingLease>;

template <>
struct Codec<minutes::records::MinutesWorkflowActionData> : Record<minutes::records::MinutesWorkflowActionData> {
  using R = minutes::records::MinutesWorkflowActionData;
  static constexpr std::string_view name = "MinutesWorkflowActionData";
  // With each field marked `defaulted`, a reply carrying none of them still reads as a valid value
  // with three empty optionals. Reading without an error therefore does not show that a workflow
  // or lease was returned.
  static constexpr auto fields = Fields{
      field("commandId", &R::command_id, defaulted),
      field("workflow", &R::workflow, defaulted),
      field("recordingLease", &R::recording_lease, defaulted),
  };
};
extern template struct Record<minutes::records::MinutesWorkflowActionData>;

}  // namespace base::json
