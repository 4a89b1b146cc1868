// A recording's archive folder: the manifests in their exact form, the order of a recording's
// writes, the upload parts of "recording.wav", and part files that survive a capture cut in the
// middle of a sample and a full disk.
#include "minutes/archive/recording_archive.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "../ledger/ledger_fixture.hpp"
#include "minutes/archive/recording_assembly.hpp"
#include "minutes/ledger/archive_files.hpp"
#include "base/fs/fs.hpp"

namespace minutes::coordinator {
namespace {

namespace fs = std::filesystem;
using ledger::testing::LedgerTest;
using namespace std::chrono;

// A missing or unreadable file reads as empty text, so tests that must tell absent from empty ask
// fs::exists or the file size instead.
std::string read(const fs::path& path) { return base::fs::read_file(path).value_or(""); }
// Replaces the whole file and makes its parent folders first. The stream is a temporary, so it is
// closed, and the bytes are in the file, when the function returns.
void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A UTC time on one fixed day. The fraction shows in the manifest text only when it is not zero:
// 250 ms gives "06:00:00.250", none gives "05:06:08".
system_clock::time_point at(int hour, int minute, int second, milliseconds fraction = {}) {
  return sys_days{year{2026} / 3 / 4} + hours{hour} + std::chrono::minutes{minute} +
         seconds{second} + fraction;
}

// Distinct sample values that start at -32768 and climb by step, wrapping at 65536. A negative
// step goes below the 16-bit range and wraps in the cast: with -29 the second value is -32797,
// stored as 32739.
std::vector<std::int16_t> ramp(std::size_t n, int step) {
  std::vector<std::int16_t> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<std::int16_t>(static_cast<int>(i) * step % 65536 - 32768);
  }
  return out;
}

// Lays a file over the byte limit of the process, as a full disk does, for one scope.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // The default action of SIGXFSZ ends the process. With the signal ignored, a write past the
    // limit fails with EFBIG, which the code under test can report.
    previous_signal_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without privileges.
    limit.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  // Puts back the limit before the signal handler, so no write meets the small limit with the
  // default action in force.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    ::signal(SIGXFSZ, previous_signal_);
  }

 private:
  rlimit previous_{};
  sighandler_t previous_signal_{};
};

// Gives each test an open ledger and a fully identified recording "m1"/"s1". The meeting folder is
// just a path at this point: a test creates it itself, through write() or by preparing the
// archive.
class RecordingArchiveTest : public LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    ledger_.emplace(open());
    recording_.folder = root_ / "accounts" / "k" / "workspaces" / "w1" / "meetings" / "m1";
    recording_.meeting_id = "m1";
    recording_.stream_id = "s1";
    recording_.workspace_id = "w1";
    recording_.workspace_platform = "wexel";
    recording_.subject_key = "0123456789abcdef0123456789abcdef";
    // Start time as text; it reappears unchanged as "createdAt" in the manifests and as started_at
    // in the session row.
    recording_.started_at = "2026-03-04T05:06:07+00:00";
    recording_.client_instance_id = "client-1";
    recording_.session_epoch = 3;
  }
  void TearDown() override {
    // Destroys the ledger before the base fixture's teardown runs, instead of leaving it to the
    // member destructors that run afterwards.
    ledger_.reset();
    LedgerTest::TearDown();
  }
  fs::path file(std::string_view name) const { return recording_.folder / name; }
  // The event log in insertion order as "event:detail". In SQL, joining text with NULL gives NULL,
  // hence the coalesce: an event without detail reads "capture_prepared:-".
  std::vector<std::string> events() {
    return raw()
        .query_all<std::string>("SELECT event || ':' || coalesce(detail, '-') FROM events "
                                "ORDER BY rowid")
        .value();
  }

  // Optional, so that SetUp and TearDown decide when the ledger is opened and closed.
  std::optional<ledger::RuntimeLedger> ledger_;
  ArchiveRecording recording_;
};

