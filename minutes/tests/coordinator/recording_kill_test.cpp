// A recording under SIGKILL: a child process (this test binary again, with the child's test
// selected) starts a recording through the coordinator, its capture appends microphone and system
// audio to the part files through the archive's part writer, and stops it; it is killed at random
// moments of that run. After every kill the folder and the ledger are opened as the next start
// opens them: the manifest parses and the capture session agrees with it, the ledger names no
// byte that "recording.wav" lacks, and the recovery rebuilds the archive without losing a sample
// the part files hold.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "../upload/child_process.hpp"
#include "minutes/archive/recording_archive.hpp"
#include "minutes/coordinator/minutes_coordinator.hpp"
#include "minutes/ledger/archive_files.hpp"
#include "base/json/value.hpp"
#include "base/sqlite/sqlite.hpp"
#include "capture_double.hpp"

namespace minutes::coordinator {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChildVariable = "TOVRA_RECORDING_KILL_CHILD";
constexpr int kChunks = 150;            // 3 s of audio in 20 ms chunks
constexpr std::size_t kChunkSamples = 320;

// A capture that appends both sources to their part files on a thread of its own, as the sound
// server's thread does, until `kChunks` chunks are written.
class StreamingBackend final : public CaptureBackend {
 public:
  explicit StreamingBackend(std::shared_ptr<testing::CaptureScript> script) : script_(std::move(script)) {}
  ~StreamingBackend() override { finish(); }

  CaptureResult<StartedCapture> start(const fs::path& folder, bool) override {
    writer_ = std::thread([folder] {
      auto microphone = PartFileWriter::open(folder / kMicrophonePart);
      auto system = PartFileWriter::open(folder / kSystemAudioPart);
      if (!microphone || !system) std::abort();
      std::vector<std::int16_t> chunk(kChunkSamples);
      for (int n = 0; n < kChunks; ++n) {
        for (std::size_t i = 0; i < chunk.size(); ++i) {
          chunk[i] = static_cast<std::int16_t>(((n * 7 + static_cast<int>(i)) % 64) * 150 - 4800);
        }
        if (!microphone->append(chunk) || !system->append(chunk)) std::abort();
      }
    });
    auto capture = std::make_unique<testing::DoubleCapture>(script_);
    std::lock_guard lock(script_->mutex);
    return StartedCapture{std::move(capture), script_->report};
  }
  CaptureResult<minutes::records::AudioProbeReport> probe() override { return minutes::records::AudioProbeReport{}; }
  CaptureResult<std::string> input_devices_json() override { return std::string(R"({"devices":[]})"); }
  std::expected<ConnectedPenLink, std::string> connect_pen(std::string_view, std::chrono::seconds) override {
    return std::unexpected(std::string("no pen"));
  }
  void finish() {
    if (writer_.joinable()) writer_.join();
  }

