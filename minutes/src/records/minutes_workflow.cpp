/*
 * Emits the JSON codecs for the workflow records, from activity, deadline and lifecycle to the
 * recording lease and action data, by explicit template instantiation. It holds no logic or state,
 * and each record must be a complete type here.
 */
#include "minutes/records/minutes_workflow.hpp"

// The codecs declared in minutes_workflow.hpp, generated once, here.
template struct base::json::Record<minutes::records::MinutesWorkflowActivity>;
template struct base::json::Record<minutes::records::MinutesWorkflowDeadline>;
template struct base::json::Record<minutes::records::MinutesWorkflowLifecycle>;
template struct base::json::Record<minutes::records::MinutesWorkflowError>;
template struct base::json::Record<minutes::records::MinutesWorkflowRecordingLeaseSummary>;
template struct base::json::Record<minutes::records::MinutesWorkflowPresentation>;
template struct base::json::Record<minutes::records::MinutesRecordingLease>;
template struct base::json::Record<minutes::records::MinutesWorkflowActionData>;
