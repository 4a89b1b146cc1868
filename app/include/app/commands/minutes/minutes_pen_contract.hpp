/*
 * A page scans, passes the id of a pen to connect, and from then on reads or ends that link
 * without naming the pen again.
 */
#pragma once
// The typed contract of the recording pen: the scan for pens nearby, the link to one, and its
// state.

#include <string>
#include <vector>

#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"
#include "minutes/records/minutes_results.hpp"

namespace app::commands::minutes_pen_contract {

struct ConnectPenRequest {
  std::string device_id;
};

namespace r = minutes::records;
using ipc::NoArgs;
using ipc::TypedCommand;

// A list, so finding no pen can be answered as an empty one.
inline constexpr TypedCommand<NoArgs, std::vector<r::RecordingPenDevice>> kScanPens{
    "minutes_scan_recording_pens"};
inline constexpr TypedCommand<ConnectPenRequest, r::RecordingPenState> kConnectPen{
    "minutes_connect_recording_pen"};
// Takes no device id, so the request cannot choose among pens. Connect, disconnect and the state
// query answer the same record, so a caller can update its view from any of them.
inline constexpr TypedCommand<NoArgs, r::RecordingPenState> kDisconnectPen{
    "minutes_disconnect_recording_pen"};
inline constexpr TypedCommand<NoArgs, r::RecordingPenState> kGetPenState{
    "minutes_get_recording_pen_state"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kScanPens);
  visit(kConnectPen);
  visit(kDisconnectPen);
  visit(kGetPenState);
}

}  // namespace app::commands::minutes_pen_contract

// Specialized by its qualified name from the global scope, which is valid because that scope
// encloses base::json.
template <>
struct base::json::Codec<app::commands::minutes_pen_contract::ConnectPenRequest>
    : base::json::Record<app::commands::minutes_pen_contract::ConnectPenRequest> {
  using R = app::commands::minutes_pen_contract::ConnectPenRequest;
  static constexpr std::string_view name = "ConnectRecordingPenRequest";
  static constexpr auto fields = Fields{field("deviceId", &R::device_id)};
};
extern template struct base::json::Record<app::commands::minutes_pen_contract::ConnectPenRequest>;
