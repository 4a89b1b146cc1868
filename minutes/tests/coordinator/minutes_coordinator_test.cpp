// The coordinator's rules over a scripted capture layer and a real archive and ledger: what each
// phase allows, what a failure leaves in the status, the ledger and the folder, and that the lock
// lets only one recording start.
#include "minutes/coordinator/minutes_coordinator.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "minutes/ledger/archive_files.hpp"
#include "base/sqlite/sqlite.hpp"
#include "capture_double.hpp"
#include "listed_error_code.hpp"

namespace minutes::coordinator {
namespace {

namespace fs = std::filesystem;
using testing::CaptureScript;
using testing::DoubleBackend;
using P = MinutesRecordingPhase;

// Returns the bytes unchanged. A missing file gives an empty string, so a test that looks for some
// text in it fails instead of throwing.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The test and the scripted backend share script_: a test changes the report or sets a failure
// there, and the coordinator meets it at a later call into the capture layer. Archive and ledger
// are real and lie below root_, which each test gets anew.
class CoordinatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tovra-coordinator-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    script_->report.microphone.active = true;
    script_->report.system_audio.active = true;
    script_->report.elapsed_seconds = 1.5;
    coordinator_ = make();
  }
  void TearDown() override { fs::remove_all(root_); }

  // The clock is passed as a plain pointer, so it has to outlive the coordinator. coordinator_ is
  // the last member and is destroyed first, which keeps this true as long as clock_ stays declared
  // above it.
  std::unique_ptr<MinutesCoordinator> make() {
    return std::make_unique<MinutesCoordinator>(MinutesCoordinator::Options{
        std::make_shared<DoubleBackend>(script_), &clock_, {}});
  }

  StartRecordingRequest request(std::string meeting = "m-1") {
    StartRecordingRequest r;
    r.root = root_;
    r.account_identity = "subject-1";
    r.organization_id = "org";
    r.workspace_id = "ws";
    r.workspace_platform = "wexel";
    r.meeting_id = std::move(meeting);
    r.stream_id = "s-1";
    r.client_instance_id = "client";
    r.session_epoch = 3;
    return r;
  }
  // Mirrors the archive's folder layout. The account's folder is named by a key made from the
  // identity and not by the identity itself, so the key is computed here too.
  fs::path folder(std::string meeting = "m-1") {
    return root_ / "minutes" / "accounts" / ledger::subject_key("subject-1") / "workspaces" / "ws" /
           "meetings" / meeting;
  }
  // Opens the ledger file over a connection of its own, so it sees what has been written to the
  // database, not what the coordinator remembers. If the file cannot be opened or the query fails,
  // the result is an empty list.
  std::vector<std::string> ledger_rows(const std::string& sql) {
    auto db = base::sqlite::Database::open(root_ / "minutes" / "runtime.sqlite3");
    if (!db) return {};
    return db->query_all<std::string>(sql).value_or(std::vector<std::string>{});
  }
  std::vector<std::string> events() {
    // In SQL, joining text to NULL gives NULL, so an event without detail is written with a dash:
    // "capture_started:-".
    return ledger_rows("SELECT event || ':' || coalesce(detail, '-') FROM events ORDER BY id");
  }
  // ASSERT cannot be used in a function that returns a value, so a failed start is recorded and an
  // empty status returned; the calling test goes on.
  MinutesRecordingStatus started() {
    auto outcome = coordinator_->start(request());
    EXPECT_TRUE(outcome && outcome->started);
    return outcome ? outcome->status : MinutesRecordingStatus{};
  }

  fs::path root_;
  base::VirtualClock clock_;
  std::shared_ptr<CaptureScript> script_ = std::make_shared<CaptureScript>();
  std::unique_ptr<MinutesCoordinator> coordinator_;
};

// The recording commands reject with these codes; the front end's contract lists them.
TEST(MinutesRecordingErrors, EveryCodeIsListedForTheFrontEnd) {
  using E = MinutesRecordingError;
  for (const E& e : {E::no_active_recording(), E::recording_active(), E::invalid_state("stop", P::Idle),
                     E::state_unavailable(), E::capture("c"), E::storage("s")}) {
    EXPECT_TRUE(is_minutes_error_code(e.code())) << e.code();
  }
}

