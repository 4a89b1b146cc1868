// The minutes service's meeting audio: the recording, its MP3 exports (encoded with LAME) and
// their downloads.
#include <httplib.h>
#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "answers.hpp"
#include "base/json/value.hpp"
#include "testkit/minutes_service.hpp"

namespace testkit {
namespace {

using minutes_answers::Answer;
using minutes_answers::json_text;
using minutes_answers::refusal;

// Lower-case hyphenated text of a version 4, variant 1 UUID.
bool is_uuid_v4(std::string_view text) {
  // The length is tested first because the loop and the last line index fixed positions; 36 is 32
  // hex digits plus four hyphens.
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  // Index 14 holds the version digit and index 19 the variant digit, where 8, 9, a and b are the
  // values whose top two bits are 10.
  return text[14] == '4' && std::string_view("89ab").find(text[19]) != std::string_view::npos;
}

// Reads width bytes starting at `at`, lowest byte first. The caller makes sure they lie inside
// bytes and that width is at most 4. The step through unsigned char keeps a byte of 0x80 or more
// from sign-extending over the higher ones. Bytes 40 1f 00 00 give 0x1f40, which is 8000.
std::uint32_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < width; ++i) {
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return v;
}

// A RIFF WAVE file of 16-bit PCM as MP3; empty when it is not one.
std::string wav_to_mp3(std::string_view wav) {
  // The form type ends at byte 12, so shorter input is refused before the substrings are taken.
  // The size field in bytes 4 to 7 is not consulted.
  if (wav.size() < 12 || wav.substr(0, 4) != "RIFF" || wav.substr(8, 4) != "WAVE") return {};
  std::uint32_t channels = 0, rate = 0, bits = 0;
  std::string_view pcm;
  // Walks the chunks, each an 8-byte header (id, then size) followed by its body. Unknown chunks
  // are stepped over, and the walk ends once no whole header is left.
  for (std::size_t at = 12; at + 8 <= wav.size();) {
    std::string_view id = wav.substr(at, 4);
    std::size_t size = little_endian(wav, at + 4, 4);
    // The loop condition guarantees at + 8 <= wav.size(), so this subtraction cannot wrap. A chunk
    // that claims more bytes than remain refuses the whole file.
    if (size > wav.size() - at - 8) return {};
    if (id == "fmt " && size >= 16) {
      // The chunk body starts at at + 8: format tag, channels at +10, rate at +12, bits per sample
      // at +22. Format tag 1 is plain PCM. The size test above keeps these reads inside the chunk.
      if (little_endian(wav, at + 8, 2) != 1) return {};
      channels = little_endian(wav, at + 10, 2);
      rate = little_endian(wav, at + 12, 4);
      bits = little_endian(wav, at + 22, 2);
    } else if (id == "data") {
      pcm = wav.substr(at + 8, size);
    }
    // RIFF pads odd chunks to an even length, so a chunk of 5 bytes advances by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  // A missing chunk is caught here too, since its values are still zero or empty.
  if ((channels != 1 && channels != 2) || bits != 16 || rate == 0 || pcm.empty()) return {};
  // An odd trailing byte is dropped by the division. The bytes are copied because a view into a
  // string need not be aligned for short; they keep the file's byte order, so a little-endian host
  // is assumed.
  std::vector<short> samples(pcm.size() / 2);
  std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
  // LAME counts samples per channel: 16000 stereo samples are 8000 frames.
  const int frames = static_cast<int>(samples.size() / channels);

  // From here on there is no early return, so lame_close at the end is reached on success and on
  // failure alike.
  lame_t lame = lame_init();
  if (!lame) return {};
  lame_set_num_channels(lame, static_cast<int>(channels));
  lame_set_in_samplerate(lame, static_cast<int>(rate));
  lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
  lame_set_brate(lame, 64);
  lame_set_quality(lame, 7);
  std::string mp3;
  // Applies the settings made above, so they have to come before it; a negative result means LAME
  // refused them and leaves mp3 empty.
  if (lame_init_params(lame) >= 0) {
    // LAME's worst case for one call is 1.25 times the frames plus 7200 bytes: 8000 frames need
    // 17200. The same buffer then serves the flush.
    std::vector<unsigned char> buffer(static_cast<std::size_t>(frames) * 5 / 4 + 7200);
    int n = channels == 1
                ? lame_encode_buffer(lame, samples.data(), samples.data(), frames, buffer.data(),
                                     static_cast<int>(buffer.size()))
                : lame_encode_buffer_interleaved(lame, samples.data(), frames, buffer.data(),
                                                 static_cast<int>(buffer.size()));
    // A negative count is an encoder error. The flush delivers the frames LAME still holds back,
    // without which the end of the recording would be missing. If the flush fails, the part
    // already encoded is thrown away, so callers see either a full MP3 or an empty string.
    if (n >= 0) {
      mp3.assign(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
      n = lame_encode_flush(lame, buffer.data(), static_cast<int>(buffer.size()));
      if (n >= 0) mp3.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
      else mp3.clear();
    }
  }
  lame_close(lame);
  return mp3;
}

// Capture 1 is the meeting id. The slash is not among its characters, so an id cannot swallow the
// path parts the routes append.
constexpr const char* kMeeting = "/native/v1/meetings/([A-Za-z0-9:_-]{1,256})";

}  // namespace

// Builds one second of a 440 Hz tone, mono and 16-bit at 8000 Hz: 16000 bytes of samples behind a
// 44-byte header. It meets the conditions of wav_to_mp3.
std::string MinutesService::tone_wav() {
  constexpr std::uint32_t kRate = 8000;
  std::string pcm;
  for (std::uint32_t i = 0; i < kRate; ++i) {
    auto v = static_cast<std::int16_t>(8000 * std::sin(2 * 3.14159265358979 * 440 * i / kRate));
    pcm.push_back(static_cast<char>(v & 0xff));
    pcm.push_back(static_cast<char>((v >> 8) & 0xff));
  }
  auto u32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  auto u16 = [](std::uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
  const auto size = static_cast<std::uint32_t>(pcm.size());
  // 36 is what follows the RIFF size field besides the samples: 4 for WAVE, 24 for the fmt chunk
  // and 8 for the data header. With 16000 bytes of samples the field holds 16036.
  return "RIFF" + u32(36 + size) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(1) + u32(kRate) +
         u32(kRate * 2) + u16(2) + u16(16) + "data" + u32(size) + pcm;
}

// A second call for the same id replaces the recording. Exports already encoded keep their MP3,
// because export_answer encodes only while it is empty.
void MinutesService::put_meeting_audio(std::string meeting_id, std::string bytes,
                                       std::string content_type) {
  std::lock_guard lock(mutex_);
  audio_[std::move(meeting_id)] = MeetingAudio{std::move(bytes), std::move(content_type)};
}

// Makes the recording route ignore the Range header and answer 200 with all bytes. The header is
// still noted in audio_ranges_.
void MinutesService::answer_audio_whole() {
  std::lock_guard lock(mutex_);
  audio_whole_ = true;
}

// One entry for each recording request that was authorized and found its audio, in order of
// arrival; a request without a Range header leaves an empty string.
std::vector<std::string> MinutesService::audio_ranges() const {
  std::lock_guard lock(mutex_);
  return audio_ranges_;
}

// The plan is copied into an export when it is created, so a new plan changes later commands and
// not exports already under way.
void MinutesService::set_export_plan(ExportPlan plan) {
  std::lock_guard lock(mutex_);
  export_plan_ = plan;
}

// Affects answers that carry the whole body; a 206 range answer is sent without a stall. A null
// release cuts the connection after the first bytes.
void MinutesService::stall_downloads_after(std::size_t bytes, std::shared_ptr<StopSignal> release) {
  std::lock_guard lock(mutex_);
  stall_after_ = bytes;
  stall_release_ = std::move(release);
}

// Holds repeats of a command and commands the plan refused, since ensure_export notes the id
// before it looks at either.
std::vector<std::string> MinutesService::export_command_ids() const {
  std::lock_guard lock(mutex_);
  return export_command_ids_;
}

// Polls of unknown exports count as well.
std::size_t MinutesService::export_polls() const {
  std::lock_guard lock(mutex_);
  return export_polls_;
}

// Exports without an MP3 are passed over; the result is empty until some answer has shown one of
// this meeting's exports as ready.
std::string MinutesService::exported_mp3(std::string_view meeting_id) const {
  std::lock_guard lock(mutex_);
  for (auto it = exports_.rbegin(); it != exports_.rend(); ++it) {
    if (it->second.meeting_id == meeting_id && !it->second.mp3.empty()) return it->second.mp3;
  }
  return {};
}

// The pointer leads into sessions_, so the caller holds mutex_ for as long as it uses it. A
// missing prefix, an unknown token and a session no longer valid all give null.
const MinutesService::Session* MinutesService::bearer_session(std::string_view authorization) const {
  constexpr std::string_view kPrefix = "Bearer ";
  if (!authorization.starts_with(kPrefix)) return nullptr;
  auto found = sessions_.find(std::string(authorization.substr(kPrefix.size())));
  return found == sessions_.end() || !found->second.valid ? nullptr : &found->second;
}

// The export as the envelope shows it; a ready one is encoded when it first shows so.
std::pair<int, std::string> MinutesService::export_answer(const std::string& export_id,
                                                          AudioExport& e) {
  std::string status = "processing";
  // With polls_before_outcome at 2, the creating answer and the first poll say processing and the
  // second poll shows the outcome; with 0 the creating answer shows it at once.
  if (e.polls_left == 0) {
    switch (e.plan.outcome) {
      case ExportPlan::Outcome::Ready: {
        status = "ready";
        // An empty MP3 means not encoded yet. A recording that is absent or cannot be encoded
        // leaves it empty, so the export shows as failed and the next answer tries again.
        if (e.mp3.empty()) {
          auto source = audio_.find(e.meeting_id);
          e.mp3 = source == audio_.end() ? std::string() : wav_to_mp3(source->second.bytes);
          if (e.mp3.empty()) status = "failed";
        }
        break;
      }
      case ExportPlan::Outcome::Failed: status = "failed"; break;
      case ExportPlan::Outcome::Superseded: status = "superseded"; break;
      // The two source outcomes do not get here, because ensure_export refuses them before an
      // export exists.
      default: status = "exploded"; break;
    }
  }
  std::string data = "{\"exportId\":" + json_text(export_id) + ",\"status\":" + json_text(status);
  if (e.plan.retry_after_ms) data += ",\"retryAfterMs\":" + std::to_string(*e.plan.retry_after_ms);
  return {200, "{\"code\":\"SUCCESS\",\"data\":" + data + "}}"};
}

// Creates an export once per commandId: a repeated command gets the existing export back. The body
// is checked before mutex_ is taken.
std::pair<int, std::string> MinutesService::ensure_export(std::string_view meeting_id,
                                                          std::string_view body,
                                                          std::string_view content_type) {
  if (content_type != "application/json") {
    return refusal(400, "BAD_REQUEST", "Content-Type must be application/json");
  }
  auto parsed = base::json::parse(body);
  // The member count of exactly 1 refuses extra members. id points into parsed, which therefore
  // has to outlive it.
  const base::json::Value* id = parsed && parsed->as_object() && parsed->as_object()->size() == 1
                                    ? parsed->find("commandId")
                                    : nullptr;
  if (!id || !id->as_string() || !is_uuid_v4(*id->as_string())) {
    return refusal(400, "BAD_REQUEST", "Body must be exactly {\"commandId\": a UUID v4}");
  }
  std::lock_guard lock(mutex_);
  if (!audio_.contains(std::string(meeting_id))) return refusal(404, "NOT_FOUND", "No such meeting audio");
  const std::string& command = *id->as_string();
  export_command_ids_.push_back(command);
  // A repeat does not count as a poll, so polls_left stays as it is, and it is answered even if
  // the plan has since turned to a refusal.
  if (auto known = export_by_command_.find(command); known != export_by_command_.end()) {
    return export_answer(known->second, exports_.at(known->second));
  }
  // The source refusals store nothing under the command, so the same commandId can still create an
  // export after the plan changes.
  if (export_plan_.outcome == ExportPlan::Outcome::SourceUnsupported) {
    return refusal(409, "AUDIO_EXPORT_SOURCE_UNSUPPORTED", "The recording cannot be exported");
  }
  if (export_plan_.outcome == ExportPlan::Outcome::SourceNotReady) {
    return refusal(409, "AUDIO_EXPORT_SOURCE_NOT_READY", "The recording is not settled yet");
  }
  std::string export_id = "exp_" + minutes_answers::random_text(8);
  AudioExport& e = exports_[export_id];
  e = AudioExport{.meeting_id = std::string(meeting_id), .command_id = command,
                  .plan = export_plan_, .polls_left = export_plan_.polls_before_outcome, .mp3 = {}};
  export_by_command_[command] = export_id;
  return export_answer(export_id, e);
}

std::pair<int, std::string> MinutesService::poll_export(std::string_view meeting_id,
                                                        std::string_view export_id) {
  std::lock_guard lock(mutex_);
  ++export_polls_;
  auto found = exports_.find(std::string(export_id));
  // An export asked for under another meeting gets the same 404 as one that does not exist.
  if (found == exports_.end() || found->second.meeting_id != meeting_id) {
    return refusal(404, "NOT_FOUND", "No such export");
  }
  // Counts down before answering and stops at 0, the value at which export_answer shows the
  // outcome.
  if (found->second.polls_left > 0) --found->second.polls_left;
  return export_answer(found->first, found->second);
}

// Answers one satisfiable byte range with 206 and an unsatisfiable one with 416. A range it cannot
// read is ignored, and the body goes out whole with 200.
void MinutesService::send_audio(httplib::Response& res, std::string bytes,
                                std::string content_type, std::string_view range) {
  if (!range.empty()) {
    const std::uint64_t total = bytes.size();
    std::uint64_t first = 0, last = 0;
    auto number = [](std::string_view t, std::uint64_t& out) {
      // At most 18 digits keep the value below 10^18, so the arithmetic cannot overflow 64 bits.
      if (t.empty() || t.size() > 18) return false;
      out = 0;
      for (char c : t) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<std::uint64_t>(c - '0');
      }
      return true;
    };
    bool valid = range.starts_with("bytes=") && range.find(',') == std::string_view::npos;
    std::string_view spec = valid ? range.substr(6) : std::string_view();
    const std::size_t dash = spec.find('-');
    valid = valid && dash != std::string_view::npos;
    // For 16044 bytes, "bytes=-500" gives 15544 to 16043. Asking for more than there is starts at
    // 0.
    if (valid && dash == 0) {  // the last N bytes
      std::uint64_t n = 0;
      valid = number(spec.substr(1), n) && n > 0;
      first = n >= total ? 0 : total - n;
      last = total == 0 ? 0 : total - 1;
    } else if (valid) {
      // "bytes=100-" runs to the last byte, and an end beyond the body is pulled back to it. An
      // end before the start makes the range invalid, not unsatisfiable.
      valid = number(spec.substr(0, dash), first);
      if (valid && dash + 1 < spec.size()) valid = number(spec.substr(dash + 1), last) && last >= first;
      else last = total == 0 ? 0 : total - 1;
      last = std::min(last, total == 0 ? 0 : total - 1);
    }
    if (valid && (total == 0 || first >= total)) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(total));
      return;
    }
    if (valid) {
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                          "/" + std::to_string(total));
      res.set_header("Accept-Ranges", "bytes");
      // last is inclusive, hence the + 1: 0 to 99 is 100 bytes.
      res.set_content(bytes.substr(first, last - first + 1), content_type);
      return;
    }
  }
  // The stall settings are copied under the lock because the content provider runs later, when it
  // is no longer held.
  std::optional<std::size_t> stall;
  std::shared_ptr<StopSignal> release;
  {
    std::lock_guard lock(mutex_);
    stall = stall_after_;
    release = stall_release_;
  }
  res.status = 200;
  if (!stall) {
    res.set_content(std::move(bytes), content_type);
    return;
  }
  // The provider is called after this function has returned, so the closure shares ownership of
  // the bytes.
  auto body = std::make_shared<std::string>(std::move(bytes));
  const std::size_t first = std::min(*stall, body->size());
  res.set_content_provider(
      body->size(), content_type,
      [body, first, release](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        // httplib calls again with the offset advanced until the full length is out. The first
        // call sends up to the stall point, a later one waits; a stall point at or past the end
        // lets everything through at once.
        if (offset < first) return sink.write(body->data() + offset, first - offset);
        // The rest only once the test lets it go; a stop cuts the connection.
        if (!release || !release->wait_for(std::chrono::seconds(30))) return false;
        return sink.write(body->data() + offset, body->size() - offset);
      });
}

