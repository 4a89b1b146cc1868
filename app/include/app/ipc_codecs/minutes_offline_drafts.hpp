/*
 * Plain structs receive the answers, and the codec of each one ties JSON keys to members through a
 * table whose order is also the order of the array form. A draft's revision comes back from
 * several calls (reading the draft, adding a file, deleting one, the bare revision answer), in the
 * same signed 64-bit type and required each time, so a caller can carry the newest one along. File
 * identifiers link the draft's files to the workflows listed by the confirmation. Members with a
 * default in the tables fall back to zero, false or empty, which then looks the same as a value
 * the service really sent.
 */
#pragma once
// The answers of the minutes service's offline draft API (a draft, its files, the chunks the
// service holds, the confirmation that turns files into meetings), the details of a rejected
// request, and the acknowledgement of one uploaded audio part. All are read only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"

namespace app::ipc {

// Only the identifier and the status are required; the optionals keep "not given" apart from a
// real zero or an empty text.
struct OfflineDraftFileDto {
  std::string file_id;
  std::string status;
  std::optional<std::string> name;
  std::optional<std::string> content_type;
  std::optional<std::int64_t> duration_ms;
  std::optional<std::int64_t> byte_length;
  // Nothing here ties this to the status, so a reader should not infer one from the other.
  std::optional<std::string> error_code;
};

struct OfflineDraftDto {
  std::string draft_id;
  std::int64_t revision = 0;
  std::string status;
  // Empty both for a draft without files and for an answer that leaves the key out.
  std::vector<OfflineDraftFileDto> files;
};

struct AddOfflineDraftFileDto {
  std::string file_id;
  std::int64_t revision = 0;
};

// Only the number is required. A size of 0 or an empty digest can mean that the service did not
// give one, so code that compares parts with local data should treat those as unknown.
struct OfflineChunkPartDto {
  std::int64_t number = 0;
  std::int64_t byte_length = 0;
  std::string sha256;
};

// The flag and the list are read independently: completed may be true while parts is empty because
// the key was left out.
struct OfflineChunkInventoryDto {
  bool completed = false;
  std::vector<OfflineChunkPartDto> parts;
};

struct OfflineFinishChunksDto {
  bool uploaded = false;
};

struct OfflineRevisionDto {
  std::int64_t revision = 0;
};

struct OfflineDeleteFileDto {
  std::int64_t revision = 0;
  // Also false when the answer leaves the key out, so false does not prove that the service denied
  // a cancellation.
  bool cancelled = false;
};

// Joins one file to the meeting and the workflow created for it; all four values are required.
struct OfflineConfirmWorkflowDto {
  std::string file_id;
  std::string meeting_id;
  std::string workflow_id;
  std::string status;
};

struct OfflineConfirmDto {
  std::vector<OfflineConfirmWorkflowDto> workflows;
};

// The details of a request the minutes service rejected outside the offline draft API.
struct MinutesErrorData {
  // Has three states. Testing the optional itself only asks whether a value came, so it is true
  // even for a received false; use value_or(false) or compare the value.
  std::optional<bool> retryable;
  std::optional<std::string> request_id;
};

// Carries a flag beside the part number, so the arrival of an acknowledgement does not by itself
// mean the part is stored.
struct AudioUploadAckData {
  std::uint32_t part_number = 0;
  bool uploaded = false;
};

}  // namespace app::ipc