// A report that reaches the special cases of the manifest: the NaN sample rate of the system audio
// is written as null, and the recording pen, left at its defaults, still gets a full entry of
// zeros, false values and nulls.
minutes::records::PlatformCaptureReport final_report() {
  minutes::records::PlatformCaptureReport r;
  r.microphone = {true, false, 48000, 16000.0, 1, true, std::nullopt, "usb-headset"};
  r.system_audio = {false, true, 0, std::nan(""), 2, std::nullopt, "no tap", std::nullopt};
  r.system_audio_error = "denied";
  return r;
}

// Compared byte for byte, so member order, indentation, the ".0" of whole sample rates and the
// final newline all count. It belongs to the values of the fixture, final_report() and an update
// at 06:00:00.250.
constexpr std::string_view kCompletedManifest = R"({
  "schemaVersion": 4,
  "status": "completed",
  "meetingId": "m1",
  "streamId": "s1",
  "workspaceId": "w1",
  "workspacePlatform": "wexel",
  "organizationId": "org",
  "createdAt": "2026-03-04T05:06:07+00:00",
  "updatedAt": "2026-03-04T06:00:00.250+00:00",
  "recordingFile": "recording.wav",
  "degraded": true,
  "degradationReason": "system audio unavailable",
  "error": null,
  "sources": {
    "microphone": {
      "active": true,
      "muted": false,
      "frames": 48000,
      "sampleRate": 16000.0,
      "channels": 1,
      "voiceProcessing": true,
      "voiceProcessingError": null,
      "deviceId": "usb-headset"
    },
    "systemAudio": {
      "active": false,
      "muted": true,
      "frames": 0,
      "sampleRate": null,
      "channels": 2,
      "voiceProcessing": null,
      "voiceProcessingError": "no tap",
      "deviceId": null
    },
    "recordingPen": {
      "active": false,
      "muted": false,
      "frames": 0,
      "sampleRate": 0.0,
      "channels": 0,
      "voiceProcessing": null,
      "voiceProcessingError": null,
      "deviceId": null
    },
    "microphoneError": null,
    "systemAudioError": "denied",
    "recordingPenError": null
  },
  "sourceFiles": [
    "microphone.part.pcm",
    "system-audio.part.pcm",
    "recording-pen.part.pcm"
  ]
}
)";

// The state right after preparing at 05:06:08: no report yet, so "sources" is null as a whole, and
// no recording file is named. The full disk test also uses it as the manifest that has to survive.
constexpr std::string_view kStartingManifest = R"({
  "schemaVersion": 4,
  "status": "starting",
  "meetingId": "m1",
  "streamId": "s1",
  "workspaceId": "w1",
  "workspacePlatform": "wexel",
  "organizationId": "org",
  "createdAt": "2026-03-04T05:06:07+00:00",
  "updatedAt": "2026-03-04T05:06:08+00:00",
  "recordingFile": null,
  "degraded": false,
  "degradationReason": null,
  "error": null,
  "sources": null,
  "sourceFiles": [
    "microphone.part.pcm",
    "system-audio.part.pcm",
    "recording-pen.part.pcm"
  ]
}
)";

// Belongs to part files of 32,001, 16,000 and 0 bytes. At 16 kHz, 16-bit mono, 32 bytes are one
// millisecond: the microphone has 32,000 whole bytes, or 1000 ms, and one gap byte. Drift is the
// distance to the longest track, so the system audio with 500 ms drifts by 500 and the empty pen
// by 1000.
constexpr std::string_view kAudioManifestText = R"({
  "schemaVersion": 1,
  "recordingFile": "recording.wav",
  "sampleRate": 16000,
  "channels": 1,
  "encoding": "pcm_s16le",
  "sourceFiles": [
    "microphone.part.pcm",
    "system-audio.part.pcm",
    "recording-pen.part.pcm"
  ],
  "retainedForDiagnostics": true,
  "sourceGains": {
    "microphone": 1.0,
    "recordingPen": 1.0,
    "systemAudio": 0.7
  },
  "sourceMetrics": [
    {
      "source": "microphone",
      "capturedBytes": 32000,
      "durationMs": 1000,
      "driftMs": 0,
      "gapBytes": 1
    },
    {
      "source": "system_audio",
      "capturedBytes": 16000,
      "durationMs": 500,
      "driftMs": 500,
      "gapBytes": 0
    },
    {
      "source": "recording_pen",
      "capturedBytes": 0,
      "durationMs": 0,
      "driftMs": 1000,
      "gapBytes": 0
    }
  ]
}
)";

