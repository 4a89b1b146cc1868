#pragma once
// The bodies of the minutes service's meeting commands: the stop of a meeting (with the audio it
// declares, when there is one) and the plain command of a delete or an abandon. Both are written
// with every key present, in the order the service reads them; an absent value is null.
#include <cstdint>
#include <optional>
#include <string>

namespace minutes {

struct MinutesStopAudio {
  std::uint64_t final_part_number = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t estimated_duration_ms = 0;
};

struct MinutesStopRequest {
  std::string command_id;
  std::uint64_t revision = 0;
  std::optional<std::string> stream_id;
  std::optional<std::uint64_t> artifact_sequence;
  std::optional<MinutesStopAudio> audio;
};

struct MinutesCommandRequest {
  std::string command_id;
  std::uint64_t revision = 0;
};

// {"command_id","revision","stream_id","artifact_sequence","audio":{"finalPartNumber",
// "totalBytes","estimatedDurationMs"}}, compact.
std::string minutes_stop_body(const MinutesStopRequest& request);
// {"command_id","revision"}, compact.
std::string minutes_command_body(const MinutesCommandRequest& request);

}  // namespace minutes
