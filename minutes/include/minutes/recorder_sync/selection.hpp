#pragma once
// What a recorder sync is asked to copy, checked before the computer touches its Wi-Fi: the
// request's limits, the pen's listing of its files (read over Bluetooth, at most 1 MiB, parsed
// line by line in one pass), and the match of the chosen files against it, so that every file
// has a safe device path and an exact size before its transfer.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "minutes/recorder_sync/state.hpp"
#include "minutes/recorder_sync/transfer.hpp"
#include "minutes/recording_pen/connection.hpp"

namespace minutes::recorder_sync {

inline constexpr std::size_t kMaxFilesPerSync = 200;
inline constexpr std::uint64_t kMaxFileBytes = 4'294'967'296ull;
inline constexpr std::uint64_t kMaxBatchBytes = 8'589'934'592ull;
inline constexpr std::size_t kMaxListingBytes = 1'048'576;

struct RecorderSyncSelection {
  std::string device_path;
  std::uint64_t size_bytes = 0;
  std::uint64_t duration_ms = 0;
};

struct RecorderSyncRunRequest {
  std::string device_id;
  std::optional<std::string> device_sn;
  std::optional<std::string> hotspot_ssid;
  std::vector<RecorderSyncSelection> files;
};

}  // namespace minutes::recorder_sync

namespace minutes::recording_pen::a4 {

// One file of the pen's listing.
struct RecorderFile {
  std::string device_path;
  std::string name;  // the path without "0:/"
  std::uint64_t size_bytes = 0;
  std::uint64_t duration_ms = 0;
  friend bool operator==(const RecorderFile&, const RecorderFile&) = default;
};

struct RecorderFileListing {
  std::vector<RecorderFile> files;
  std::vector<std::string> ignored_lines;
};

// One file per line: "<path> - <size>B - <duration>s". Lines that do not parse, or whose path is
// unsafe, are kept aside as ignored.
RecorderFileListing parse_file_list(std::span<const std::uint8_t> text);

}  // namespace minutes::recording_pen::a4

namespace minutes::recording_pen::sync::runner {

using error::SyncResult;
using recorder_sync::RecorderSyncRunRequest;
using recorder_sync::RecorderSyncSelection;
using recorder_sync::TransferEnv;

// The request's limits, in order: the device id, the file count, each path, size and repetition,
// and the batch's total size.
SyncResult<void> validate_request(const RecorderSyncRunRequest& request);

// Sends FILE_LIST and reads the reply: up to three attempts of 5 s, 250 ms apart.
SyncResult<a4::RecorderFileListing> request_file_list_with_retry(const TransferEnv& env);

// Refuses a pen that is recording (RECORDER_RECORDING), or whose state cannot be read
// (RECORDER_LIST_FAILED with the query's text).
SyncResult<void> check_not_recording(const TransferEnv& env);

struct MatchedSelection {
  std::string device_path;
  std::string name;
  std::uint64_t listed_size = 0;
  std::uint64_t listed_duration_ms = 0;
  std::uint64_t resolved_size = 0;
  std::uint64_t duration_ms = 0;
};

// Every selection found in the listing (the later of two entries of one path counts), with its
// size from the listing, the request, or a FILE_QUERY to the pen, in that order.
SyncResult<std::vector<MatchedSelection>> match_selections(const TransferEnv& env,
                                                           const std::vector<a4::RecorderFile>& listed,
                                                           const std::vector<RecorderSyncSelection>& selections);

// What the list command reads off a pen.
struct DeviceInspection {
  std::string device_id;  // as the pen reported it on connection, else the one asked for
  std::optional<std::string> name;
  std::optional<std::string> serial_number;
  RecordingState recording_state;
  a4::RecorderFileListing listing;
};

// A pen connection of the inspection's own, with what the pen reported when it connected.
struct InspectedPen {
  std::unique_ptr<recorder_sync::PenLink> link;
  std::optional<std::string> device_id;
  std::optional<std::string> name;
  std::optional<std::string> serial_number;
};
using PenOpener = std::function<SyncResult<InspectedPen>(const std::string& device_id)>;

// Opens a connection with `open` (its failure is RECORDER_NOT_CONNECTED), refuses a pen that
// records and reads its listing; the connection is closed on every path. `env` gives the clock and
// the pauses; its pen is the one opened here.
SyncResult<DeviceInspection> inspect_device(std::string_view device_id, const PenOpener& open,
                                            TransferEnv env = {});

}  // namespace minutes::recording_pen::sync::runner

namespace minutes::recorder_sync {

using recording_pen::a4::parse_file_list;
using recording_pen::a4::RecorderFile;
using recording_pen::a4::RecorderFileListing;
using recording_pen::sync::runner::check_not_recording;
using recording_pen::sync::runner::match_selections;
using recording_pen::sync::runner::MatchedSelection;
using recording_pen::sync::runner::request_file_list_with_retry;
using recording_pen::sync::runner::validate_request;

// The pen's recording state byte (0 idle, 1 and 2 recording; 255 for an empty answer), asked
// with RECORDING_STATE and answered within 3 s.
SyncResult<std::uint8_t> pen_recording_state(const TransferEnv& env);

// The request's hotspot name, else "AP_" and the request's or the pen's serial number.
SyncResult<std::string> hotspot_ssid(const RecorderSyncRunRequest& request,
                                     const std::optional<std::string>& pen_serial);

}  // namespace minutes::recorder_sync