TEST_F(RecordingArchiveTest, ManifestsAreWrittenMemberForMemberInTheirFixedForm) {
  recording_.degraded = true;
  recording_.degradation_reason = "system audio unavailable";
  // The state is persisted here without preparing the archive first, so the test makes the folder
  // itself.
  fs::create_directories(recording_.folder);
  auto persisted = persist_capture_state(*ledger_, recording_, "org", "completed", std::nullopt,
                                         final_report(), at(6, 0, 0, milliseconds{250}));
  ASSERT_TRUE(persisted) << persisted.error();
  EXPECT_EQ(read(file("manifest.json")), kCompletedManifest);

  // The part files of 32,001, 16,000 and 0 bytes.
  write(file("microphone.part.pcm"), std::string(32001, '\1'));
  write(file("system-audio.part.pcm"), std::string(16000, '\2'));
  write(file("recording-pen.part.pcm"), "");
  ASSERT_TRUE(write_audio_manifest(recording_.folder));
  EXPECT_EQ(read(file("audio-manifest.json")), kAudioManifestText);
  // Absent part files count as empty.
  fs::remove(file("recording-pen.part.pcm"));
  // Index 2 is the pen: the metrics come in the order microphone, system audio, pen. The result
  // equals the one for the empty file above.
  EXPECT_EQ(measure_part_files(recording_.folder)[2],
            (SourceMetrics{"recording_pen", 0, 0, 1000, 0}));
  // A finished write leaves no temporary file beside the manifest.
  EXPECT_FALSE(fs::exists(file("manifest.json.tmp")));
  EXPECT_FALSE(fs::exists(file("audio-manifest.json.tmp")));

  // The capture session row follows the manifest.
  auto db = raw();
  // Joining the columns into one text checks them at once; a NULL in one of them would turn the
  // whole text into NULL and fail the comparison.
  EXPECT_EQ(db.query_all<std::string>(
                    "SELECT status || '/' || degraded || '/' || degradation_reason || '/' || "
                    "client_instance_id || '/' || session_epoch || '/' || started_at FROM "
                    "capture_sessions WHERE meeting_id = 'm1' AND stream_id = 's1'")
                .value(),
            std::vector<std::string>{
                "completed/1/system audio unavailable/client-1/3/2026-03-04T05:06:07+00:00"});
}

TEST_F(RecordingArchiveTest, MissingIdentifiersAreRefusedInOrderBeforeAnythingIsWritten) {
  // Names the identifier to clear by a pointer to member, so one loop body serves them all.
  struct Case {
    std::optional<std::string> ArchiveRecording::*field;
    const char* error;
  };
  for (const Case& c : {Case{&ArchiveRecording::meeting_id, "Minutes recording meeting id is missing"},
                        Case{&ArchiveRecording::stream_id, "Minutes recording stream id is missing"},
                        Case{&ArchiveRecording::workspace_id,
                             "Minutes recording workspace id is missing"},
                        Case{&ArchiveRecording::started_at,
                             "Minutes recording start time is missing"}}) {
    // Works on a copy with a single identifier missing, so the error can come from that one alone.
    ArchiveRecording r = recording_;
    r.*c.field = std::nullopt;
    auto done = persist_capture_state(*ledger_, r, "org", "recording", std::nullopt, std::nullopt,
                                      at(5, 6, 8));
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.error);
  }
  // Checked after the loop: none of the refused calls may have left a manifest.
  EXPECT_FALSE(fs::exists(file("manifest.json")));
}