void MinutesService::add_audio_routes() {
  auto send = [](httplib::Response& res, const Answer& answer) {
    res.status = answer.first;
    res.set_content(answer.second, "application/json");
  };
  // Writes the 401 itself, so a handler only has to return on false. The lock ends with the check,
  // and handlers take it again for their own data.
  auto authorized = [this, send](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    if (bearer_session(req.get_header_value("Authorization"))) return true;
    send(res, refusal(401, "UNAUTHORIZED", "Unknown or revoked session"));
    return false;
  };
  const std::string meeting = kMeeting;
  server_->get(meeting + "/audio", [this, authorized, send](const httplib::Request& req,
                                                             httplib::Response& res) {
    if (!authorized(req, res)) return;
    // The recording is copied out under the lock, so sending works on its own bytes. Audio put for
    // the meeting takes precedence over an archive.
    MeetingAudio audio;
    {
      std::lock_guard lock(mutex_);
      auto found = audio_.find(req.matches[1].str());
      if (found != audio_.end()) {
        audio = found->second;
      } else if (auto held = settled_archive_audio(req.matches[1].str(),
                                                   req.get_header_value("Authorization"))) {
        // The recording a client sent part by part, once all of it is in.
        audio = MeetingAudio{std::move(*held), "audio/wav"};
      } else {
        return send(res, refusal(404, "NOT_FOUND", "No such meeting audio"));
      }
    }
    bool whole = false;
    {
      std::lock_guard lock(mutex_);
      whole = audio_whole_;
      audio_ranges_.push_back(req.get_header_value("Range"));
    }
    send_audio(res, std::move(audio.bytes), audio.content_type,
               whole ? std::string() : req.get_header_value("Range"));
    // The answer is complete as it stands: httplib would cut the asked range out of it once more
    // (the request is the harness's to change, see its dispatch).
    const_cast<httplib::Request&>(req).ranges.clear();
  });
  server_->post(meeting + "/audio/exports/mp3", [this, authorized, send](const httplib::Request& req,
                                                                          httplib::Response& res) {
    if (!authorized(req, res)) return;
    send(res, ensure_export(req.matches[1].str(), req.body, req.get_header_value("Content-Type")));
  });
  // The id pattern stops at a slash, so a download path does not match this route; the creating
  // route differs by its method.
  server_->get(meeting + "/audio/exports/([A-Za-z0-9:_-]{1,256})",
               [this, authorized, send](const httplib::Request& req, httplib::Response& res) {
                 if (!authorized(req, res)) return;
                 send(res, poll_export(req.matches[1].str(), req.matches[2].str()));
               });
  server_->get(meeting + "/audio/exports/([A-Za-z0-9:_-]{1,256})/download",
               [this, authorized, send](const httplib::Request& req, httplib::Response& res) {
                 if (!authorized(req, res)) return;
                 std::string mp3;
                 {
                   std::lock_guard lock(mutex_);
                   auto found = exports_.find(req.matches[2].str());
                   if (found == exports_.end() || found->second.meeting_id != req.matches[1].str()) {
                     return send(res, refusal(404, "NOT_FOUND", "No such export"));
                   }
                   mp3 = found->second.mp3;
                 }
                 // A download does not encode anything. The MP3 appears only when a create or poll
                 // answer shows the export ready, so one still processing or failed ends here.
                 if (mp3.empty()) return send(res, refusal(409, "AUDIO_EXPORT_NOT_READY", "Not ready"));
                 send_audio(res, std::move(mp3), "audio/mpeg");
               });
}

}  // namespace testkit