 private:
  std::shared_ptr<testing::CaptureScript> script_;
  std::thread writer_;
};

StartRecordingRequest request(const fs::path& root, const std::string& meeting) {
  StartRecordingRequest r;
  r.root = root;
  r.account_identity = "subject-1";
  r.organization_id = "org";
  r.workspace_id = "ws";
  r.workspace_platform = "wexel";
  r.meeting_id = meeting;
  r.stream_id = "s-" + meeting;
  r.client_instance_id = "client";
  r.session_epoch = 1;
  return r;
}

RecoveryOwner owner(const std::string& meeting) {
  return RecoveryOwner{meeting, "ws", "wexel", "org", ledger::subject_key("subject-1")};
}

fs::path folder_of(const fs::path& root, const std::string& meeting) {
  return root / "minutes" / "accounts" / ledger::subject_key("subject-1") / "workspaces" / "ws" /
         "meetings" / meeting;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::uintmax_t size_or_zero(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// The child's side: one whole recording, started, captured and stopped.
TEST(RecordingKillChild, Run) {
  const char* job = std::getenv(kChildVariable);
  if (!job) GTEST_SKIP() << "runs only as the child of the kill test";
  std::istringstream lines(job);
  std::string root, meeting;
  std::getline(lines, root);
  std::getline(lines, meeting);
  auto script = std::make_shared<testing::CaptureScript>();
  script->report.microphone.active = true;
  script->report.system_audio.active = true;
  auto backend = std::make_shared<StreamingBackend>(script);
  MinutesCoordinator coordinator(MinutesCoordinator::Options{backend, nullptr, {}});
  auto started = coordinator.start(request(root, meeting));
  ASSERT_TRUE(started && started->started);
  backend->finish();
  auto stopped = coordinator.stop();
  ASSERT_TRUE(stopped) << stopped.error().text();
}

// A sitting of a meeting's recording: started through the coordinator, `microphone` and `system`
// samples appended to its tracks; a child then says so and waits to be killed.
constexpr const char* kSittingVariable = "TOVRA_RECORDING_SITTING_CHILD";

class QuietBackend final : public CaptureBackend {
 public:
  explicit QuietBackend(std::shared_ptr<testing::CaptureScript> script) : script_(std::move(script)) {}
  CaptureResult<StartedCapture> start(const fs::path&, bool) override {
    auto capture = std::make_unique<testing::DoubleCapture>(script_);
    std::lock_guard lock(script_->mutex);
    return StartedCapture{std::move(capture), script_->report};
  }
  CaptureResult<minutes::records::AudioProbeReport> probe() override { return minutes::records::AudioProbeReport{}; }
  CaptureResult<std::string> input_devices_json() override { return std::string(R"({"devices":[]})"); }
  std::expected<ConnectedPenLink, std::string> connect_pen(std::string_view, std::chrono::seconds) override {
    return std::unexpected(std::string("no pen"));
  }

 private:
  std::shared_ptr<testing::CaptureScript> script_;
};

std::vector<std::int16_t> sitting_audio(int sitting, std::size_t samples, int source) {
  std::vector<std::int16_t> out(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    out[i] = static_cast<std::int16_t>(sitting * 1000 + source * 100 + static_cast<int>(i % 50) + 1);
  }
  return out;
}

std::expected<void, std::string> append_sitting(const fs::path& folder, int sitting,
                                                std::size_t microphone, std::size_t system) {
  auto mic = PartFileWriter::open(folder / kMicrophonePart);
  if (!mic) return std::unexpected(mic.error());
  auto sys = PartFileWriter::open(folder / kSystemAudioPart);
  if (!sys) return std::unexpected(sys.error());
  if (auto done = mic->append(sitting_audio(sitting, microphone, 0)); !done) return done;
  return sys->append(sitting_audio(sitting, system, 1));
}

TEST(RecordingSittingChild, Run) {
  const char* job = std::getenv(kSittingVariable);
  if (!job) GTEST_SKIP() << "runs only as the child of the sittings test";
  std::istringstream lines(job);
  std::string root, meeting;
  int sitting = 0;
  std::size_t microphone = 0, system = 0;
  std::getline(lines, root);
  std::getline(lines, meeting);
  lines >> sitting >> microphone >> system;
  auto script = std::make_shared<testing::CaptureScript>();
  script->report.microphone.active = true;
  script->report.system_audio.active = true;
  MinutesCoordinator coordinator(
      MinutesCoordinator::Options{std::make_shared<QuietBackend>(script), nullptr, {}});
  auto started = coordinator.start(request(root, meeting));
  ASSERT_TRUE(started && started->started);
  ASSERT_TRUE(append_sitting(folder_of(root, meeting), sitting, microphone, system));
  std::ofstream(fs::path(root) / ("sitting-" + std::to_string(sitting) + ".written")) << "written";
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Two sittings of one note killed with SIGKILL mid-recording, then a third taken over and
// stopped: the recording holds all three, each starting where the longest track of the ones
// before ended, the note's time goes on from there, and every byte is offered for upload.
TEST(RecordingSittings, SittingsKilledMidRecordingAreKeptAndTheNextGoesOnFromThem) {
  std::string pattern = (fs::temp_directory_path() / "tovra-recording-sittings-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  struct RemoveOnExit {
    fs::path path;
    ~RemoveOnExit() { fs::remove_all(path); }
  } cleanup{root};
  const std::string meeting = "m-sittings";
  struct Sitting {
    std::size_t microphone, system;
  };
  // The system audio lags in the first sitting, the microphone in the second.
  const std::vector<Sitting> sittings{{16000, 12000}, {8000, 9600}, {4800, 4800}};

  for (int sitting = 1; sitting <= 2; ++sitting) {
    const Sitting& s = sittings[static_cast<std::size_t>(sitting - 1)];
    const pid_t child = upload::testing::spawn_test_child(
        "RecordingSittingChild.Run", kSittingVariable,
        root.string() + "\n" + meeting + "\n" + std::to_string(sitting) + " " +
            std::to_string(s.microphone) + " " + std::to_string(s.system));
    const fs::path written = root / ("sitting-" + std::to_string(sitting) + ".written");
    int status = 0;
    pid_t ended = 0;
    while (!fs::exists(written) && (ended = waitpid(child, &status, WNOHANG)) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(ended, 0) << "sitting " << sitting << " ended before it was killed";
    ::kill(child, SIGKILL);
    ASSERT_EQ(upload::testing::wait_child(child), upload::testing::ChildEnd::Killed);
  }

  const std::size_t first = 16000;          // the first sitting's longest track
  const std::size_t second = first + 9600;  // and the second's, on the note's timeline
  auto script = std::make_shared<testing::CaptureScript>();
  script->report.microphone.active = true;
  script->report.system_audio.active = true;
  script->report.elapsed_seconds = 0.25;
  MinutesCoordinator coordinator(
      MinutesCoordinator::Options{std::make_shared<QuietBackend>(script), nullptr, {}});
  auto started = coordinator.start(request(root, meeting));
  ASSERT_TRUE(started && started->started);
  EXPECT_DOUBLE_EQ(started->status.elapsed_seconds, static_cast<double>(second) / 16000.0 + 0.25);
  auto source = coordinator.realtime_source();
  ASSERT_TRUE(source && *source);
  EXPECT_EQ((*source)->timeline_start_bytes, second * 2);
  const fs::path folder = folder_of(root, meeting);
  ASSERT_TRUE(append_sitting(folder, 3, sittings[2].microphone, sittings[2].system));
  auto stopped = coordinator.stop();
  ASSERT_TRUE(stopped);
  ASSERT_EQ(stopped->phase, MinutesRecordingPhase::Completed) << stopped->error.value_or("");

  // Each track is its sittings one after another, silence where it lagged behind.
  auto expected_track = [&](int source) {
    std::vector<std::int16_t> track;
    const std::size_t starts[] = {0, first, second};
    for (int sitting = 1; sitting <= 3; ++sitting) {
      const Sitting& s = sittings[static_cast<std::size_t>(sitting - 1)];
      track.resize(starts[sitting - 1], 0);
      const auto audio = sitting_audio(sitting, source == 0 ? s.microphone : s.system, source);
      track.insert(track.end(), audio.begin(), audio.end());
    }
    return track;
  };
  auto microphone = archive::read_pcm16_track(folder / kMicrophonePart);
  auto system = archive::read_pcm16_track(folder / kSystemAudioPart);
  ASSERT_TRUE(microphone && *microphone && system && *system);
  EXPECT_EQ(**microphone, expected_track(0));
  EXPECT_EQ(**system, expected_track(1));

  const std::string wav = read_file(folder / kRecordingFile);
  EXPECT_EQ(wav.size(), 44u + (second + sittings[2].microphone) * 2);
  auto ledger = ledger::RuntimeLedger::open(root / "minutes");
  ASSERT_TRUE(ledger);
  const auto plan = archive::split_recording_parts(wav);
  const auto parts = ledger->meeting_parts(meeting).value();
  ASSERT_EQ(parts.size(), plan.size());
  for (std::size_t i = 0; i < plan.size(); ++i) {
    EXPECT_EQ(parts[i].part.sha256, plan[i].sha256);
    EXPECT_TRUE(parts[i].queued);
  }
  auto declared = ledger->capture_session_final_declaration(meeting).value();
  ASSERT_TRUE(declared);
  EXPECT_EQ(declared->byte_total, static_cast<std::int64_t>(wav.size()));
}

struct KillFigures {
  int rounds = 0, kills = 0, nothing_yet = 0, silent = 0, whole = 0, rebuilt = 0;
};

// The recovery rebuilds only its owner's archive, and a manifest it cannot read stops it with
// the folder left as it was.
TEST(RecordingRecovery, RefusesAnotherOwnersOrAnUnreadableManifest) {
  std::string pattern = (fs::temp_directory_path() / "tovra-recovery-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  const fs::path folder = folder_of(root, "m-1");
  fs::create_directories(folder);
  auto ledger = ledger::RuntimeLedger::open(root / "minutes");
  ASSERT_TRUE(ledger);
  std::ofstream(folder / kMicrophonePart, std::ios::binary) << std::string(3200, '\x10');
  const ArchiveManifest manifest{"recording", "m-1", "s-1", "ws", "wexel", "org",
                                 "2026-01-01T00:00:00+00:00", "2026-01-01T00:00:00+00:00", false,
                                 std::nullopt, std::nullopt, std::nullopt};
  ASSERT_TRUE(write_recording_manifest(folder, manifest));
  struct Case {
    RecoveryOwner owner;
    std::string error;
  };
  const std::string subject = ledger::subject_key("subject-1");
  for (const Case& c : {Case{{"m-2", "ws", "wexel", "org", subject}, "identity does not match"},
                        Case{{"m-1", "ws-2", "wexel", "org", subject}, "identity does not match"},
                        Case{{"m-1", "ws", "other", "org", subject}, "identity does not match"},
                        Case{{"m-1", "ws", "wexel", "org-2", subject}, "identity does not match"}}) {
    auto recovered = recover_recording_archive(*ledger, folder, c.owner, std::chrono::system_clock::now());
    ASSERT_FALSE(recovered);
    EXPECT_NE(recovered.error().find(c.error), std::string::npos) << recovered.error();
  }
  std::ofstream(folder / kRecordingManifest, std::ios::trunc) << R"({"status": "recor)";
  auto torn = recover_recording_archive(*ledger, folder, owner("m-1"), std::chrono::system_clock::now());
  ASSERT_FALSE(torn);
  EXPECT_NE(torn.error().find("parse Minutes recovery manifest"), std::string::npos) << torn.error();
  EXPECT_FALSE(fs::exists(folder / kRecordingFile));
  EXPECT_TRUE(ledger->meeting_parts("m-1").value().empty());
  // Its owner's archive is rebuilt.
  ASSERT_TRUE(write_recording_manifest(folder, manifest));
  auto rebuilt = recover_recording_archive(*ledger, folder, owner("m-1"), std::chrono::system_clock::now());
  ASSERT_TRUE(rebuilt) << rebuilt.error();
  EXPECT_TRUE(*rebuilt);
  EXPECT_EQ(fs::file_size(folder / kRecordingFile), 44u + 3200u);
  fs::remove_all(root);
}

class RecordingKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tovra-recording-kill-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  pid_t spawn_child(const std::string& meeting) {
    return upload::testing::spawn_test_child("RecordingKillChild.Run", kChildVariable,
                                             root_.string() + "\n" + meeting);
  }

  std::optional<std::string> session_status(const std::string& meeting) {
    auto db = base::sqlite::Database::open(root_ / "minutes" / "runtime.sqlite3");
    if (!db) return std::nullopt;
    auto rows = db->query_all<std::string>("SELECT status FROM capture_sessions WHERE meeting_id = '" +
                                           meeting + "'");
    if (!rows || rows->empty()) return std::nullopt;
    return rows->front();
  }

  // What the next start finds, then the recovery of it.
  void check(const std::string& meeting, KillFigures& figures) {
    SCOPED_TRACE(meeting);
    const fs::path folder = folder_of(root_, meeting);
    const fs::path manifest_path = folder / kRecordingManifest;
    if (!fs::exists(manifest_path)) {
      // Killed before the folder was prepared: nothing was captured and the ledger knows no
      // session of it.
      EXPECT_EQ(size_or_zero(folder / kMicrophonePart), 0u);
      EXPECT_EQ(session_status(meeting), std::nullopt);
      ++figures.nothing_yet;
      return;
    }
    // The manifest is never torn, and the ledger's session is the manifest's or the one just
    // before it (the manifest is written first).
    auto manifest = base::json::parse(read_file(manifest_path));
    ASSERT_TRUE(manifest && manifest->is_object()) << read_file(manifest_path);
    const std::string status = *manifest->find("status")->as_string();
    const auto session = session_status(meeting);
    static const std::vector<std::string> order = {"starting", "recording", "completed"};
    const auto at = std::ranges::find(order, status);
    ASSERT_NE(at, order.end()) << "manifest status " << status;
    if (session) {
      const auto ledger_at = std::ranges::find(order, *session);
      ASSERT_NE(ledger_at, order.end()) << "session status " << *session;
      EXPECT_TRUE(ledger_at == at || ledger_at + 1 == at) << *session << " beside " << status;
    } else {
      EXPECT_NE(status, "completed");
    }
    // The part files hold whole samples up to the last append; a kill inside one leaves at most
    // part of a sample, which the next writer drops.
    const auto microphone = size_or_zero(folder / kMicrophonePart);
    const auto system = size_or_zero(folder / kSystemAudioPart);
    const std::uintmax_t captured_samples = std::max(microphone, system) / 2;

    auto opened = ledger::RuntimeLedger::open(root_ / "minutes");
    ASSERT_TRUE(opened) << opened.error().display();
    // No part of the ledger names bytes "recording.wav" lacks or holds otherwise.
    const std::string wav_before = read_file(folder / kRecordingFile);
    const auto parts_before = opened->meeting_parts(meeting).value();
    for (const auto& p : parts_before) {
      ASSERT_LE(static_cast<std::size_t>(p.part.end_byte), wav_before.size())
          << "the ledger names part " << p.part.part_number << " beyond the recording";
      EXPECT_EQ(ledger::sha256_hex(std::string_view(wav_before).substr(
                    static_cast<std::size_t>(p.part.start_byte),
                    static_cast<std::size_t>(p.part.byte_length))),
                p.part.sha256);
    }
    // A stop killed between registering a part and queueing it leaves the part unqueued; the
    // manifest is not "completed" yet then, so the recovery below registers and queues it again.

    // A whole archive is left as it is, the capture session's row with it (a kill after the
    // archive was done and before the row was written leaves it "recording").
    const auto session_before = session_status(meeting);
    auto recovered = recover_recording_archive(*opened, folder, owner(meeting), std::chrono::system_clock::now());
    if (captured_samples == 0 && wav_before.empty()) {
      // Killed before the first sample: nothing to lose, and the recovery says so.
      ASSERT_FALSE(recovered);
      EXPECT_TRUE(opened->meeting_parts(meeting).value().empty()) << recovered.error();
      EXPECT_FALSE(fs::exists(folder / kRecordingFile)) << recovered.error();
      ++figures.silent;
      return;
    }
    ASSERT_TRUE(recovered) << recovered.error();
    ++(*recovered ? figures.rebuilt : figures.whole);
    if (!*recovered) {
      EXPECT_EQ(status, "completed");
    }

    // Now the archive is what a stop leaves, with every captured sample in it.
    const std::string wav = read_file(folder / kRecordingFile);
    ASSERT_GE(wav.size(), 44u);
    EXPECT_GE((wav.size() - 44) / 2, captured_samples);
    auto after = base::json::parse(read_file(manifest_path));
    ASSERT_TRUE(after && after->is_object());
    EXPECT_EQ(*after->find("status")->as_string(), "completed");
    EXPECT_EQ(session_status(meeting), *recovered ? std::optional<std::string>("completed") : session_before);
    const auto plan = archive::split_recording_parts(wav);
    const auto parts = opened->meeting_parts(meeting).value();
    ASSERT_EQ(parts.size(), plan.size());
    for (std::size_t i = 0; i < plan.size(); ++i) {
      EXPECT_EQ(parts[i].part.sha256, plan[i].sha256);
      EXPECT_TRUE(parts[i].part.status == "pending" && parts[i].queued);
    }
    auto declared = opened->capture_session_final_declaration(meeting).value();
    ASSERT_TRUE(declared);
    EXPECT_EQ(declared->byte_total, static_cast<std::int64_t>(wav.size()));
    // Once whole, a second recovery changes nothing.
    auto again = recover_recording_archive(*opened, folder, owner(meeting), std::chrono::system_clock::now());
    ASSERT_TRUE(again) << again.error();
    EXPECT_FALSE(*again);
    EXPECT_EQ(read_file(folder / kRecordingFile), wav);
  }

  fs::path root_;
};

TEST_F(RecordingKillTest, KilledRecordingIsRecoveredWithEverySample) {
  int rounds = 30;
  if (const char* n = std::getenv("TOVRA_RECORDING_KILL_ROUNDS")) rounds = std::atoi(n);
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Kills fall anywhere in a child's whole run, however fast this build runs it: one recording
  // runs without a kill first, and its time sets the window.
  const auto whole_run = upload::testing::time_whole_run(spawn_child("meeting-calibration"));
  ASSERT_GT(whole_run.count(), 0);
  std::uniform_int_distribution<long> kill_after_us(0, std::max(2000L, static_cast<long>(whole_run.count() * 6 / 5)));
  KillFigures figures;
  // The calibration's own recording stopped normally: the recovery leaves it as it is.
  check("meeting-calibration", figures);
  EXPECT_EQ(figures.whole, 1);

  for (int round = 0; round < rounds && !HasFailure(); ++round) {
    ++figures.rounds;
    const std::string meeting = "meeting-k" + std::to_string(round);
    const pid_t child = spawn_child(meeting);
    const auto end = upload::testing::kill_child_after(child, std::chrono::microseconds(kill_after_us(random)));
    ASSERT_NE(end, upload::testing::ChildEnd::Failed) << "the child's run failed";
    figures.kills += end == upload::testing::ChildEnd::Killed;
    check(meeting, figures);
  }
  std::printf(
      "recording kill test: %d rounds, %d killed; %d before the archive existed, %d before any "
      "sample, %d rebuilt by the recovery, %d whole already\n",
      figures.rounds, figures.kills, figures.nothing_yet, figures.silent, figures.rebuilt,
      figures.whole);
  if (rounds >= 20) {
    EXPECT_GT(figures.rebuilt, 0);
  }
}

}  // namespace
}  // namespace minutes::coordinator
