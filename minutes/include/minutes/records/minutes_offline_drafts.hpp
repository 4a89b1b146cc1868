/*
 * Describes each answer as a plain struct plus a `Codec` table of its keys. The draft records are
 * payloads for `Envelope`, where the payload may be missing, so a caller tests the code and `data`
 * before reaching them. Several answers return a `revision` without the rest of the draft, and the
 * confirmation links file identifiers to meetings. Counts and sizes in the draft records are
 * signed and are not range-checked here.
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

namespace minutes::records {

// Only the identifier and the status are certain; the remaining members may be empty, so a caller
// cannot rely on a name or size being sent back.
struct OfflineDraftFileDto {
  std::string file_id;
  std::string status;
  std::optional<std::string> name;
  std::optional<std::string> content_type;
  std::optional<std::int64_t> duration_ms;
  // Signed, while `AudioUploadFile::size_bytes` is unsigned. Comparing the two directly would turn
  // -1 into 18446744073709551615, so test the sign first.
  std::optional<std::int64_t> byte_length;
  std::optional<std::string> error_code;
};

struct OfflineDraftDto {
  std::string draft_id;
  std::int64_t revision = 0;
  std::string status;
  // A draft sent without `files` reads as one with an empty list; the two cases look the same
  // afterwards.
  std::vector<OfflineDraftFileDto> files;
};

// Gives the new file's identifier and a revision, not the file's status or details.
struct AddOfflineDraftFileDto {
  std::string file_id;
  std::int64_t revision = 0;
};

// Only `number` is required. A missing length reads as 0 and a missing hash as an empty string, so
// neither value proves anything about the chunk's bytes.
struct OfflineChunkPartDto {
  // A signed 64-bit number, whereas `AudioUploadAckData::part_number` is unsigned and 32 bits
  // wide; check the range before converting between them.
  std::int64_t number = 0;
  std::int64_t byte_length = 0;
  std::string sha256;
};

// `completed` must be stated, but `parts` may be missing and then reads as empty. An empty list
// therefore does not by itself show that the service holds no chunks.
struct OfflineChunkInventoryDto {
  bool completed = false;
  std::vector<OfflineChunkPartDto> parts;
};

struct OfflineFinishChunksDto {
  // The key is required, so false after a successful read was stated by the service and is not a
  // default.
  bool uploaded = false;
};

struct OfflineRevisionDto {
  std::int64_t revision = 0;
};

struct OfflineDeleteFileDto {
  std::int64_t revision = 0;
  // False also when the key is missing, so it cannot show whether the service denied a
  // cancellation or did not mention one.
  bool cancelled = false;
};

// Links one uploaded file to its meeting and workflow. All four values are required, so one
// incomplete entry makes the whole confirmation unreadable.
struct OfflineConfirmWorkflowDto {
  std::string file_id;
  std::string meeting_id;
  std::string workflow_id;
  std::string status;
};

struct OfflineConfirmDto {
  // Match entries by `file_id` rather than by position, since nothing here promises the order in
  // which the files were sent.
  std::vector<OfflineConfirmWorkflowDto> workflows;
};

// The details of a request the minutes service rejected outside the offline draft API.
struct MinutesErrorData {
  // Has three states: empty, false and true. Testing the optional itself only asks whether a value
  // is present, so a stated false would pass; compare the contained value instead.
  std::optional<bool> retryable;
  std::optional<std::string> request_id;
};

struct AudioUploadAckData {
  std::uint32_t part_number = 0;
  // Separate from `part_number`: an acknowledgement can name a part and still say false, so check
  // both.
  bool uploaded = false;
};

}  // namespace minutes::records

namespace base::json {

// The array form may stop after `status`.
template <>
struct Codec<minutes::records::OfflineDraftFileDto> : Record<minutes::records::OfflineDraftFileDto> {
  using R = minutes::records::OfflineDraftFileDto;
  static constexpr std::string_view name = "OfflineDraftFileDto";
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
extern template struct Record<minutes::records::OfflineDraftFileDto>;

template <>
struct Codec<minutes::records::OfflineDraftDto> : Record<minutes::records::OfflineDraftDto> {
  using R = minutes::records::OfflineDraftDto;
  static constexpr std::string_view name = "OfflineDraftDto";
  // The array form may stop after `status`, the third value, which gives a draft without files.
  static constexpr auto fields = Fields{
      field("draftId", &R::draft_id),
      field("revision", &R::revision),
      field("status", &R::status),
      field("files", &R::files, defaulted),
  };
};
extern template struct Record<minutes::records::OfflineDraftDto>;

template <>
struct Codec<minutes::records::AddOfflineDraftFileDto> : Record<minutes::records::AddOfflineDraftFileDto> {
  using R = minutes::records::AddOfflineDraftFileDto;
  static constexpr std::string_view name = "AddOfflineDraftFileDto";
  static constexpr auto fields = Fields{
      field("fileId", &R::file_id),
      field("revision", &R::revision),
  };
};
extern template struct Record<minutes::records::AddOfflineDraftFileDto>;

template <>
struct Codec<minutes::records::OfflineChunkPartDto> : Record<minutes::records::OfflineChunkPartDto> {
  using R = minutes::records::OfflineChunkPartDto;
  static constexpr std::string_view name = "OfflineChunkPartDto";
  // The array form may hold the number alone: [3] gives part 3 with length 0 and an empty hash.
  static constexpr auto fields = Fields{
      field("number", &R::number),
      field("byteLength", &R::byte_length, defaulted),
      field("sha256", &R::sha256, defaulted),
  };
};
extern template struct Record<minutes::records::OfflineChunkPartDto>;

template <>
struct Codec<minutes::records::OfflineChunkInventoryDto> : Record<minutes::records::OfflineChunkInventoryDto> {
  using R = minutes::records::OfflineChunkInventoryDto;
  static constexpr std::string_view name = "OfflineChunkInventoryDto";
  static constexpr auto fields = Fields{
      field("completed", &R::completed),
      field("parts", &R::parts, defaulted),
  };
};
extern template struct Record<minutes::records::OfflineChunkInventoryDto>;

template <>
struct Codec<minutes::records::OfflineFinishChunksDto> : Record<minutes::records::OfflineFinishChunksDto> {
  using R = minutes::records::OfflineFinishChunksDto;
  static constexpr std::string_view name = "OfflineFinishChunksDto";
  static constexpr auto fields = Fields{field("uploaded", &R::uploaded)};
};
extern template struct Record<minutes::records::OfflineFinishChunksDto>;

template <>
struct Codec<minutes::records::OfflineRevisionDto> : Record<minutes::records::OfflineRevisionDto> {
  using R = minutes::records::OfflineRevisionDto;
  static constexpr std::string_view name = "OfflineRevisionDto";
  static constexpr auto fields = Fields{field("revision", &R::revision)};
};
extern template struct Record<minutes::records::OfflineRevisionDto>;

template <>
struct Codec<minutes::records::OfflineDeleteFileDto> : Record<minutes::records::OfflineDeleteFileDto> {
  using R = minutes::records::OfflineDeleteFileDto;
  static constexpr std::string_view name = "OfflineDeleteFileDto";
  // The array form may stop after the revision: [7] gives revision 7 with `cancelled` false.
  static constexpr auto fields = Fields{
      field("revision", &R::revision),
      field("cancelled", &R::cancelled, defaulted),
  };
};
extern template struct Record<minutes::records::OfflineDeleteFileDto>;

template <>
struct Codec<minutes::records::OfflineConfirmWorkflowDto> : Record<minutes::records::OfflineConfirmWorkflowDto> {
  using R = minutes::records::OfflineConfirmWorkflowDto;
  static constexpr std::string_view name = "OfflineConfirmWorkflowDto";
  static constexpr auto fields = Fields{
      field("fileId", &R::file_id),
      field("meetingId", &R::meeting_id),
      field("workflowId", &R::workflow_id),
      field("status", &R::status),
  };
};
extern template struct Record<minutes::records::OfflineConfirmWorkflowDto>;

template <>
struct Codec<minutes::records::OfflineConfirmDto> : Record<minutes::records::OfflineConfirmDto> {
  using R = minutes::records::OfflineConfirmDto;
  static constexpr std::string_view name = "OfflineConfirmDto";
  // The list is not `defaulted`, unlike `files` in a draft, so a confirmation without the key
  // fails to read instead of passing as one with no meetings.
  static constexpr auto fields = Fields{field("workflows", &R::workflows)};
};
extern template struct Record<minutes::records::OfflineConfirmDto>;

// The array form carries both values, nulls included.
template <>
struct Codec<minutes::records::MinutesErrorData> : Record<minutes::records::MinutesErrorData> {
  using R = minutes::records::MinutesErrorData;
  static constexpr std::string_view name = "MinutesErrorData";
  static constexpr auto fields = Fields{
      field("retryable", &R::retryable),
      field("requestId", &R::request_id),
  };
};
extern template struct Record<minutes::records::MinutesErrorData>;

template <>
struct Codec<minutes::records::AudioUploadAckData> : Record<minutes::records::AudioUploadAckData> {
  using R = minutes::records::AudioUploadAckData;
  static constexpr std::string_view name = "AudioUploadAckData";
  // Neither value is `defaulted`, so a bare part number is not accepted as an acknowledgement.
  static constexpr auto fields = Fields{
      field("partNumber", &R::part_number),
      field("uploaded", &R::uploaded),
  };
};
extern template struct Record<minutes::records::AudioUploadAckData>;

}  // namespace base::json
