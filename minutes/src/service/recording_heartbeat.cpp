#include "minutes/service/recording_heartbeat.hpp"

#include <fmt/format.h>

#include "base/json/write.hpp"
#include "base/runtime/blocking.hpp"

namespace minutes {

std::string heartbeat_body(const RecordingLeaseHeartbeat& lease, bool pcm_active) {
  std::string out = fmt::format("{{\"connected\":true,\"pcmActive\":{},\"clientInstanceId\":", pcm_active);
  base::json::write_string(out, lease.client_instance_id);
  out += fmt::format(",\"sessionEpoch\":{}}}", lease.session_epoch);
  return out;
}

base::Task<void> run_recording_heartbeat(MinutesSessionContext context,
                                         RecordingLeaseHeartbeat lease) {
  for (;;) {
    auto pausing = context.clock->sleep_for(kHeartbeatInterval);
    co_await std::move(pausing);
    if (!lease.observe) co_return;
    auto observing = base::blocking([&lease] { return lease.observe(); });
    const LeaseRecordingState recording = co_await std::move(observing);
    // The beat belongs to its own recording: a later one has its own task.
    if (!recording.held) co_return;
    auto finding = minutes_session_for_platform(context, lease.platform);
    auto session = co_await std::move(finding);
    if (!session) continue;
    // A meeting id that would change the path never makes a request.
    if (!is_minutes_path_segment(lease.meeting_id)) continue;
    auto url = minutes_url(session->backend_url,
                           fmt::format("native/v1/meetings/{}/heartbeat", lease.meeting_id));
    if (!url) continue;
    base::http::Request request = base::http::Request::post(*url, heartbeat_body(lease, recording.pcm_active), "application/json");
    request.headers.set("authorization", "Bearer " + session->access_token);
    request.timeout = kHeartbeatLimit;
    // The lease's state is not learnt from the answer: whatever comes back is dropped unread.
    request.max_body_size = 64 * 1024;
    auto sending = context.send_minutes_request(std::move(request));
    (void)co_await std::move(sending);
  }
}

}  // namespace minutes
