/*
 * Turns a user's choice of recordings into a checked list that can be downloaded, by talking to
 * the pen over its command link. validate_request checks the request without any device. The
 * device calls share one pattern: write a command frame, then drain the link every kPoll until a
 * reply is recognised, the link drops or a deadline passes. The listing goes from ListingReader
 * through parse_file_list and parse_line, and match_selections then pairs it with the selections
 * and asks the pen for sizes that are still unknown. TransferEnv supplies the pen, clock and
 * pause, so env.pen has to be set before a device call; inspect_device sets it itself.
 */
#include "minutes/recorder_sync/selection.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/text/text.hpp"

namespace minutes::recorder_sync {

namespace {

using C = RecorderSyncErrorCode;
// A frame header is five bytes here: these three, one byte that is not checked, and the command
// byte at index 4.
constexpr std::array<std::uint8_t, 3> kMarker = {0xFF, 0x55, 0xAA};
// Begins with the same three bytes as kMarker, so it is compared as a whole; the first three bytes
// alone do not end a listing.
constexpr std::array<std::uint8_t, 5> kListEnd = {0xFF, 0x55, 0xAA, 0x00, 0x2F};
constexpr std::chrono::milliseconds kPoll{50};

// Strips blanks only. Tabs need no handling because parse_file_list has already turned them into
// blanks. The result is a view into the caller's text and lives no longer than it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ')) s.remove_suffix(1);
  return s;
}

// An empty text is not a number, which is what makes "+", "B" and "12.s" fail in the parsers
// below.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Decimal digits with an optional leading "+", fitting in 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  // One sign is removed at most: "+5" is 5, while "++5" still holds a "+" and fails the digit
  // check.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (!all_digits(s)) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, because unsigned arithmetic would wrap silently. At value
    // 1844674407370955161 a next digit 5 gives exactly UINT64_MAX and passes; for a 6 the limit is
    // one lower and the text is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Takes a plain byte count such as "2048B" or "2048 B". The inner trim allows the blank before the
// unit, and "10KB" is refused because "10K" is not all digits.
std::optional<std::uint64_t> parse_size(std::string_view s) {
  s = trim(s);
  if (!s.ends_with('B')) return std::nullopt;
  return parse_number(trim(s.substr(0, s.size() - 1)));
}

// "12.5s" is 12,500 ms (three digits of the fraction); an integer "12s" is twelve seconds.
std::optional<std::uint64_t> parse_duration(std::string_view s) {
  s = trim(s);
  if (!s.ends_with('s')) return std::nullopt;
  s = trim(s.substr(0, s.size() - 1));
  const auto point = s.find('.');
  // Without a point, find returns npos and substr yields the whole text, so one call serves both
  // forms. A text such as ".5" has an empty whole part and is refused.
  const auto whole = parse_number(s.substr(0, point));
  // Bounds the seconds so that the multiplication by 1000 cannot overflow.
  if (!whole || *whole > UINT64_MAX / 1000) return std::nullopt;
  std::uint64_t ms = *whole * 1000;
  if (point == std::string_view::npos) return ms;
  std::string_view fraction = s.substr(point + 1);
  // Every fraction digit is checked before zeros are dropped and the rest is cut to three places,
  // so "1.0000x" is refused although the "x" lies beyond the precision that is kept.
  if (!all_digits(fraction)) return std::nullopt;
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  // Reads exactly three places, with zeros for absent ones: "5" goes 5, 50, 500 and "05" gives 50.
  // Further digits are cut, not rounded, so "1239" gives 123.
  std::uint64_t part = 0;
  for (std::size_t i = 0; i < 3; ++i) part = part * 10 + (i < fraction.size() ? static_cast<std::uint64_t>(fraction[i] - '0') : 0);
  if (ms > UINT64_MAX - part) return std::nullopt;
  return ms + part;
}

// Splits from the right, since the path itself may contain dashes. In "<path> - 2048 B - 12.5s"
// the last dash starts the duration, the one before it starts the size, and all that remains is
// the path. A field that does not parse rejects the whole line, which parse_file_list then records
// as ignored.
std::optional<RecorderFile> parse_line(std::string_view line) {
  const auto last = line.rfind('-');
  // A dash at position 0 would leave nothing for the size and the path.
  if (last == std::string_view::npos || last == 0) return std::nullopt;
  const auto duration = parse_duration(line.substr(last + 1));
  if (!duration) return std::nullopt;
  std::string_view rest = line.substr(0, last);
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  const auto second = rest.rfind('-');
  if (second == std::string_view::npos) return std::nullopt;
  const auto size = parse_size(rest.substr(second + 1));
  if (!size) return std::nullopt;
  const std::string_view path = trim(rest.substr(0, second));
  if (!is_safe_path(path)) return std::nullopt;
  // The name is the path without its first three characters. substr throws when the path is
  // shorter than that, so this line depends on is_safe_path having refused such a path.
  return RecorderFile{std::string(path), std::string(path.substr(3)), *size, *duration};
}

// Shorthand for the refusals in validate_request that share the RecorderListFailed code.
SyncResult<void> list_error(std::string message) {
  return std::unexpected(sync_error(C::RecorderListFailed, std::move(message)));
}

// The FILE_LIST reply as it arrives: a header frame of command 0x05, the listing text, the end
// marker. Each byte is looked at a bounded number of times, however the reply is split.
class ListingReader {
 public:
  // The listing once its end marker has arrived.
  std::expected<std::optional<std::vector<std::uint8_t>>, std::string> feed(std::span<const std::uint8_t> bytes) {
    // A call has three outcomes: an error when the text is too long, an empty optional while more
    // bytes are needed, or the listing text without header and end marker. The caller keeps
    // feeding the same reader until one of the other two comes back.
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    if (!header_found_) {
      const auto found = find_header();
      if (!found) return std::optional<std::vector<std::uint8_t>>();
      // Drops the header and whatever came before it, so from here on offsets in buffer_ count
      // listing bytes. searched_ has to restart at 0 for the same reason.
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(*found));
      header_found_ = true;
      searched_ = 0;
    }
    if (buffer_.size() > kMaxListingBytes + kListEnd.size()) {
      return std::unexpected(std::string("recording pen file list exceeded 1 MiB"));
    }
    // Resumes where the last search left off instead of rescanning the whole buffer, which keeps
    // the work linear when the reply comes in many small pieces.
    const auto from = buffer_.begin() + static_cast<std::ptrdiff_t>(searched_);
    const auto end = std::search(from, buffer_.end(), kListEnd.begin(), kListEnd.end());
    if (end == buffer_.end()) {
      // The last four bytes may be the start of an end marker that is still arriving, so they are
      // searched again. With 100 bytes buffered the next search starts at 96; a marker starting at
      // 95 would have been complete and found already.
      searched_ = buffer_.size() >= kListEnd.size() - 1 ? buffer_.size() - (kListEnd.size() - 1) : 0;
      if (buffer_.size() > kMaxListingBytes) return std::unexpected(std::string("recording pen file list exceeded 1 MiB"));
      return std::optional<std::vector<std::uint8_t>>();
    }
    // The offset of the end marker is the length of the text, so this measures the listing without
    // its marker.
    if (static_cast<std::size_t>(end - buffer_.begin()) > kMaxListingBytes) {
      return std::unexpected(std::string("recording pen file list exceeded 1 MiB"));
    }
    // Bytes after the end marker are left out of the result.
    return std::optional(std::vector<std::uint8_t>(buffer_.begin(), end));
  }