TEST_F(RecordingArchiveTest, ARecordingGoesFromStartingThroughRecordingToCompleted) {
  // A new sitting of the meeting: the old recording stays until the commit replaces it.
  write(file("recording.wav"), "older recording");
  write(file("audio-telemetry.jsonl"), "{}\n");
  // Preparing is no reset: it writes the starting manifest but leaves the old recording and the
  // telemetry alone, and it creates no part files.
  ASSERT_TRUE(prepare_recording_archive(*ledger_, recording_, "org", at(5, 6, 8)));
  EXPECT_FALSE(fs::exists(file("microphone.part.pcm")));
  EXPECT_FALSE(fs::exists(file("system-audio.part.pcm")));
  EXPECT_EQ(read(file("recording.wav")), "older recording");
  EXPECT_EQ(read(file("audio-telemetry.jsonl")), "{}\n");
  EXPECT_EQ(read(file("manifest.json")), kStartingManifest);
  // The session row does not come with the preparation; until the capture is marked as started the
  // table stays empty.
  EXPECT_TRUE(raw().query_all<std::string>("SELECT status FROM capture_sessions").value().empty());

  // The reason set here comes back below as the detail of the event, "capture_started:no pen".
  recording_.degradation_reason = "no pen";
  ASSERT_TRUE(mark_capture_started(*ledger_, recording_, "org", at(5, 6, 9)));
  EXPECT_NE(read(file("manifest.json")).find("\"status\": \"recording\""), std::string::npos);

  // The captures append; the commit turns what they wrote into the recording.
  auto mic = PartFileWriter::open(file("microphone.part.pcm"));
  ASSERT_TRUE(mic) << mic.error();
  const auto samples = ramp(16000 * 61, 7);  // 61 s: two upload parts
  // The writer stays open to the end of the test, so the assembly and the commit below can find
  // these samples only if append has already put them in the file.
  ASSERT_TRUE(mic->append(samples));
  // The commit assembles the part files itself.
  const auto assembled = assemble_recording(recording_);
  ASSERT_TRUE(assembled) << assembled.error();
  auto committed = commit_recording_archive(*ledger_, recording_, "org", final_report(), at(6, 0, 0));
  ASSERT_TRUE(committed) << committed.error();

  const std::string wav = read(file("recording.wav"));
  // 44 bytes of WAV header and two bytes a sample: 976,000 samples make 1,952,044 bytes.
  ASSERT_EQ(wav.size(), 44 + samples.size() * 2);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two images of almost 2 MB.
  EXPECT_TRUE(wav == archive::wav_bytes(*assembled)) << "recording.wav is the assembly of the part files";
  auto track = archive::read_pcm16_track(file("microphone.part.pcm"));
  // Two checks, because the read can fail and can also succeed without a track. The commit has to
  // keep the part file as it was.
  ASSERT_TRUE(track && *track);
  EXPECT_EQ(**track, samples);

  const auto parts = ledger_->meeting_parts("m1").value();
  ASSERT_EQ(parts.size(), 2u);
  for (const auto& p : parts) {
    EXPECT_EQ(p.part.status, "pending");
    EXPECT_TRUE(p.queued);
    // The byte ranges count from the start of the file, header included, and the hash covers
    // exactly the bytes of that range.
    const auto range = std::string_view(wav).substr(static_cast<std::size_t>(p.part.start_byte),
                                                    static_cast<std::size_t>(p.part.byte_length));
    EXPECT_EQ(p.part.sha256, ledger::sha256_hex(range));
  }
  EXPECT_EQ(parts[0].part.end_byte, 1'920'000);
  // The 44 header bytes carry no sound: (1,920,000 - 44) / 32 is 59,998.6, cut to 59,998 ms.
  EXPECT_EQ(parts[0].part.duration_ms, 59'998);
  EXPECT_EQ(parts[1].part.end_byte, static_cast<std::int64_t>(wav.size()));

  const std::string manifest = read(file("manifest.json"));
  EXPECT_NE(manifest.find("\"status\": \"completed\""), std::string::npos);
  EXPECT_NE(manifest.find("\"recordingFile\": \"recording.wav\""), std::string::npos);
  EXPECT_NE(manifest.find("\"systemAudioError\": \"denied\""), std::string::npos);
  // 976,000 samples of two bytes, without the header.
  EXPECT_NE(read(file("audio-manifest.json")).find("\"capturedBytes\": 1952000"), std::string::npos);
  // The full list is compared, so an extra or repeated event fails the test too.
  EXPECT_EQ(events(), (std::vector<std::string>{"capture_prepared:-", "capture_started:no pen",
                                                "capture_committed:-"}));
}

// What earlier sittings of the meeting wrote is the start of the next one: every track with
// samples is brought to the longest with silence, a half sample cut by a crash goes first, and a
// track without samples stays without (its capture begins it where the others end).
TEST_F(RecordingArchiveTest, TheArchiveFoldersAndPartFilesItMakesAreTheOwnersAlone) {
  ASSERT_TRUE(prepare_recording_archive(*ledger_, recording_, "org", at(5, 6, 8)));
  auto mode_of = [](const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Keeps the permission bits together with set-id and sticky, and drops the file type, so the
    // values compare directly with 0700 and 0600.
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode_of(root_ / "accounts"), 0700u);
  EXPECT_EQ(mode_of(recording_.folder), 0700u);
  EXPECT_EQ(mode_of(file("manifest.json")), 0600u);
  // Preparing makes no part file; opening the writer creates it, and its mode is set then.
  auto mic = PartFileWriter::open(file("microphone.part.pcm"));
  ASSERT_TRUE(mic) << mic.error();
  EXPECT_EQ(mode_of(file("microphone.part.pcm")), 0600u);
}

TEST_F(RecordingArchiveTest, ANewSittingKeepsTheEarlierOnesPartFilesOnOneTimeline) {
  // For the sizes, an absent value means no file and 0 means a file without samples; the two must
  // stay distinct. carried is the common length in bytes that the tracks with samples end up with.
  struct Case {
    std::string name;
    std::optional<std::string> microphone, system_audio, pen;
    std::uint64_t carried;
    std::optional<std::uint64_t> microphone_after, system_audio_after, pen_after;
  };
  // In the cut microphone case 3001 bytes first lose the odd one and then grow from 3000 to 4000
  // with silence. In the last case the single byte is dropped and the file stays at 0, although
  // the pen has 900 bytes.
  const std::vector<Case> cases{
      {"nothing before", std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt,
       std::nullopt},
      {"system audio shorter", std::string(6000, 'm'), std::string(4000, 's'), std::nullopt, 6000,
       6000, 6000, std::nullopt},
      {"microphone cut inside a sample", std::string(3001, 'm'), std::string(4000, 's'),
       std::nullopt, 4000, 4000, 4000, std::nullopt},
      {"system audio never started", std::string(800, 'm'), std::nullopt, std::nullopt, 800, 800,
       std::nullopt, std::nullopt},
      {"the pen led", std::nullopt, std::nullopt, std::string(900, 'p'), 900, std::nullopt,
       std::nullopt, 900},
      {"the pen led beside an empty microphone", std::string(), std::string(1000, 's'),
       std::string(1200, 'p'), 1200, 0, 1200, 1200},
      {"a microphone cut in its first sample", std::string(1, 'm'), std::nullopt,
       std::string(900, 'p'), 900, 0, std::nullopt, 900},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from an empty archive, so no track of the case before it is carried over.
    fs::remove_all(recording_.folder);
    if (c.microphone) write(file("microphone.part.pcm"), *c.microphone);
    if (c.system_audio) write(file("system-audio.part.pcm"), *c.system_audio);
    if (c.pen) write(file("recording-pen.part.pcm"), *c.pen);
    ASSERT_TRUE(prepare_recording_archive(*ledger_, recording_, "org", at(5, 6, 8)));
    // With the error code overload an absent file gives no value instead of an exception.
    auto size_of = [&](std::string_view name) -> std::optional<std::uint64_t> {
      std::error_code ec;
      const auto size = fs::file_size(file(std::string(name)), ec);
      return ec ? std::nullopt : std::optional<std::uint64_t>(size);
    };
    EXPECT_EQ(size_of("microphone.part.pcm"), c.microphone_after);
    EXPECT_EQ(size_of("system-audio.part.pcm"), c.system_audio_after);
    EXPECT_EQ(size_of("recording-pen.part.pcm"), c.pen_after);
    // The preparation has already aligned the tracks, so this second call finds nothing to change
    // and returns their length. It comes after the size checks, which therefore see the work of
    // the preparation alone.
    EXPECT_EQ(align_part_files(recording_.folder), c.carried);
    // The earlier audio is kept byte for byte, followed by silence.
    if (c.microphone) {
      const std::string kept = read(file("microphone.part.pcm"));
      // Rounds down to whole samples: of 3001 bytes, 3000 must be kept.
      const std::size_t whole = c.microphone->size() - c.microphone->size() % 2;
      EXPECT_EQ(kept.substr(0, whole), c.microphone->substr(0, whole));
      // The rest must be zero bytes, 1000 of them in the cut microphone case. For a track that was
      // already the longest, or has no samples, both sides are empty.
      EXPECT_EQ(kept.substr(whole), std::string(kept.size() - whole, '\0'));
    }
  }
}

// A note the pen led (the microphone gave no samples) is still led by the pen after it goes on
// in a new sitting: the recording a stop commits, and the one the recovery of an interrupted
// sitting rebuilds, is the pen's audio of both sittings, as if the pen had recorded them in one.
TEST_F(RecordingArchiveTest, APenLedNoteKeepsThePensAudioOfEverySitting) {
  // One second, then half a second, with different steps, so that a lost, repeated or swapped
  // sitting changes the result.
  const auto first = ramp(16000, 37), second = ramp(8000, 91);
  std::vector<std::int16_t> both = first;
  both.insert(both.end(), second.begin(), second.end());
  // The reference: the same samples written as one uninterrupted pen track. The bytes are in host
  // order, which equals the format of the part files on a little-endian machine.
  write(root_ / "one-sitting" / "recording-pen.part.pcm",
        std::string_view(reinterpret_cast<const char*>(both.data()), both.size() * 2));
  ArchiveRecording one_sitting;
  // The folder is all the assembly needs here; the identifiers stay unset.
  one_sitting.folder = root_ / "one-sitting";
  const auto expected = assemble_recording(one_sitting);
  ASSERT_TRUE(expected) << expected.error();
  // Not silence, in either sitting.
  auto heard = [&](std::size_t from, std::size_t to) {
    return std::any_of(expected->begin() + static_cast<std::ptrdiff_t>(from),
                       expected->begin() + static_cast<std::ptrdiff_t>(to),
                       [](std::int16_t v) { return v != 0; });
  };
  ASSERT_EQ(expected->size(), both.size());
  // Without this check two silent recordings would also be equal, and the comparison at the end
  // would prove nothing.
  ASSERT_TRUE(heard(0, first.size()) && heard(first.size(), both.size()));

  for (const bool recovery : {false, true}) {
    SCOPED_TRACE(recovery ? "rebuilt by the recovery" : "committed by the stop");
    // The two runs use separate meetings, so the files and ledger rows of the first cannot help
    // the second.
    recording_.meeting_id = recovery ? "m2" : "m1";
    recording_.folder = root_ / "accounts" / "k" / "workspaces" / "w1" / "meetings" / (recovery ? "m2" : "m1");
    // The first sitting: an empty microphone track beside the pen's.
    ASSERT_TRUE(prepare_recording_archive(*ledger_, recording_, "org", at(5, 6, 8)));
    // Present but empty, unlike an absent file. If the next preparation filled it with silence,
    // the microphone would count as a track with samples beside the pen.
    write(file("microphone.part.pcm"), "");
    {
      // The inner scope closes the writer before the archive is prepared again, as the end of a
      // sitting would.
      auto pen = PartFileWriter::open(file("recording-pen.part.pcm"));
      ASSERT_TRUE(pen && pen->append(first));
    }
    // The second sitting starts over what the first left and the pen records on.
    ASSERT_TRUE(prepare_recording_archive(*ledger_, recording_, "org", at(5, 9, 0)));
    {
      auto pen = PartFileWriter::open(file("recording-pen.part.pcm"));
      ASSERT_TRUE(pen && pen->append(second));
    }
    if (recovery) {
      // No commit has run for this meeting. The recovery works from the folder and the owner's
      // identifiers, and success must also carry the value true.
      auto rebuilt = recover_recording_archive(
          *ledger_, recording_.folder,
          RecoveryOwner{"m2", "w1", "wexel", "org", recording_.subject_key}, at(6, 0, 0));
      ASSERT_TRUE(rebuilt) << rebuilt.error();
      EXPECT_TRUE(*rebuilt);
    } else {
      ASSERT_TRUE(commit_recording_archive(*ledger_, recording_, "org", final_report(), at(6, 0, 0)));
    }
    // Both ways must give the same bytes as the single sitting, header included.
    EXPECT_EQ(read(file("recording.wav")), archive::wav_bytes(*expected));
  }
}

TEST_F(RecordingArchiveTest, ACommitWithoutAudioEndsFailedWithoutARecording) {
  ASSERT_TRUE(prepare_recording_archive(*ledger_, recording_, "org", at(5, 6, 8)));
  // The captures stopped without a sample: the microphone's part file is empty, the others absent.
  write(file("microphone.part.pcm"), "");
  // A full report is passed in, yet the failed manifest below has "sources" null.
  auto committed = commit_recording_archive(*ledger_, recording_, "org", final_report(), at(6, 0, 0));
  ASSERT_FALSE(committed);
  // The same message goes to the caller, into the manifest's "error" and into the detail of the
  // event.
  EXPECT_EQ(committed.error(), "Minutes recording produced no audio");
  EXPECT_FALSE(fs::exists(file("recording.wav")));
  const std::string manifest = read(file("manifest.json"));
  EXPECT_NE(manifest.find("\"status\": \"failed\""), std::string::npos);
  EXPECT_NE(manifest.find("\"error\": \"Minutes recording produced no audio\""), std::string::npos);
  EXPECT_NE(manifest.find("\"sources\": null"), std::string::npos);
  EXPECT_EQ(events(), (std::vector<std::string>{"capture_prepared:-",
                                                "capture_failed:Minutes recording produced no audio"}));
  // A failed commit must leave nothing to upload.
  EXPECT_TRUE(ledger_->meeting_parts("m1").value().empty());
}

TEST_F(RecordingArchiveTest, UploadPartsCoverTheWholeImageAndAnEmptyOneHasNone) {
  // A recording without samples registers without an error and yields no parts.
  ASSERT_TRUE(register_recording_parts(*ledger_, archive::wav_bytes({}), "m1", "s1"));
  EXPECT_TRUE(ledger_->meeting_parts("m1").value().empty());
  // Registration goes by the length of the image, so filler bytes will do: 1,920,000 for a full
  // first part and 44 more for a second one.
  const std::string wav(1'920'044, 'x');
  ASSERT_TRUE(register_recording_parts(*ledger_, wav, "m1", "s1"));
  const auto parts = ledger_->meeting_parts("m1").value();
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].part.duration_ms, 59'998);
  EXPECT_EQ(parts[1].part.start_byte, 1'920'000);
  EXPECT_EQ(parts[1].part.byte_length, 44);
  // A later part holds no header, so its whole length counts as sound: 44 / 32 is 1.375, cut to 1
  // ms.
  EXPECT_EQ(parts[1].part.duration_ms, 1);
}