TEST_F(CoordinatorTest, AStartHoldsTheRecordingAndASecondOneIsRefused) {
  auto outcome = coordinator_->start(request());
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->started);
  EXPECT_FALSE(outcome->microphone_only_available);
  const auto& status = outcome->status;
  EXPECT_EQ(status.phase, P::Recording);
  EXPECT_EQ(status.meeting_id, "m-1");
  EXPECT_EQ(status.started_at, "2024-01-01T00:00:00+00:00");
  EXPECT_EQ(status.elapsed_seconds, 1.5);
  EXPECT_EQ(status.archive_state, MinutesArchivePhase::Writing);
  EXPECT_TRUE(coordinator_->is_active());
  EXPECT_EQ(events(), (std::vector<std::string>{"capture_prepared:-", "capture_started:-"}));
  EXPECT_EQ(ledger_rows("SELECT status || '/' || client_instance_id || '/' || session_epoch FROM "
                        "capture_sessions"),
            std::vector<std::string>{"recording/client/3"});
  EXPECT_NE(read_file(folder() / "manifest.json").find("\"recording\""), std::string::npos);
  auto info = coordinator_->realtime_source();
  ASSERT_TRUE(info && *info);
  EXPECT_EQ((*info)->archive_folder, folder());

  // Another meeting is refused as well, because the limit is one recording for the coordinator and
  // not one for each meeting. The refusal is an error, and the capture layer has still been asked
  // to start only once.
  auto again = coordinator_->start(request("m-2"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "another Minutes recording is already active");
  EXPECT_EQ(again.error().code(), "MINUTES_RECORDING_ACTIVE");
  EXPECT_EQ(script_->count("start"), 1);
}

TEST_F(CoordinatorTest, TwoStartsAtOnceStartOneRecording) {
  // Whichever thread wins, the sum is fixed: one start and three refusals. The checks come after
  // the joins, when no thread can change the counters any more.
  std::atomic<int> begun{0}, refused{0};
  std::vector<std::thread> clicks;
  for (int i = 0; i < 4; ++i) {
    clicks.emplace_back([&] {
      auto outcome = coordinator_->start(request());
      if (outcome && outcome->started) ++begun;
      if (!outcome && outcome.error().kind() == MinutesRecordingError::Kind::RecordingActive) ++refused;
    });
  }
  for (auto& t : clicks) t.join();
  EXPECT_EQ(begun.load(), 1);
  EXPECT_EQ(refused.load(), 3);
  EXPECT_EQ(script_->count("start"), 1);
}

TEST_F(CoordinatorTest, StopCommitsTheRecordingAndAStopWithoutOneTouchesNothing) {
  started();
  auto stopped = coordinator_->stop();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->phase, P::Completed);
  EXPECT_EQ(stopped->archive_state, MinutesArchivePhase::Pending);
  EXPECT_FALSE(stopped->error);
  EXPECT_FALSE(coordinator_->is_active());
  ASSERT_TRUE(fs::exists(folder() / "recording.wav"));
  // The double's second of microphone audio is 32000 bytes, that is 16000 samples of two bytes,
  // after a WAV header of 44 bytes.
  EXPECT_EQ(fs::file_size(folder() / "recording.wav"), 44u + 32000u);
  EXPECT_TRUE(fs::exists(folder() / "audio-manifest.json"));
  EXPECT_EQ(events().back(), "capture_committed:-");
  EXPECT_EQ(ledger_rows("SELECT status FROM capture_sessions"), std::vector<std::string>{"completed"});
  EXPECT_EQ(script_->captures_alive, 0);

  // The second stop answers with the finished status. The unchanged file time and the single stop
  // call show that nothing is committed again.
  const auto written = fs::last_write_time(folder() / "recording.wav");
  auto again = coordinator_->stop();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->phase, P::Completed);
  EXPECT_EQ(fs::last_write_time(folder() / "recording.wav"), written);
  EXPECT_EQ(script_->count("stop"), 1);
}

