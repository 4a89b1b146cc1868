// The codecs declared in matrix_core/thread_topic/event_contents.hpp, generated once, here (see docs/json.md).
#include "matrix_core/thread_topic/event_contents.hpp"

template struct base::json::Record<matrix_core::MeetingInvitationToDeviceContent>;
template struct base::json::Record<matrix_core::RelatesTo>;
template struct base::json::Record<matrix_core::TopicContent>;
