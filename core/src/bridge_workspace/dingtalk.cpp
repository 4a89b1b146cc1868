// The codecs declared in matrix_core/bridge_workspace/dingtalk.hpp, generated once, here (see docs/json.md).
#include "matrix_core/bridge_workspace/dingtalk.hpp"

// Instantiates the JSON codecs for the binding, sync, policy, account and poll types, with
// UnitEnum for the two status enums and Record for the structs; C++ allows each such definition
// only once per program.
template struct base::json::UnitEnum<matrix_core::DingtalkBindingStatus>;
template struct base::json::UnitEnum<matrix_core::DingtalkPollStatus>;
template struct base::json::Record<matrix_core::DingtalkBindingDto>;
template struct base::json::Record<matrix_core::DingtalkSyncStatusDto>;
template struct base::json::Record<matrix_core::DingtalkPolicyDto>;
template struct base::json::Record<matrix_core::DingtalkStatusResponseDto>;
template struct base::json::Record<matrix_core::DingtalkAccountDto>;
template struct base::json::Record<matrix_core::DingtalkPollResponseDto>;