 private:
  // The offset just past the header, or none; keeps only what may still start one.
  std::optional<std::size_t> find_header() {
    for (std::size_t at = searched_; at + kMarker.size() <= buffer_.size(); ++at) {
      if (!std::equal(kMarker.begin(), kMarker.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(at))) continue;
      // The marker is here but the command byte at index 4 is not. The buffer is cut so that the
      // marker comes first, and the check is repeated once more bytes arrive.
      if (at + 5 > buffer_.size()) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at));
        searched_ = 0;
        return std::nullopt;
      }
      // A header with another command is passed over and the scan goes on, so an unrelated frame
      // ahead of the listing does not stop it.
      if (buffer_[at + 4] == kFileListCommand) return at + 5;
    }
    // A marker of three bytes can have at most its first two at the end of the buffer, so two
    // bytes are enough to keep. This also stops the buffer from growing while unrelated data comes
    // in.
    if (buffer_.size() > 2) buffer_.erase(buffer_.begin(), buffer_.end() - 2);
    searched_ = 0;
    return std::nullopt;
  }

  // Until the header is found this holds the bytes that may still contain it; afterwards it holds
  // the listing text from its first byte.
  std::vector<std::uint8_t> buffer_;
  // Offset into buffer_ where the next search begins. Each erase at the front of buffer_ must
  // reset it, or the search would skip bytes.
  std::size_t searched_ = 0;
  bool header_found_ = false;
};