TEST_F(CoordinatorTest, ASourceThatStoppedKeepsWhatWasCapturedAndTheStatusSaysWhichOne) {
  script_->report.microphone_error = "device gone";
  auto status = started();
  EXPECT_EQ(status.error, "microphone capture failed: device gone");
  script_->report.system_audio_error = "monitor gone";
  // A state call takes a fresh report from the capture. Both failures are then joined by a
  // semicolon, microphone first.
  auto polled = coordinator_->state();
  ASSERT_TRUE(polled);
  EXPECT_EQ(polled->error,
            "microphone capture failed: device gone; system audio capture failed: monitor gone");

  // The second of microphone audio written before the sources stopped is the recording.
  auto stopped = coordinator_->stop();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->phase, P::Completed);
  EXPECT_EQ(stopped->archive_state, MinutesArchivePhase::Pending);
  EXPECT_EQ(stopped->error,
            "microphone capture failed: device gone; system audio capture failed: monitor gone");
  ASSERT_TRUE(fs::exists(folder() / "recording.wav"));
  EXPECT_EQ(fs::file_size(folder() / "recording.wav"), 44u + 32000u);
  EXPECT_EQ(ledger_rows("SELECT status FROM capture_sessions"), std::vector<std::string>{"completed"});
  const auto manifest = read_file(folder() / "manifest.json");
  EXPECT_NE(manifest.find("\"recordingFile\": \"recording.wav\""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("device gone"), std::string::npos) << manifest;
  EXPECT_EQ(events().back(), "capture_committed:-");
}

TEST_F(CoordinatorTest, AFailedSourceWithNothingCapturedFailsTheStopWithoutARecording) {
  script_->report.microphone_error = "device gone";
  started();
  // Emptying the part file stands for a microphone that delivered nothing. In the test above a
  // failed source with bytes captured still ends in Completed; with none the stop ends in Failed,
  // and the ledger marks the session the same way.
  fs::resize_file(folder() / "microphone.part.pcm", 0);
  auto stopped = coordinator_->stop();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->phase, P::Failed);
  EXPECT_EQ(stopped->archive_state, MinutesArchivePhase::AttentionRequired);
  EXPECT_EQ(stopped->error, "microphone capture failed: device gone");
  EXPECT_EQ(stopped->archive_error, stopped->error);
  EXPECT_FALSE(fs::exists(folder() / "recording.wav"));
  EXPECT_EQ(ledger_rows("SELECT status FROM capture_sessions"), std::vector<std::string>{"failed"});

  // The capture is over, so its reports no longer reach the status and the failure text stays
  // readable.
  script_->report.microphone_error.reset();
  auto after = coordinator_->state();
  EXPECT_EQ(after->error, stopped->error) << "a healthy report after the stop changes nothing";
}

TEST_F(CoordinatorTest, ACaptureThatCannotStartIsAnOutcomeAndTheNextStartResets) {
  // The third value of the failure comes back as microphone_only_available. A capture that refuses
  // to start is not an error of the call: the outcome is present with started false, whereas a
  // storage failure returns an error.
  script_->start_failure = CaptureFailure{"SYSTEM_AUDIO_UNAVAILABLE", "no monitor source", true};
  auto outcome = coordinator_->start(request());
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->started);
  EXPECT_TRUE(outcome->microphone_only_available);
  EXPECT_EQ(outcome->status.phase, P::Failed);
  EXPECT_EQ(outcome->status.error, "SYSTEM_AUDIO_UNAVAILABLE: no monitor source");
  EXPECT_EQ(outcome->status.degradation_reason, "no monitor source");
  EXPECT_EQ(outcome->status.archive_error, "SYSTEM_AUDIO_UNAVAILABLE: no monitor source");
  EXPECT_FALSE(coordinator_->is_active());
  EXPECT_EQ(events().back(), "capture_failed:SYSTEM_AUDIO_UNAVAILABLE: no monitor source");
  EXPECT_NE(read_file(folder() / "manifest.json").find("\"failed\""), std::string::npos);
  // Searching backwards from position 0 can match only at the very start, so this compares the
  // beginning of the JSON and leaves the rest of the state open.
  EXPECT_EQ(start_outcome_json(*outcome).rfind(
                R"({"started":false,"microphoneOnlyAvailable":true,"state":{"phase":"failed",)", 0),
            0u);

  script_->start_failure.reset();
  // The same meeting may be started again after a failure, and the old errors are gone. Moving the
  // clock by 1500 ms shows that the time is taken anew; here the fraction is written as
  // milliseconds, while a whole second is written without one.
  clock_.advance(std::chrono::milliseconds(1500));
  auto retried = coordinator_->start(request());
  ASSERT_TRUE(retried);
  EXPECT_TRUE(retried->started);
  EXPECT_FALSE(retried->status.error);
  EXPECT_FALSE(retried->status.archive_error);
  EXPECT_EQ(retried->status.started_at, "2024-01-01T00:00:01.500+00:00");
}

