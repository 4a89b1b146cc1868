/*
 * Holds a pen's listing as nested values, with the files inside the pen, and maps it to JSON
 * through one `Codec` table per record. No key here is `defaulted`, so the array forms need every
 * position, with null allowed only for the optional members.
 */
#pragma once
// Answers of the recorder sync commands: what a recording pen holds, as its listing answers it,
// and the removal of one file from a batch.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"

namespace minutes::records {

// What a pen holds, as the listing answers it.
struct RecorderListedFile {
  std::string path;
  std::string name;
  std::uint64_t size_bytes = 0;
  std::uint64_t duration_ms = 0;
  // Not tied to `imported_at` by anything here, so test the time separately even when this is
  // true.
  bool imported = false;
  std::optional<std::string> imported_at;
};
struct RecorderListedPen {
  std::string device_id;
  std::optional<std::string> device_name;
  std::optional<std::string> serial_number;
  std::string recording_state;
  std::vector<RecorderListedFile> files;
  // Kept beside the files as plain text, so lines left out of `files` can still be shown.
  std::vector<std::string> ignored_lines;
};

struct RecorderRemovedFile {
  std::string batch_id;
  std::string file_id;
  bool cancelled = false;
};

}  // namespace minutes::records

namespace base::json {

template <>
struct Codec<minutes::records::RecorderListedFile> : Record<minutes::records::RecorderListedFile> {
  using R = minutes::records::RecorderListedFile;
  static constexpr std::string_view name = "RecorderListedFile";
  // The import time is the sixth and last value; a file without one still needs a null there in
  // the array form.
  static constexpr auto fields = Fields{
      field("path", &R::path),
      field("name", &R::name),
      field("sizeBytes", &R::size_bytes),
      field("durationMs", &R::duration_ms),
      field("imported", &R::imported),
      field("importedAt", &R::imported_at),
  };
};
extern template struct Record<minutes::records::RecorderListedFile>;

template <>
struct Codec<minutes::records::RecorderListedPen> : Record<minutes::records::RecorderListedPen> {
  using R = minutes::records::RecorderListedPen;
  static constexpr std::string_view name = "RecorderListedPen";
  // The second and third values may be null, but an empty `files` or `ignoredLines` has to be an
  // empty array.
  static constexpr auto fields = Fields{
      field("deviceId", &R::device_id),
      field("deviceName", &R::device_name),
      field("serialNumber", &R::serial_number),
      field("recordingState", &R::recording_state),
      field("files", &R::files),
      field("ignoredLines", &R::ignored_lines),
  };
};
extern template struct Record<minutes::records::RecorderListedPen>;

template <>
struct Codec<minutes::records::RecorderRemovedFile> : Record<minutes::records::RecorderRemovedFile> {
  using R = minutes::records::RecorderRemovedFile;
  static constexpr std::string_view name = "RecorderRemovedFile";
  // `cancelled` must be stated here, whereas `OfflineDeleteFileDto` reads a missing one as false.
  static constexpr auto fields = Fields{
      field("batchId", &R::batch_id),
      field("fileId", &R::file_id),
      field("cancelled", &R::cancelled),
  };
};
extern template struct Record<minutes::records::RecorderRemovedFile>;

}  // namespace base::json