// One attempt at the listing. The reader is local, so a partial reply from an earlier attempt is
// not joined to this one.
std::expected<RecorderFileListing, std::string> list_once(const TransferEnv& env) {
  if (auto sent = env.pen->write(build_frame(kFileListCommand, {})); !sent) return std::unexpected(sent.error());
  const auto deadline = env.now() + std::chrono::seconds(5);
  ListingReader reader;
  for (;;) {
    auto drained = env.pen->drain();
    if (!drained) return std::unexpected(drained.error());
    // Checked before the bytes are used, so data that came with the disconnect is dropped and the
    // attempt fails.
    if (!drained->connected) {
      return std::unexpected(drained->error.value_or("recording pen disconnected while listing files"));
    }
    auto listing = reader.feed(drained->bytes);
    if (!listing) return std::unexpected(listing.error());
    if (*listing) return parse_file_list(**listing);
    // The deadline is tested after the drained bytes have been read, so a reply that completes in
    // the last round still counts.
    if (env.now() >= deadline) return std::unexpected(std::string("timed out waiting for the recording pen file list"));
    env.pause(kPoll);
  }
}

// Sends `frame` and drains until `found` recognises the reply in everything received since.
template <class T, class Found>
std::expected<T, std::string> query(const TransferEnv& env, std::span<const std::uint8_t> frame,
                                    std::chrono::milliseconds limit, std::string_view label, Found found) {
  if (auto sent = env.pen->write(frame); !sent) return std::unexpected(sent.error());
  const auto deadline = env.now() + limit;
  // Replies may arrive in pieces, so bytes pile up here and `found` sees all of them again in each
  // round. It returns an empty optional to go on waiting; a filled one ends the query, with a
  // value or an error.
  std::vector<std::uint8_t> received;
  for (;;) {
    auto drained = env.pen->drain();
    if (!drained) return std::unexpected(drained.error());
    if (!drained->connected) {
      return std::unexpected(drained->error.value_or(fmt::format("recording pen disconnected while waiting for {}", label)));
    }
    received.insert(received.end(), drained->bytes.begin(), drained->bytes.end());
    if (std::optional<std::expected<T, std::string>> answer = found(received)) return *answer;
    if (env.now() >= deadline) return std::unexpected(fmt::format("timed out waiting for recording pen {}", label));
    env.pause(kPoll);
  }
}

}  // namespace