TEST_F(CoordinatorTest, StorageThatCannotBePreparedFailsTheStartWithoutALedgerEntry) {
  // A plain file with the name of the archive's folder makes creating the folder fail. This comes
  // before the ledger is created and before the capture is asked, so neither a database nor a
  // start call exists afterwards.
  std::ofstream(root_ / "minutes") << "a file where the archive belongs";
  auto outcome = coordinator_->start(request());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind(), MinutesRecordingError::Kind::Storage);
  EXPECT_EQ(outcome.error().code(), "MINUTES_NATIVE_STORAGE");
  auto status = coordinator_->state();
  EXPECT_EQ(status->phase, P::Failed);
  EXPECT_EQ(status->degradation_reason, outcome.error().text());
  EXPECT_EQ(status->error, outcome.error().text());
  EXPECT_EQ(status->archive_state, MinutesArchivePhase::AttentionRequired);
  EXPECT_EQ(script_->count("start"), 0);
  EXPECT_FALSE(fs::exists(root_ / "minutes" / "runtime.sqlite3"));
}

TEST_F(CoordinatorTest, AFolderNameThatLeavesTheArchiveIsRefused) {
  // The names are the parent folder, one with a path separator and one with an embedded NUL. The
  // last needs its length given: built from the literal alone, the string would end after the a
  // and no longer test the NUL.
  const std::vector<std::string> names{"..", "a/b", std::string("a\0b", 3)};
  for (const std::string& meeting : names) {
    auto outcome = coordinator_->start(request(meeting));
    ASSERT_FALSE(outcome) << meeting;
    EXPECT_EQ(outcome.error().kind(), MinutesRecordingError::Kind::Storage);
  }
  EXPECT_EQ(script_->count("start"), 0);
  EXPECT_FALSE(fs::exists(root_ / "minutes" / "accounts"));
}

TEST_F(CoordinatorTest, AnIdOutsideTheIdentifierRuleNeverBecomesAFolder) {
  // The first four would do as file names on Linux, so it is the identifier rule and not the file
  // system that refuses them. The fifth is refused for its length.
  const std::vector<std::string> names{"m.1", "m 1", "m@host", "m\u00e9", std::string(257, 'm')};
  for (const std::string& meeting : names) {
    auto outcome = coordinator_->start(request(meeting));
    ASSERT_FALSE(outcome) << meeting;
    EXPECT_EQ(outcome.error().kind(), MinutesRecordingError::Kind::Storage);
    EXPECT_EQ(outcome.error().text(), "create Minutes archive directory: invalid folder name");
  }
  EXPECT_EQ(script_->count("start"), 0);
  EXPECT_FALSE(fs::exists(root_ / "minutes" / "accounts"));
}

TEST_F(CoordinatorTest, PauseAndResumeFollowThePhase) {
  auto none = coordinator_->set_paused(true);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "no active Minutes recording");
  EXPECT_EQ(coordinator_->set_paused(false).error().code(), "MINUTES_NO_ACTIVE_RECORDING");

  started();
  EXPECT_EQ(coordinator_->set_paused(false)->phase, P::Recording);
  EXPECT_EQ(script_->count("pause:0"), 0) << "resuming a running recording asks nothing";

  script_->pause_failure = CaptureFailure{"INVALID_CAPTURE", "capture handle is missing"};
  auto refused = coordinator_->set_paused(true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "INVALID_CAPTURE: capture handle is missing");
  EXPECT_EQ(refused.error().code(), "MINUTES_CAPTURE_FAILED");
  EXPECT_EQ(coordinator_->state()->phase, P::Recording);

  script_->pause_failure.reset();
  EXPECT_EQ(coordinator_->set_paused(true)->phase, P::Paused);
  EXPECT_EQ(coordinator_->set_paused(true)->phase, P::Paused);
  // Three calls asked for a pause but the capture layer was reached twice, since pausing a paused
  // recording returns before it.
  EXPECT_EQ(script_->count("pause:1"), 2) << "the refused pause and the one that went through";

  // In a paused recording the switch is refused on the phase alone, so the mute never reaches the
  // capture.
  auto muted = coordinator_->set_microphone_muted(true);
  ASSERT_FALSE(muted);
  EXPECT_EQ(muted.error().text(),
            "cannot change an audio source a Minutes recording in the Paused state");
  EXPECT_EQ(script_->count("mute:1"), 0);

  EXPECT_EQ(coordinator_->set_paused(false)->phase, P::Recording);
  coordinator_->stop();
  auto after = coordinator_->set_paused(true);
  EXPECT_EQ(after.error().text(), "no active Minutes recording");
}