TEST_F(RecordingArchiveTest, ACaptureCutInsideASampleIsContinuedOnTheSampleGrid) {
  ASSERT_TRUE(prepare_recording_archive(*ledger_, recording_, "org", at(5, 6, 8)));
  const auto first = ramp(1000, 13);
  {
    auto mic = PartFileWriter::open(file("microphone.part.pcm"));
    ASSERT_TRUE(mic);
    ASSERT_TRUE(mic->append(first));
  }
  // The process died halfway through the next sample.
  std::ofstream(file("microphone.part.pcm"), std::ios::binary | std::ios::app) << '\x7f';
  ASSERT_TRUE(write_audio_manifest(recording_.folder));
  // 1000 samples are 2000 bytes, or 62.5 ms cut to 62. The half sample shows up as one gap byte
  // and adds nothing to the captured bytes or the duration.
  EXPECT_EQ(measure_part_files(recording_.folder)[0],
            (SourceMetrics{"microphone", 2000, 62, 0, 1}));
  // An odd length is refused by the reader, so the track cannot be read until the half sample is
  // gone.
  EXPECT_FALSE(archive::read_pcm16_track(file("microphone.part.pcm")).has_value());

  // The capture reopens the track after the restart and goes on where the last sample ended.
  const auto second = ramp(500, -29);
  auto mic = PartFileWriter::open(file("microphone.part.pcm"));
  ASSERT_TRUE(mic);
  // Opening drops the stray byte: the file had 2001. Appending after it would shift each later
  // sample by one byte and turn the sound into noise.
  EXPECT_EQ(mic->size(), 2000u);
  ASSERT_TRUE(mic->append(second));
  ASSERT_TRUE(write_audio_manifest(recording_.folder));
  const auto metrics = measure_part_files(recording_.folder);
  // 3000 bytes are 93.75 ms, cut to 93, and the gap is closed.
  EXPECT_EQ(metrics[0], (SourceMetrics{"microphone", 3000, 93, 0, 0}));
  EXPECT_EQ(fs::file_size(file("microphone.part.pcm")), metrics[0].captured_bytes);
  auto track = archive::read_pcm16_track(file("microphone.part.pcm"));
  ASSERT_TRUE(track && *track);
  std::vector<std::int16_t> expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  // The two runs of samples meet directly, with nothing of the half sample between them.
  EXPECT_EQ(**track, expected);
}