namespace base::json {

// The array form may stop after `status`.
template <>
struct Codec<app::ipc::OfflineDraftFileDto> : Record<app::ipc::OfflineDraftFileDto> {
  using R = app::ipc::OfflineDraftFileDto;
  static constexpr std::string_view name = "OfflineDraftFileDto";
  // By position a later value needs the earlier ones filled: a duration in fifth place requires
  // entries for the name and the content type, which may be null.
  static constexpr auto fields = Fields{
      field("fileId", &R::file_id),
      field("status", &R::status),
      field("name", &R::name, defaulted),
      field("contentType", &R::content_type, defaulted),
      field("durationMs", &R::duration_ms, defaulted),
      field("byteLength", &R::byte_length, defaulted),
      field("errorCode", &R::error_code, defaulted),
  };
};
// One source file must hold the matching instantiation definition, or units that use Record's
// non-inline members fail to link; this holds for each such line below.
extern template struct Record<app::ipc::OfflineDraftFileDto>;

template <>
struct Codec<app::ipc::OfflineDraftDto> : Record<app::ipc::OfflineDraftDto> {
  using R = app::ipc::OfflineDraftDto;
  static constexpr std::string_view name = "OfflineDraftDto";
  // Three values are enough in the array form; the list of files is then empty.
  static constexpr auto fields = Fields{
      field("draftId", &R::draft_id),
      field("revision", &R::revision),
      field("status", &R::status),
      field("files", &R::files, defaulted),
  };
};
extern template struct Record<app::ipc::OfflineDraftDto>;

template <>
struct Codec<app::ipc::AddOfflineDraftFileDto> : Record<app::ipc::AddOfflineDraftFileDto> {
  using R = app::ipc::AddOfflineDraftFileDto;
  static constexpr std::string_view name = "AddOfflineDraftFileDto";
  static constexpr auto fields = Fields{
      field("fileId", &R::file_id),
      field("revision", &R::revision),
  };
};
extern template struct Record<app::ipc::AddOfflineDraftFileDto>;

template <>
struct Codec<app::ipc::OfflineChunkPartDto> : Record<app::ipc::OfflineChunkPartDto> {
  using R = app::ipc::OfflineChunkPartDto;
  static constexpr std::string_view name = "OfflineChunkPartDto";
  // The array [4] reads as part 4 with size 0 and an empty digest.
  static constexpr auto fields = Fields{
      field("number", &R::number),
      field("byteLength", &R::byte_length, defaulted),
      field("sha256", &R::sha256, defaulted),
  };
};
extern template struct Record<app::ipc::OfflineChunkPartDto>;

template <>
struct Codec<app::ipc::OfflineChunkInventoryDto> : Record<app::ipc::OfflineChunkInventoryDto> {
  using R = app::ipc::OfflineChunkInventoryDto;
  static constexpr std::string_view name = "OfflineChunkInventoryDto";
  // The array [true] is a full answer and leaves the list of parts empty.
  static constexpr auto fields = Fields{
      field("completed", &R::completed),
      field("parts", &R::parts, defaulted),
  };
};
extern template struct Record<app::ipc::OfflineChunkInventoryDto>;

template <>
struct Codec<app::ipc::OfflineFinishChunksDto> : Record<app::ipc::OfflineFinishChunksDto> {
  using R = app::ipc::OfflineFinishChunksDto;
  static constexpr std::string_view name = "OfflineFinishChunksDto";
  // With a single entry and no default, the flag must be present for the answer to be read.
  static constexpr auto fields = Fields{field("uploaded", &R::uploaded)};
};
extern template struct Record<app::ipc::OfflineFinishChunksDto>;

template <>
struct Codec<app::ipc::OfflineRevisionDto> : Record<app::ipc::OfflineRevisionDto> {
  using R = app::ipc::OfflineRevisionDto;
  static constexpr std::string_view name = "OfflineRevisionDto";
  static constexpr auto fields = Fields{field("revision", &R::revision)};
};
extern template struct Record<app::ipc::OfflineRevisionDto>;

template <>
struct Codec<app::ipc::OfflineDeleteFileDto> : Record<app::ipc::OfflineDeleteFileDto> {
  using R = app::ipc::OfflineDeleteFileDto;
  static constexpr std::string_view name = "OfflineDeleteFileDto";
  // The array [7] gives revision 7 with cancelled false, and [7, true] sets both.
  static constexpr auto fields = Fields{
      field("revision", &R::revision),
      field("cancelled", &R::cancelled, defaulted),
  };
};
extern template struct Record<app::ipc::OfflineDeleteFileDto>;

template <>
struct Codec<app::ipc::OfflineConfirmWorkflowDto> : Record<app::ipc::OfflineConfirmWorkflowDto> {
  using R = app::ipc::OfflineConfirmWorkflowDto;
  static constexpr std::string_view name = "OfflineConfirmWorkflowDto";
  // All four members are strings, so swapping two entries still compiles but mixes up the
  // identifiers in the array form.
  static constexpr auto fields = Fields{
      field("fileId", &R::file_id),
      field("meetingId", &R::meeting_id),
      field("workflowId", &R::workflow_id),
      field("status", &R::status),
  };
};
extern template struct Record<app::ipc::OfflineConfirmWorkflowDto>;

template <>
struct Codec<app::ipc::OfflineConfirmDto> : Record<app::ipc::OfflineConfirmDto> {
  using R = app::ipc::OfflineConfirmDto;
  static constexpr std::string_view name = "OfflineConfirmDto";
  // Not defaulted, unlike the draft's files: a confirmation has to carry its list, even an empty
  // one.
  static constexpr auto fields = Fields{field("workflows", &R::workflows)};
};
extern template struct Record<app::ipc::OfflineConfirmDto>;

// The array form carries both values, nulls included.
template <>
struct Codec<app::ipc::MinutesErrorData> : Record<app::ipc::MinutesErrorData> {
  using R = app::ipc::MinutesErrorData;
  static constexpr std::string_view name = "MinutesErrorData";
  static constexpr auto fields = Fields{
      field("retryable", &R::retryable),
      field("requestId", &R::request_id),
  };
};
extern template struct Record<app::ipc::MinutesErrorData>;

template <>
struct Codec<app::ipc::AudioUploadAckData> : Record<app::ipc::AudioUploadAckData> {
  using R = app::ipc::AudioUploadAckData;
  static constexpr std::string_view name = "AudioUploadAckData";
  // Both entries are required, so a missing flag is not quietly taken as false.
  static constexpr auto fields = Fields{
      field("partNumber", &R::part_number),
      field("uploaded", &R::uploaded),
  };
};
extern template struct Record<app::ipc::AudioUploadAckData>;

}  // namespace base::json