// A lease's heartbeat sees its own recording only: not another epoch, instance or meeting, and not
// a later recording of the same meeting; and it sees whether audio is being captured now.
TEST_F(CoordinatorTest, ALeaseSeesOnlyItsOwnRecordingAndWhetherItCaptures) {
  const auto seen = [&](std::string_view meeting, std::string_view instance, std::int64_t epoch) {
    const LeaseRecordingView v = coordinator_->lease_recording(meeting, instance, epoch);
    return std::string(v.held ? "held" : "gone") + (v.pcm_active ? "+pcm" : "");
  };
  EXPECT_EQ(seen("m-1", "client", 3), "gone") << "nothing recorded yet";
  started();
  struct Case {
    std::string_view meeting, instance;
    std::int64_t epoch;
    std::string expected;
  };
  // One case matches in full; each of the others differs in exactly one of epoch, instance and
  // meeting, so all three have to agree.
  for (const Case& c : {Case{"m-1", "client", 3, "held+pcm"}, Case{"m-1", "client", 4, "gone"},
                        Case{"m-1", "other", 3, "gone"}, Case{"m-2", "client", 3, "gone"}}) {
    EXPECT_EQ(seen(c.meeting, c.instance, c.epoch), c.expected) << c.meeting << c.instance << c.epoch;
  }
  ASSERT_TRUE(coordinator_->set_paused(true));
  EXPECT_EQ(seen("m-1", "client", 3), "held") << "paused: no audio is captured";
  ASSERT_TRUE(coordinator_->set_paused(false));
  // The phase is Recording again but both sources are inactive, so pcm_active depends on the
  // sources as well as on the phase. In the last check of this test the microphone alone is
  // active, and that is enough.
  script_->report.microphone.active = false;
  script_->report.system_audio.active = false;
  EXPECT_EQ(seen("m-1", "client", 3), "held") << "no source delivers";
  script_->report.microphone.active = true;
  ASSERT_TRUE(coordinator_->stop());
  EXPECT_EQ(seen("m-1", "client", 3), "gone");

  auto again = request();
  again.session_epoch = 4;
  ASSERT_TRUE(coordinator_->start(again));
  EXPECT_EQ(seen("m-1", "client", 3), "gone") << "the earlier recording's lease";
  EXPECT_EQ(seen("m-1", "client", 4), "held+pcm");
}

TEST_F(CoordinatorTest, SourceSwitchesApplyTheReportAndLogTheirRequests) {
  auto idle = coordinator_->set_system_audio_paused(true);
  EXPECT_EQ(idle.error().text(),
            "cannot change an audio source a Minutes recording in the Idle state");
  started();
  script_->report.system_audio.muted = true;
  auto paused = coordinator_->set_system_audio_paused(true);
  ASSERT_TRUE(paused);
  EXPECT_TRUE(paused->system_audio.muted);

  ASSERT_TRUE(coordinator_->set_microphone_device("auto"));
  ASSERT_TRUE(coordinator_->set_microphone_device("Auto"));
  auto nul = coordinator_->set_microphone_device(std::string_view("a\0b", 3));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().text(), "INVALID_DEVICE_ID: microphone device id contains NUL");
  script_->switch_failure = CaptureFailure{"MICROPHONE_SWITCH_FAILED", "unable to switch microphone"};
  auto refused = coordinator_->set_microphone_device("uid:abc");
  EXPECT_EQ(refused.error().text(), "MICROPHONE_SWITCH_FAILED: unable to switch microphone");
  EXPECT_TRUE(coordinator_->state()->system_audio.muted) << "a refused switch leaves the status";

  // Each search for a text asks only that it occurs somewhere, so it does not say which call wrote
  // it. The log lies in the recording's folder beside the audio.
  const std::string log = read_file(folder() / "audio-telemetry.jsonl");
  EXPECT_NE(log.find(R"("event":"pause_request")"), std::string::npos);
  EXPECT_NE(log.find(R"("selection":"automatic")"), std::string::npos);
  EXPECT_NE(log.find(R"("selection":"explicit")"), std::string::npos);
  EXPECT_NE(log.find(R"("result":"failed")"), std::string::npos);
  EXPECT_NE(log.find(R"("result":"success")"), std::string::npos);
  // Each line names the recording's stream as its session.
  EXPECT_NE(log.find(R"("sessionId":"s-1")"), std::string::npos);
  EXPECT_EQ(log.find(R"("sessionId":"capture")"), std::string::npos);
}

