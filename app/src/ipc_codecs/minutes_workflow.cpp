/*
 * Emits the JSON codecs for a minutes workflow: its activity, deadline, lifecycle, error,
 * presentation and action data. The recording lease and its summary are separate types, so each
 * has its own codec.
 */
#include "app/ipc_codecs/minutes_workflow.hpp"

// The codecs declared in minutes_workflow.hpp, generated once, here.
template struct base::json::Record<app::ipc::MinutesWorkflowActivity>;
template struct base::json::Record<app::ipc::MinutesWorkflowDeadline>;
template struct base::json::Record<app::ipc::MinutesWorkflowLifecycle>;
template struct base::json::Record<app::ipc::MinutesWorkflowError>;
template struct base::json::Record<app::ipc::MinutesWorkflowRecordingLeaseSummary>;
template struct base::json::Record<app::ipc::MinutesWorkflowPresentation>;
template struct base::json::Record<app::ipc::MinutesRecordingLease>;
template struct base::json::Record<app::ipc::MinutesWorkflowActionData>;
