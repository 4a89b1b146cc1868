// The codecs declared in matrix_core/room_schedule/trigger.hpp, generated once, here (see docs/json.md).
#include "matrix_core/room_schedule/trigger.hpp"

// An explicit instantiation emits the members of the codec in this source, so a type dropped from
// the list gets none here.
template struct base::json::Record<matrix_core::DstPolicyDto>;
template struct base::json::Record<matrix_core::schedule_trigger::Once>;
template struct base::json::Record<matrix_core::schedule_trigger::Cron>;
template struct base::json::Record<matrix_core::schedule_trigger::Rrule>;
// Instantiating the tagged enum does not explicitly instantiate the records above, which is why
// they are listed one by one.
template struct base::json::TaggedEnum<matrix_core::ScheduleTriggerDto>;
template struct base::json::Record<matrix_core::misfire_policy::GraceWindow>;
template struct base::json::Record<matrix_core::misfire_policy::CoalesceLatest>;
template struct base::json::Record<matrix_core::misfire_policy::Skip>;
template struct base::json::Record<matrix_core::misfire_policy::CatchUp>;
template struct base::json::TaggedEnum<matrix_core::MisfirePolicyDto>;