TEST_F(RecordingArchiveTest, AFullDiskFailsTheWriteAndKeepsWhatWasWritten) {
  ASSERT_TRUE(prepare_recording_archive(*ledger_, recording_, "org", at(5, 6, 8)));
  auto mic = PartFileWriter::open(file("microphone.part.pcm"));
  ASSERT_TRUE(mic);
  const auto kept = ramp(700, 3);
  ASSERT_TRUE(mic->append(kept));
  {
    // The track has 1400 bytes, so one byte of the next 200 fits before the write fails.
    const FileSizeLimit full(1401);  // room for half a sample more
    auto refused = mic->append(ramp(100, 5));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("write Minutes track"), std::string::npos) << refused.error();
  }
  {
    // Smaller than the completed manifest. The track of 1400 bytes is already larger, which does
    // no harm: the limit stops writes that go past it, not files that exist.
    const FileSizeLimit full(300);

    // A manifest that does not fit leaves the one before it whole.
    auto manifest = persist_capture_state(*ledger_, recording_, "org", "completed", std::nullopt,
                                          final_report(), at(6, 0, 0));
    ASSERT_FALSE(manifest);
    EXPECT_EQ(manifest.error(), "write Minutes manifest: File too large");
  }
  EXPECT_EQ(read(file("manifest.json")), kStartingManifest);
  // The byte that still fitted does not count, and the read below shows it is gone from the file
  // too: an odd length would be refused.
  EXPECT_EQ(mic->size(), 1400u);
  auto track = archive::read_pcm16_track(file("microphone.part.pcm"));
  ASSERT_TRUE(track && *track);
  EXPECT_EQ(**track, kept);

  // With room again the track goes on after the samples that were kept.
  const auto more = ramp(10, 11);
  // The same writer is used on after its refused append, without reopening the file.
  ASSERT_TRUE(mic->append(more));
  std::vector<std::int16_t> expected = kept;
  expected.insert(expected.end(), more.begin(), more.end());
  EXPECT_EQ(**archive::read_pcm16_track(file("microphone.part.pcm")), expected);
  // The manifest write that failed must not stand in the way of the next one.
  ASSERT_TRUE(persist_capture_state(*ledger_, recording_, "org", "recording", std::nullopt,
                                    std::nullopt, at(6, 0, 1)));
}

}  // namespace
}  // namespace minutes::coordinator
