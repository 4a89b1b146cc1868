#pragma once
// What a recorder sync is asked to copy, checked before the computer touches its Wi-Fi: the
// request's limits, the pen's listing of its files (read over Bluetooth, at most 1 MiB, parsed
// line by line in one pass), and the match of the chosen files against it, so that every file
// has a safe device path and an exact size before its transfer.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "minutes/recorder_sync/state.hpp"
#include "minutes/recorder_sync/transfer.hpp"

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

SyncResult<void> validate_request(const RecorderSyncRunRequest& request);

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

// Sends FILE_LIST and reads the reply: up to three attempts of 5 s, 250 ms apart.
SyncResult<RecorderFileListing> request_file_list_with_retry(const TransferEnv& env);

// The pen's recording state byte (0 idle, 1 and 2 recording; 255 for an empty answer), asked
// with RECORDING_STATE and answered within 3 s.
SyncResult<std::uint8_t> pen_recording_state(const TransferEnv& env);
SyncResult<bool> pen_is_recording(const TransferEnv& env);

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
                                                           const std::vector<RecorderFile>& listed,
                                                           const std::vector<RecorderSyncSelection>& selections);

// The request's hotspot name, else "AP_" and the request's or the pen's serial number.
SyncResult<std::string> hotspot_ssid(const RecorderSyncRunRequest& request,
                                     const std::optional<std::string>& pen_serial);

}  // namespace minutes::recorder_sync