TEST_F(CoordinatorTest, AMicrophoneRouteChangeIsTakenOnce) {
  started();
  EXPECT_FALSE(*coordinator_->take_microphone_route_change());
  // A new generation in the report counts only once a state call has fetched it. Taking the change
  // clears it, and a later report with the same generation does not raise it again. A smaller one,
  // 1 after 2, does not either.
  script_->report.microphone_route_generation = 2;
  coordinator_->state();
  EXPECT_TRUE(*coordinator_->take_microphone_route_change());
  EXPECT_FALSE(*coordinator_->take_microphone_route_change());
  coordinator_->state();
  script_->report.microphone_route_generation = 1;
  coordinator_->state();
  EXPECT_FALSE(*coordinator_->take_microphone_route_change());
}

TEST_F(CoordinatorTest, DiscardRemovesTheArchiveUnlessTheCaptureWouldNotStop) {
  started();
  // When the capture cannot be stopped, the folder is kept and the discard ends in Failed. A
  // second discard reaches Idle although the failure is still scripted, so it is no longer held up
  // by the capture.
  script_->stop_failure = CaptureFailure{"CAPTURE_FAILED", "stuck"};
  auto failed = coordinator_->discard();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->phase, P::Failed);
  EXPECT_EQ(failed->archive_error, "CAPTURE_FAILED: stuck");
  EXPECT_TRUE(fs::exists(folder()));
  auto reset = coordinator_->discard();
  EXPECT_EQ(reset->phase, P::Idle);
  EXPECT_FALSE(reset->meeting_id);

  script_->stop_failure.reset();
  started();
  auto discarded = coordinator_->discard();
  EXPECT_EQ(discarded->phase, P::Idle);
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_EQ(script_->captures_alive, 0);
}

TEST_F(CoordinatorTest, TheArchivePhaseChangesWithoutARecording) {
  auto status = coordinator_->set_archive_phase(MinutesArchivePhase::Settled, std::nullopt);
  EXPECT_EQ(status->archive_state, MinutesArchivePhase::Settled);
  status = coordinator_->set_archive_phase(MinutesArchivePhase::AttentionRequired, "upload refused");
  EXPECT_EQ(coordinator_->state()->archive_error, "upload refused");
}

TEST_F(CoordinatorTest, AConnectedPenJoinsTheNextRecordingAndLeavesTheConnectedSlot) {
  auto pen = coordinator_->connect_recording_pen("pen-1");
  ASSERT_TRUE(pen);
  EXPECT_TRUE(pen->connected);
  EXPECT_EQ(coordinator_->recording_pen_state()->device_id, "pen-1");

  // The start moves the pen from the coordinator's connected slot into the recording, so
  // recording_pen_state then says not connected while the recording's own status says active.
  // Disconnecting still finds the pen inside the recording and closes it once.
  auto status = started();
  EXPECT_EQ(script_->count("attach_pen"), 1);
  EXPECT_TRUE(status.recording_pen.active);
  EXPECT_TRUE((*coordinator_->realtime_source())->pen_active);
  EXPECT_FALSE(coordinator_->recording_pen_state()->connected);

  auto gone = coordinator_->disconnect_recording_pen();
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->connected);
  EXPECT_EQ(script_->pens_closed, 1);
  EXPECT_FALSE((*coordinator_->realtime_source())->pen_active);
}

TEST_F(CoordinatorTest, APenThatCannotJoinARunningRecordingDegradesIt) {
  started();
  // Connecting succeeds and only the attaching fails, so the call returns a pen state with an
  // error in it. The recording runs on, marked as degraded, and the pen that could not join is
  // closed.
  script_->pen_attach_failure = "PEN_FAILED: no audio characteristic";
  auto pen = coordinator_->connect_recording_pen("pen-1");
  ASSERT_TRUE(pen);
  EXPECT_EQ(pen->error, "PEN_FAILED: no audio characteristic");
  // Read without a fresh report, which would bring the native degradation back.
  auto status = coordinator_->set_archive_phase(MinutesArchivePhase::Writing, std::nullopt);
  EXPECT_EQ(status->recording_pen_error, "PEN_FAILED: no audio characteristic");
  EXPECT_TRUE(status->degraded);
  EXPECT_EQ(status->degradation_reason, "PEN_FAILED: no audio characteristic");
  EXPECT_EQ(coordinator_->state()->recording_pen_error, "PEN_FAILED: no audio characteristic");
  EXPECT_EQ(script_->pens_closed, 1);
}

