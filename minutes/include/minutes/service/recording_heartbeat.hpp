#pragma once
// The heartbeat of a recording lease: while a meeting is being recorded, the minutes service is
// told every 30 seconds that this client instance is still connected and capturing, under the
// lease's client instance id and session epoch. Every failure costs one beat only; the task ends
// at the first beat that finds the recording over.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "minutes/service/minutes_session.hpp"
#include "base/runtime/task.hpp"

namespace minutes {

inline constexpr std::chrono::seconds kHeartbeatInterval{30};
inline constexpr std::chrono::seconds kHeartbeatLimit{8};

// The recording a lease belongs to, as a beat finds it: still held (this very recording, not a
// later one of the coordinator), and capturing audio now (not paused, a source active).
struct LeaseRecordingState {
  bool held = false;
  bool pcm_active = false;
};

struct RecordingLeaseHeartbeat {
  std::string meeting_id;
  std::string client_instance_id;
  std::uint64_t session_epoch = 0;
  // The workspace platform of the session the recording was started with.
  std::string platform;
  // Looks at the recording; may block, so it is run on the blocking pool.
  std::function<LeaseRecordingState()> observe;
};

// The body of one beat: {"connected","pcmActive","clientInstanceId","sessionEpoch"} in this order.
std::string heartbeat_body(const RecordingLeaseHeartbeat& lease, bool pcm_active);

// Beats every 30 seconds on the context's clock, the first one 30 seconds after the start.
base::Task<void> run_recording_heartbeat(MinutesSessionContext context,
                                         RecordingLeaseHeartbeat lease);

}  // namespace minutes