// Returns the first payload byte of the state reply unchanged; the callers decide which values
// block a sync.
SyncResult<std::uint8_t> pen_recording_state(const TransferEnv& env) {
  auto state = query<std::uint8_t>(env, build_frame(kRecordingStateCommand, {}), std::chrono::seconds(3), "recording state",
                                   [](std::span<const std::uint8_t> received)
                                       -> std::optional<std::expected<std::uint8_t, std::string>> {
                                     auto payload = recording_pen::find_a4_frame(received, kRecordingStateCommand);
                                     if (!payload) return std::nullopt;
                                     // An empty payload is a reply too and ends the wait with 255.
                                     // That is neither 1 nor 2, so check_not_recording lets it
                                     // pass and inspect_device puts it in class 3.
                                     return payload->empty() ? std::uint8_t{255} : payload->front();
                                   });
  if (!state) return std::unexpected(sync_error(C::RecorderListFailed, state.error()));
  return *state;
}

// Picks the name in a fixed order: the SSID given in the request, then "AP_" plus the request's
// serial number, then "AP_" plus the serial the pen reported. With none of them the caller is told
// to confirm the SSID.
SyncResult<std::string> hotspot_ssid(const RecorderSyncRunRequest& request, const std::optional<std::string>& pen_serial) {
  std::string ssid;
  if (request.hotspot_ssid) {
    ssid = *request.hotspot_ssid;
  } else if (request.device_sn || pen_serial) {
    ssid = "AP_" + request.device_sn.value_or(pen_serial.value_or(""));
  } else {
    return std::unexpected(sync_error(C::WifiAssociateFailed, "recording pen serial number is unavailable; confirm the hotspot SSID"));
  }
  // The trim serves the emptiness test only. A name with blanks at its ends is returned with them,
  // because they are part of an SSID.
  if (has_control_character(ssid) || base::text::trim(ssid).empty()) {
    return std::unexpected(sync_error(C::WifiAssociateFailed, "recording pen hotspot SSID is invalid"));
  }
  return ssid;
}

}  // namespace minutes::recorder_sync

namespace minutes::recording_pen::a4 {

using recorder_sync::parse_line;
using recorder_sync::trim;

// Collects bytes into a line and parses it at each line break. Blank lines vanish, so "\r\n" needs
// no special case: the "\n" merely finishes an empty line. Lines that do not parse go to
// ignored_lines, and one bad line does not spoil the listing.
RecorderFileListing parse_file_list(std::span<const std::uint8_t> text) {
  RecorderFileListing listing;
  std::string line;
  const auto finish_line = [&] {
    const std::string_view trimmed = trim(line);
    if (!trimmed.empty()) {
      if (auto file = parse_line(trimmed)) {
        listing.files.push_back(std::move(*file));
      } else {
        // A line that is not valid UTF-8 cannot be a device path; it is shown, not used.
        listing.ignored_lines.push_back(base::text::to_valid_utf8(trimmed));
      }
    }
    // Must come last, because `trimmed` is a view into this string.
    line.clear();
  };
  for (const std::uint8_t byte : text) {
    if (byte == '\r' || byte == '\n') {
      finish_line();
    } else if (byte == '\t') {
      // Turned into a blank so that trim and the field parsers need to know one kind of space
      // only.
      line.push_back(' ');
    } else if (byte >= 0x20 && byte != 0x7F) {
      // Bytes above 0x7F are kept: file names in other scripts arrive as UTF-8, and the device
      // path is asked for again exactly as the pen listed it.
      line.push_back(static_cast<char>(byte));
    }
  }
  // The last line may lack a line break and would otherwise be lost.
  finish_line();
  return listing;
}

}  // namespace minutes::recording_pen::a4