TEST_F(CoordinatorTest, WhileAPenConnectsNoStartAndNoSecondConnection) {
  {
    std::lock_guard lock(script_->mutex);
    script_->hold_pen_connect = true;
  }
  std::thread connecting([&] { (void)coordinator_->connect_recording_pen("pen-1"); });
  {
    std::unique_lock lock(script_->mutex);
    // Waits until the connection is really under way in the capture layer; without this the start
    // below could come first and succeed.
    script_->pen_cv.wait(lock, [&] { return script_->pen_connect_waiting; });
  }
  auto start = coordinator_->start(request());
  ASSERT_FALSE(start);
  // The phase is still Idle, so the text says so; what refuses the start is the pending
  // connection.
  EXPECT_EQ(start.error().text(), "cannot start a Minutes recording in the Idle state");
  auto second = coordinator_->connect_recording_pen("pen-2");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "cannot connect a recording pen a Minutes recording in the Idle state");
  EXPECT_TRUE(coordinator_->state()) << "the connection runs without the lock";
  {
    // The flag changes before the notify, so the waiting thread finds it cleared on waking, and
    // the join comes before the pen's state is read.
    std::lock_guard lock(script_->mutex);
    script_->hold_pen_connect = false;
  }
  script_->pen_cv.notify_all();
  connecting.join();
  EXPECT_TRUE(coordinator_->recording_pen_state()->connected);
  EXPECT_EQ(script_->count("connect_pen:pen-2"), 0);
}

TEST_F(CoordinatorTest, ANewPenConnectionClosesTheOldPenEvenWhenItFails) {
  ASSERT_TRUE(coordinator_->connect_recording_pen("pen-1"));
  // The first pen is given up even though the second attempt fails: one pen is closed and none is
  // connected. Disconnecting with no pen left is not an error.
  script_->pen_connect_failure = "pen not found";
  auto second = coordinator_->connect_recording_pen("pen-2");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "pen not found");
  EXPECT_EQ(script_->pens_closed, 1);
  EXPECT_FALSE(coordinator_->recording_pen_state()->connected);
  EXPECT_FALSE(coordinator_->disconnect_recording_pen()->connected);
}

TEST_F(CoordinatorTest, ShutdownKeepsTheRecordingAndClosesThePen) {
  started();
  coordinator_->shutdown();
  EXPECT_FALSE(coordinator_->is_active());
  EXPECT_EQ(coordinator_->state()->phase, P::Completed);
  EXPECT_TRUE(fs::exists(folder() / "recording.wav"));

  // The coordinator can be used again after a shutdown. The second shutdown finds a pen but no
  // recording, so it closes the pen and the count of stop calls stays at 1.
  ASSERT_TRUE(coordinator_->connect_recording_pen("pen-1"));
  coordinator_->shutdown();
  EXPECT_EQ(script_->pens_closed, 1);
  EXPECT_EQ(script_->count("stop"), 1);
}

TEST_F(CoordinatorTest, AnOperationThatDiesUnderTheLockLeavesTheStateUnavailable) {
  started();
  // The exception leaves state while the lock is held, and from then on the coordinator treats its
  // state as unusable. The flag stays set, yet the next call returns an error instead of throwing,
  // so it no longer asks the capture. Shutdown does not ask it to stop either.
  script_->throw_on_status = true;
  EXPECT_THROW((void)coordinator_->state(), std::runtime_error);
  auto after = coordinator_->state();
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().text(), "Minutes recording state is unavailable");
  EXPECT_EQ(after.error().code(), "MINUTES_NATIVE_FAILURE");
  EXPECT_EQ(coordinator_->stop().error().kind(), MinutesRecordingError::Kind::StateUnavailable);
  EXPECT_FALSE(coordinator_->is_active());
  coordinator_->shutdown();
  EXPECT_EQ(script_->count("stop"), 0);
}

}  // namespace
}  // namespace minutes::coordinator
