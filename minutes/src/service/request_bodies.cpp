/*
 * Builds the JSON bodies of the stop request and of plain commands as strings. Both builders start
 * with the same id and revision members, written by one helper that leaves the object open, so
 * each builder adds its own members and then the closing brace.
 */
#include "minutes/service/request_bodies.hpp"

#include "base/json/write.hpp"

namespace minutes {
namespace {

void write_id_and_revision(std::string& out, const std::string& command_id, std::uint64_t revision) {
  out += "{\"command_id\":";
  base::json::write_string(out, command_id);
  out += ",\"revision\":";
  out += std::to_string(revision);
}

}  // namespace

std::string minutes_stop_body(const MinutesStopRequest& request) {
  std::string out;
  write_id_and_revision(out, request.command_id, request.revision);
  out += ",\"stream_id\":";
  // An unknown stream id, sequence or audio is sent as an explicit null, so the stop body has the
  // same five members whatever is known.
  if (request.stream_id) {
    base::json::write_string(out, *request.stream_id);
  } else {
    out += "null";
  }
  out += ",\"artifact_sequence\":";
  out += request.artifact_sequence ? std::to_string(*request.artifact_sequence) : "null";
  out += ",\"audio\":";
  if (const auto& a = request.audio) {
    out += "{\"finalPartNumber\":" + std::to_string(a->final_part_number) +
           ",\"totalBytes\":" + std::to_string(a->total_bytes) +
           ",\"estimatedDurationMs\":" + std::to_string(a->estimated_duration_ms) + "}";
  } else {
    out += "null";
  }
  out += '}';
  return out;
}

std::string minutes_command_body(const MinutesCommandRequest& request) {
  std::string out;
  write_id_and_revision(out, request.command_id, request.revision);
  out += '}';
  return out;
}

}  // namespace minutes