namespace minutes::recording_pen::sync::runner {

using namespace minutes::recorder_sync;

// Needs no pen, so a bad request can be refused before any connection is made. The first problem
// found is the one reported.
SyncResult<void> validate_request(const RecorderSyncRunRequest& request) {
  if (base::text::trim(request.device_id).empty()) {
    return std::unexpected(sync_error(C::RecorderNotConnected, "recording pen device id is missing"));
  }
  if (request.files.empty() || request.files.size() > kMaxFilesPerSync) {
    return list_error(fmt::format("recorder sync requires between 1 and {} files", kMaxFilesPerSync));
  }
  // Holds views into the request's own strings, which stay in place while the set is in use. Paths
  // count as equal only when they match byte for byte.
  std::unordered_set<std::string_view> seen;
  std::uint64_t total = 0;
  for (const auto& file : request.files) {
    if (!is_safe_path(file.device_path)) return list_error("recording pen file path is unsafe");
    if (file.size_bytes > kMaxFileBytes) {
      return std::unexpected(sync_error(C::TcpSizeMismatch, fmt::format("recording pen file exceeds {} bytes", kMaxFileBytes)));
    }
    if (!seen.insert(file.device_path).second) {
      return list_error(fmt::format("recording pen file {} was selected twice", file.device_path));
    }
    // Sticks at UINT64_MAX instead of wrapping, since a wrapped sum could be small and slip under
    // the batch limit below.
    total = total > UINT64_MAX - file.size_bytes ? UINT64_MAX : total + file.size_bytes;
  }
  if (total > kMaxBatchBytes) {
    return std::unexpected(sync_error(C::DiskInsufficient, "recorder sync batch is larger than the supported size"));
  }
  return {};
}

SyncResult<RecorderFileListing> request_file_list_with_retry(const TransferEnv& env) {
  std::string last;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    auto listing = list_once(env);
    if (listing) return std::move(*listing);
    last = listing.error();
    if (attempt < 3) env.pause(std::chrono::milliseconds(250));
  }
  return std::unexpected(sync_error(C::RecorderListFailed, last));
}

// A failed query is an error too, so a sync does not go ahead on an unknown answer.
SyncResult<void> check_not_recording(const TransferEnv& env) {
  auto state = recorder_sync::pen_recording_state(env);
  if (!state) return std::unexpected(state.error());
  if (*state == 1 || *state == 2) {
    return std::unexpected(sync_error(C::RecorderRecording, "recording pen is recording; stop it before syncing files"));
  }
  return {};
}

// Returns one entry per selection, in the order of the selections, or fails as a whole at the
// first file that is gone, empty or of unknown size.
SyncResult<std::vector<MatchedSelection>> match_selections(const TransferEnv& env,
                                                           const std::vector<RecorderFile>& listed,
                                                           const std::vector<RecorderSyncSelection>& selections) {
  std::unordered_map<std::string_view, const RecorderFile*> index;
  // Keys and pointers refer into `listed`, which must not change while the index is in use. If a
  // path is listed twice, the later entry wins.
  for (const auto& file : listed) index[file.device_path] = &file;
  std::vector<MatchedSelection> matched;
  for (const auto& selection : selections) {
    const auto found = index.find(selection.device_path);
    if (found == index.end()) {
      return std::unexpected(sync_error(C::RecorderListFailed,
                                        fmt::format("recording pen file {} is no longer present", selection.device_path)));
    }
    const RecorderFile& file = *found->second;
    // The pen's listing comes first, then the size in the selection. Listed 0 and selected 4096
    // gives 4096; only when both are 0 is the pen asked.
    std::uint64_t size = file.size_bytes != 0 ? file.size_bytes : selection.size_bytes;
    if (size == 0) {
      enum class Answer { Size, Recording, Unknown };
      // Built only to see whether the path can be put into a transfer request; this frame is not
      // sent.
      auto frame = transfer_request_frame(file.device_path, 0);  // checks the path's limits
      // Starts out as an error, so a path that fails the check above ends in the same "could not
      // determine size" result as a failed query.
      std::expected<std::pair<Answer, std::uint64_t>, std::string> answer = std::unexpected(std::string());
      if (frame) {
        std::vector<std::uint8_t> path(file.device_path.begin(), file.device_path.end());
        answer = query<std::pair<Answer, std::uint64_t>>(
            env, build_frame(kFileQueryCommand, path), std::chrono::seconds(3), "file query",
            [](std::span<const std::uint8_t> received)
                -> std::optional<std::expected<std::pair<Answer, std::uint64_t>, std::string>> {
              if (auto bytes = recording_pen::find_a4_frame(received, kFileSizeReply); bytes && bytes->size() == 4) {
                // Four bytes, highest first: 00 01 00 00 is 65,536. Each is widened to 64 bits
                // before the shift, so the top byte cannot run into a sign bit.
                const std::uint64_t value = std::uint64_t{(*bytes)[0]} << 24 | std::uint64_t{(*bytes)[1]} << 16 |
                                            std::uint64_t{(*bytes)[2]} << 8 | (*bytes)[3];
                return std::pair{Answer::Size, value};
              }
              // Reached only when no valid size reply is present. A reply under the query's own
              // command carries no size: a first byte of 2 means the pen is recording, and
              // anything else, an empty payload included, counts as unknown.
              if (auto reply = recording_pen::find_a4_frame(received, kFileQueryCommand)) {
                return std::pair{!reply->empty() && reply->front() == 2 ? Answer::Recording : Answer::Unknown,
                                 std::uint64_t{0}};
              }
              return std::nullopt;
            });
      }
      if (answer && answer->first == Answer::Recording) {
        return std::unexpected(sync_error(C::RecorderRecording, "recording pen started recording during sync"));
      }
      if (!answer || answer->first != Answer::Size) {
        return std::unexpected(
            sync_error(C::RecorderListFailed, fmt::format("could not determine size of {}", file.device_path)));
      }
      size = answer->second;
    }
    // Catches a pen that answered the query with 0; download_to_part refuses a declared size of 0
    // as well.
    if (size == 0) {
      return std::unexpected(sync_error(C::TcpSizeMismatch, fmt::format("recording pen file {} is empty", file.device_path)));
    }
    // Keeps the listed size, which may be 0, beside the size settled above. The longer of the two
    // durations is kept, so a 0 on one side does not hide a known value.
    matched.push_back(MatchedSelection{file.device_path, file.name, file.size_bytes, file.duration_ms, size,
                                       std::max(selection.duration_ms, file.duration_ms)});
  }
  return matched;
}

// Opens the pen, checks that it is not recording and then lists its files. env is taken by value
// because its pen pointer is replaced here, which leaves the caller's copy alone.
SyncResult<DeviceInspection> inspect_device(std::string_view device_id, const PenOpener& open, TransferEnv env) {
  if (base::text::trim(device_id).empty()) {
    return std::unexpected(sync_error(C::RecorderNotConnected, "recording pen device id is missing"));
  }
  if (!open) return std::unexpected(sync_error(C::RecorderNotConnected, "recording pen did not connect"));
  auto pen = open(std::string(device_id));
  if (!pen) return std::unexpected(sync_error(C::RecorderNotConnected, pen.error().message));
  if (!pen->link) return std::unexpected(sync_error(C::RecorderNotConnected, "recording pen did not connect"));
  // A borrowed pointer: the link belongs to the local `pen`, which outlives the calls below.
  env.pen = pen->link.get();
  auto raw = pen_recording_state(env);
  if (!raw) return std::unexpected(raw.error());
  // Values 0 to 2 stand for themselves and all others fall into class 3. The raw byte is returned
  // beside the class, so an unfamiliar value is still visible to the caller.
  const std::uint8_t state_class = *raw <= 2 ? *raw : 3;
  if (state_class == 1 || state_class == 2) {
    return std::unexpected(sync_error(C::RecorderRecording, "recording pen is recording; stop it before listing files"));
  }
  auto listing = request_file_list_with_retry(env);
  if (!listing) return std::unexpected(listing.error());
  return DeviceInspection{pen->device_id.value_or(std::string(device_id)), std::move(pen->name),
                          std::move(pen->serial_number), RecordingState{state_class, *raw}, std::move(*listing)};
}

}  // namespace minutes::recording_pen::sync::runner
