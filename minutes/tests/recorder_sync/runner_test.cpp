/*
 * Apart from one direct test of record_file_failure, runs whole syncs against the simulated pen,
 * Wi-Fi and ledger of SyncWorld, then checks the result, the stored rows and the network the
 * computer ends on. A test sets up recordings and faults, takes a context from the world, replaces
 * single hooks in it and then calls run. A single file's failure is marked on that file and still
 * yields a snapshot, while a refused hotspot, a recording pen or a cancel comes back as an error.
 * The ledger is opened afresh after the run, so the checks read what was stored.
 */
#include "minutes/recorder_sync/runner.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "base/log/log.hpp"

#include "minutes/recorder_sync/recovery.hpp"
#include "base/text/text.hpp"
#include "testkit/temp_dir.hpp"
#include "recorder_sync/sync_fixture.hpp"

namespace minutes::recorder_sync {
namespace {

using testing::request_for;
using testing::SyncWorld;

// A file that fails is marked so in the run's state, on its ledger row and in the run's result; a
// file the state holds as removed keeps that status there.
TEST(RecordFileFailure, MarksTheStateTheLedgerRowAndTheResult) {
  namespace runner = minutes::recording_pen::sync::runner;
  // No pen or Wi-Fi is needed here: the test builds by hand the state, the ledger row and the
  // result entry that the function updates.
  testkit::TempDir root{"pensync-file-failure"};
  auto ledger = ledger::RuntimeLedger::open(root.path()).value();
  ASSERT_TRUE(ledger.insert_recorder_sync_batch(
      {"b1", "0123456789abcdef0123456789abcdef", "ws1", "tovra", "pen-1", std::nullopt, "transferring"}));
  ASSERT_TRUE(ledger.insert_recorder_sync_file({"f1", "b1", "0:/REC/a", "REC/a", 10, 1, "downloading"}));
  RecorderSyncState state;
  ASSERT_TRUE(state.transition(RecorderSyncStatus::Listing));
  // The state has to hold f1 before a failure can be marked on it; it is tied to the ledger row
  // above only by the same id.
  ASSERT_TRUE(state.files_listed({"f1"}));
  RunFileRecord entry;
  entry.id = "f1";
  entry.status = "downloading";
  // An older message is planted to show that the new failure replaces it.
  entry.error_message = "earlier";
  runner::record_file_failure(ledger, state, "f1", entry, RecorderSyncFailureStage::Download,
                              sync_error(RecorderSyncErrorCode::TcpTransferTimeout, "stalled"));
  EXPECT_EQ(state.files()[0].status, RecorderSyncFileStatus::Failed);
  EXPECT_EQ(state.files()[0].failure_stage, RecorderSyncFailureStage::Download);
  EXPECT_EQ(state.files()[0].error_code, RecorderSyncErrorCode::TcpTransferTimeout);
  const auto rows = ledger.recorder_sync_files("b1").value();
  ASSERT_EQ(rows.size(), 1u);
  // The state holds enum values while the row and the result hold text, so the same failure is
  // checked in both forms.
  EXPECT_EQ(rows[0].status, "failed");
  EXPECT_EQ(rows[0].error_code, "TCP_TRANSFER_TIMEOUT");
  EXPECT_EQ(entry.status, "failed");
  EXPECT_EQ(entry.error_code, "TCP_TRANSFER_TIMEOUT");
  EXPECT_EQ(entry.error_message, "stalled");

  // A file the state does not hold: the refusal is dropped, the rest is written.
  RunFileRecord other;
  // The ledger has no row for f2 either, and the result entry must still be filled in.
  runner::record_file_failure(ledger, state, "f2", other, RecorderSyncFailureStage::Conversion,
                              sync_error(RecorderSyncErrorCode::OpusDecodeFailed, "bad"));
  EXPECT_EQ(other.error_code, "OPUS_DECODE_FAILED");
  EXPECT_EQ(state.files().size(), 1u);
}

// Joins only repeats that follow one another: transferring, transferring, converting gives two
// names, but transferring, converting, transferring gives three.
std::vector<std::string> phase_names(const std::vector<RecorderSyncPhase>& phases) {
  std::vector<std::string> names;
  for (const auto& p : phases) {
    if (names.empty() || names.back() != p.phase) names.push_back(p.phase);
  }
  return names;
}

TEST(RecorderSyncRun, CopiesConvertsAndReturnsToTheHomeNetwork) {
  SyncWorld world;
  world.add_recording("0:/REC/a.opus", 4.0);
  world.add_recording("0:/REC/b.opus", 2.0);
  // The fault strikes b at 1,000 bytes, yet both files are expected to end ready_to_upload: one
  // disturbed transfer must not cost the file or the batch.
  world.pen->set_fault("0:/REC/b.opus", testkit::HotspotFault::cut(1'000));
  auto context = world.context();
  auto snapshot = run(context, request_for({"0:/REC/a.opus", "0:/REC/b.opus"}));
  ASSERT_TRUE(snapshot) << snapshot.error().message;
  EXPECT_EQ(snapshot->status, "ready");
  EXPECT_EQ(snapshot->error_code, std::nullopt);
  EXPECT_FALSE(snapshot->network_restore_pending);
  ASSERT_EQ(snapshot->files.size(), 2u);
  for (const auto& file : snapshot->files) {
    EXPECT_EQ(file.status, "ready_to_upload") << file.device_path;
    ASSERT_TRUE(file.wav_path);
    EXPECT_TRUE(std::filesystem::exists(*file.wav_path));
  }
  EXPECT_EQ(snapshot->files[0].duration_ms, 4'000u);
  EXPECT_EQ(world.current_ssid(), "Home Net");
  // Both files are copied before the first is converted. Working file by file would show
  // transferring and converting twice, because the helper joins only neighbouring repeats.
  EXPECT_EQ(phase_names(world.phases),
            (std::vector<std::string>{"connecting_pen", "listing_files", "opening_hotspot", "switching_wifi",
                                      "waiting_hotspot", "transferring", "converting", "restoring_network"}));
  // The ledger agrees.
  auto ledger = ledger::RuntimeLedger::open(world.root()).value();
  auto batch = ledger.recorder_sync_batch(snapshot->batch_id).value();
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->status, "ready");
  EXPECT_EQ(batch->device_sn, "SN4242");
  EXPECT_FALSE(batch->network_restore_pending);
  auto files = ledger.recorder_sync_files(snapshot->batch_id).value();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].status, "ready_to_upload");
  EXPECT_TRUE(files[0].sha256);
  // Progress is reported only as the data is written, every 512 KiB; the held-back tail of 15
  // bytes is stored without an event, so these small files never report any.
  EXPECT_TRUE(world.progress.empty());
}

// Cancelled while the pen holds a file half sent: the file rows keep what the run last wrote (the
// file in flight stays "downloading"), and the next run is a batch of its own that fetches the
// file whole; the cancelled batch stays listed.
TEST(RecorderSyncRun, AFileCancelledMidTransferIsFetchedWholeByTheNextRun) {
  SyncWorld world;
  // Recordings take about 6,400 bytes for each second (100 seconds are 640,000 bytes), so this one
  // has about 128,000 and the pause at 40,000 falls well inside it.
  world.add_recording("0:/REC/a.opus", 20.0);
  world.add_recording("0:/REC/b.opus", 1.0);
  world.pen->set_fault("0:/REC/a.opus", testkit::HotspotFault::pause(40'000));
  auto cancelling = world.context();
  // The condition is the pen's own count of bytes sent, not a time, so the cancel cannot come
  // before the transfer has reached the pause.
  cancelling.env.cancelled = [&world] { return world.pen->bytes_sent() >= 40'000; };
  auto cancelled = run(cancelling, request_for({"0:/REC/a.opus", "0:/REC/b.opus"}));
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().code, RecorderSyncErrorCode::SyncCancelled);
  EXPECT_EQ(world.current_ssid(), "Home Net");
  std::string cancelled_batch;
  {
    // The block closes this ledger before the next run works on the same root.
    auto ledger = ledger::RuntimeLedger::open(world.root()).value();
    auto pending = ledger.recorder_sync_pending_batches(std::string(testing::kSubject), "ws1", "tovra").value();
    ASSERT_EQ(pending.size(), 1u);
    cancelled_batch = pending[0].id;
    auto files = ledger.recorder_sync_files(pending[0].id).value();
    ASSERT_EQ(files.size(), 2u);
    // The ledger's own query shows the rows as the run left them. list_pending, by contrast, turns
    // a file caught downloading in an interrupted batch into a failed one.
    EXPECT_EQ(files[0].status, "downloading");
    EXPECT_EQ(files[0].error_code, std::nullopt);
    EXPECT_EQ(files[1].status, "listed") << "never reached";
  }
  // Ends the pause before the second run, which has to receive all of the file.
  world.pen->resume_transfers();

  auto context = world.context();
  auto snapshot = run(context, request_for({"0:/REC/a.opus", "0:/REC/b.opus"}));
  ASSERT_TRUE(snapshot) << snapshot.error().message;
  ASSERT_EQ(snapshot->files.size(), 2u);
  EXPECT_NE(snapshot->batch_id, cancelled_batch);
  EXPECT_EQ(snapshot->files[0].status, "ready_to_upload");
  EXPECT_EQ(snapshot->files[1].status, "ready_to_upload");
  std::vector<testkit::HotspotRequest> transfers;
  // The pen's request list covers both runs: the first entry for this path comes from the
  // cancelled run, the second from the new one.
  for (const auto& r : world.pen->requests()) {
    if (r.path == "0:/REC/a.opus") transfers.push_back(r);
  }
  ASSERT_EQ(transfers.size(), 2u);
  EXPECT_EQ(transfers[1].command, kTransferStartCommand) << "the whole file again";
  // Offset 0 shows that the bytes received before the cancel are not built upon.
  EXPECT_EQ(transfers[1].offset, 0u);
  // The cancelled batch keeps its rows: both batches are listed.
  auto ledger = ledger::RuntimeLedger::open(world.root()).value();
  auto pending = ledger.recorder_sync_pending_batches(std::string(testing::kSubject), "ws1", "tovra").value();
  ASSERT_EQ(pending.size(), 2u);
  auto old_files = ledger.recorder_sync_files(cancelled_batch).value();
  ASSERT_EQ(old_files.size(), 2u);
  EXPECT_EQ(old_files[0].status, "downloading");
}

// Paths are stored as text: a byte that is not UTF-8 in the folder's name becomes U+FFFD there.
TEST(RecorderSyncRun, ConvertedPathsAreStoredAsValidText) {
  testkit::TempDir dir("pensync-utf8");
  // The byte 0xFF cannot occur in UTF-8, yet Linux accepts it in a file name, so the folder is
  // real while its name is not valid text.
  const auto root = dir.path() / "minutes\xff";
  std::filesystem::create_directories(root);
  SyncWorld world(root);
  world.add_recording("0:/REC/a.opus", 1.0);
  auto context = world.context();
  auto snapshot = run(context, request_for({"0:/REC/a.opus"}));
  ASSERT_TRUE(snapshot) << snapshot.error().message;
  ASSERT_EQ(snapshot->files.size(), 1u);
  EXPECT_EQ(snapshot->files[0].status, "ready_to_upload");
  auto ledger = ledger::RuntimeLedger::open(world.root()).value();
  auto files = ledger.recorder_sync_files(snapshot->batch_id).value();
  ASSERT_EQ(files.size(), 1u);
  ASSERT_TRUE(files[0].opus_path && files[0].wav_path);
  for (const std::string& stored : {*files[0].opus_path, *files[0].wav_path}) {
    EXPECT_TRUE(base::text::is_valid_utf8(stored)) << stored;
    // EF BF BD is U+FFFD in UTF-8, so the one bad byte is stored as three. Such a stored path no
    // longer names the real folder and cannot be used to open the file.
    EXPECT_NE(stored.find("minutes\xEF\xBF\xBD"), std::string::npos) << stored;
  }
  EXPECT_TRUE(files[0].wav_path->ends_with("audio.wav"));
  EXPECT_TRUE(files[0].opus_path->ends_with("source.opus"));
}

// The pen lists a duration a little off the audio it holds (within the cross-check's tolerance):
// the file row ends with the duration the decoding measured.
TEST(RecorderSyncRun, TheFileRowKeepsTheDecodedDuration) {
  SyncWorld world;
  // The listing claims 4,000 ms for 3.0 seconds of sound, so the two possible sources of the
  // duration can be told apart below.
  world.pen->add_file("0:/REC/a.opus", testkit::encode_pen_opus(testkit::pen_test_signal(3.0)), 4'000);
  // The Bluetooth side answers from a string of its own, so after adding a file straight to the
  // pen that string has to be renewed, or the run would not find the file.
  world.link->listing = world.pen->listing_text();
  auto context = world.context();
  auto snapshot = run(context, request_for({"0:/REC/a.opus"}));
  ASSERT_TRUE(snapshot) << snapshot.error().message;
  ASSERT_EQ(snapshot->files.size(), 1u);
  EXPECT_EQ(snapshot->files[0].status, "ready_to_upload");
  EXPECT_EQ(snapshot->files[0].duration_ms, 3'000u);
  auto ledger = ledger::RuntimeLedger::open(world.root()).value();
  auto files = ledger.recorder_sync_files(snapshot->batch_id).value();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].duration_ms, 3'000);
}

TEST(RecorderSyncRun, RefusedHotspotFailsTheBatchWithoutTouchingWifi) {
  SyncWorld world;
  world.add_recording("0:/REC/a.opus", 1.0);
  // The pen still answers the open command, but with 0 instead of 1, so the run meets a refusal
  // and not a timeout.
  world.link->hotspot_opens = false;
  auto context = world.context();
  auto result = run(context, request_for({"0:/REC/a.opus"}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), sync_error(RecorderSyncErrorCode::RecorderHotspotFailed, "recording pen refused to open its hotspot"));
  EXPECT_EQ(world.current_ssid(), "Home Net");
  // The computer has not left its network at this point, so a restore phase would report work that
  // was not needed.
  for (const auto& p : world.phases) EXPECT_NE(p.phase, "restoring_network");
  auto ledger = ledger::RuntimeLedger::open(world.root()).value();
  auto pending = ledger.recorder_sync_pending_batches(std::string(testing::kSubject), "ws1", "tovra").value();
  // The caller gets only an error here, but the batch stays listed with its code, so the failure
  // can still be found later.
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].status, "failed");
  EXPECT_EQ(pending[0].error_code, "RECORDER_HOTSPOT_FAILED");
}

TEST(RecorderSyncRun, RecordingPenAndMissingFilesStopBeforeTheHotspot) {
  SyncWorld world;
  world.add_recording("0:/REC/a.opus", 1.0);
  auto context = world.context();
  // The pen's listing holds only a.opus, so the run stops at matching the selection.
  auto missing = run(context, request_for({"0:/REC/gone.opus"}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "recording pen file 0:/REC/gone.opus is no longer present");
  // The file asked for next does exist, which leaves the recording state as the only reason to
  // refuse.
  world.link->recording_state = 1;
  auto recording = run(context, request_for({"0:/REC/a.opus"}));
  ASSERT_FALSE(recording);
  EXPECT_EQ(recording.error().code, RecorderSyncErrorCode::RecorderRecording);
  // 0x21 is the command the simulated pen answers with its hotspot reply. The count spans both
  // runs, so zero means that neither check was left until after the hotspot.
  EXPECT_EQ(world.link->count(0x21), 0u);
}

TEST(RecorderSyncRun, FileThatFailsLeavesTheOthersReady) {
  SyncWorld world;
  world.add_recording("0:/REC/a.opus", 1.0);
  world.add_recording("0:/REC/b.opus", 1.0);
  world.pen->set_fault("0:/REC/a.opus", testkit::HotspotFault::failure());
  auto context = world.context();
  auto snapshot = run(context, request_for({"0:/REC/a.opus", "0:/REC/b.opus"}));
  ASSERT_TRUE(snapshot) << snapshot.error().message;
  // The batch is ready although a file failed, so a caller has to look at each file's status and
  // not at the batch alone.
  EXPECT_EQ(snapshot->status, "ready");
  EXPECT_EQ(snapshot->files[0].status, "failed");
  EXPECT_EQ(snapshot->files[0].error_code, "TCP_TRANSFER_FAILED");
  EXPECT_EQ(snapshot->files[1].status, "ready_to_upload");
}

// The lines the run logs, from a logger of the test's own.
class RunLog {
 public:
  // The output callback captures this, so the object must stay where it is while its logger is
  // installed; the mutex member already rules out copying and moving.
  RunLog() {
    base::log::LoggerOptions options;
    options.output = [this](std::string&& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(line));
    };
    logger_ = std::make_shared<base::log::Logger>(std::move(options));
    installed_ = base::log::install_logger(logger_);
  }
  // Takes out this very logger by its address, so that the next case can install its own and no
  // line reaches an object that is gone.
  ~RunLog() { base::log::uninstall_logger(logger_.get()); }
  bool installed() const { return installed_; }
  // Gives the first line that contains the text, or an empty string when there is none. It returns
  // a copy, because the list may grow again once the lock is released.
  std::string line_with(std::string_view part) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_) {
      if (line.find(part) != std::string::npos) return line;
    }
    return {};
  }

 private:
  // The mutex and the lines stay declared before the logger: members are destroyed in reverse
  // order, so the logger's pointer is released while both still exist.
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::shared_ptr<base::log::Logger> logger_;
  bool installed_ = false;
};

// The start and end lines of a batch always carry device_sn and error_code; one the batch does not
// have is written as none.
TEST(RecorderSyncRun, LogsTheSerialNumberAndErrorCodeAsNoneWhenThereAreNone) {
  struct Case {
    std::string_view name;
    std::optional<std::string> device_sn;
    bool file_fails;
    // The space in front pins the start of the key. A serial number is logged in quotes and none
    // without them, so a pen whose serial number is the text none would still read differently.
    std::string_view logged_sn;    // in "recorder sync batch starting"
    std::string_view logged_code;  // in "recorder sync batch finished"
  };
  for (const Case& c : std::initializer_list<Case>{
           {"neither", std::nullopt, false, " device_sn=none", " error_code=none"},
           {"a serial number", "SN4242", false, R"( device_sn="SN4242")", " error_code=none"},
           {"a failed batch", std::nullopt, true, " device_sn=none",
            R"( error_code="TCP_TRANSFER_FAILED")"},
       }) {
    // Each case gets a world of its own, so no batch, fault or logged line carries over from the
    // one before.
    SyncWorld world;
    world.add_recording("0:/REC/a.opus", 1.0);
    if (c.file_fails) world.pen->set_fault("0:/REC/a.opus", testkit::HotspotFault::failure());
    auto request = request_for({"0:/REC/a.opus"});
    request.device_sn = c.device_sn;
    // Installed before the run, since the starting line is one of the two looked for, and
    // destroyed before the world, being declared after it.
    RunLog log;
    ASSERT_TRUE(log.installed());
    auto context = world.context();
    auto snapshot = run(context, request);
    // A snapshot is expected even where the batch's only file fails; in that case the failure
    // shows as the error code in the finishing line.
    ASSERT_TRUE(snapshot) << c.name << ": " << snapshot.error().message;
    const std::string starting = log.line_with("recorder sync batch starting");
    const std::string finished = log.line_with("recorder sync batch finished");
    ASSERT_FALSE(starting.empty()) << c.name;
    ASSERT_FALSE(finished.empty()) << c.name;
    EXPECT_NE(starting.find(c.logged_sn), std::string::npos) << c.name << ": " << starting;
    EXPECT_NE(finished.find(c.logged_code), std::string::npos) << c.name << ": " << finished;
  }
}

// Wi-Fi whose joins are accepted while the computer stays where it was.
class StayingWifi final : public WifiController {
 public:
  // Takes the clock and the sleep of the wrapped controller, so that waiting follows the world's
  // time. They are copied once, so a later change to the original's hooks is not seen here.
  explicit StayingWifi(WifiController& real) : real_(real) {
    now = real.now;
    sleep = real.sleep;
  }
  SyncResult<std::string> wifi_device() override { return real_.wifi_device(); }
  // Still reports the true network, which is how the run can tell that an accepted join has moved
  // nothing.
  CurrentNetwork current_network(const std::string& device) override { return real_.current_network(device); }

 protected:
  // Reports success without passing the call on, so the wrapped controller stays on its network.
  SyncResult<void> join(const std::string&, const std::string&, const std::optional<std::string>&) override {
    return {};
  }

 private:
  // Borrowed, not owned: the wrapped controller has to outlive this one.
  WifiController& real_;
};

// The pen's address answering on the home network is not the pen: nothing is copied.
TEST(RecorderSyncRun, ThePenIsReachedOnlyOnItsHotspot) {
  SyncWorld world;
  world.add_recording("0:/REC/a.opus", 1.0);
  StayingWifi staying(*world.wifi);
  auto context = world.context();
  context.wifi = &staying;
  int probes = 0;
  // Answers yes at every call, so a run that relied on this probe alone would go on to copy. The
  // counter shows whether it was asked at all.
  context.pen_reachable = [&] { return ++probes > 0; };
  auto result = run(context, request_for({"0:/REC/a.opus"}));
  ASSERT_FALSE(result);
  // The message names the network still in use, Home Net, beside the one that was asked for, so
  // the user can see that the join did not take hold.
  EXPECT_EQ(result.error(),
            sync_error(RecorderSyncErrorCode::WifiAssociateFailed,
                       "joined AP_SN4242 but " + world.pen->endpoint() +
                           " is unreachable; confirm the hotspot is enabled (current Wi-Fi: Home Net)"));
  // Zero probes means that the network name is checked first and the address is not even tried on
  // the wrong network.
  EXPECT_EQ(probes, 0);
  EXPECT_EQ(world.current_ssid(), "Home Net");
}

TEST(RecorderSyncRun, UnrestorableNetworkKeepsTheRestoreOwed) {
  SyncWorld world;
  world.add_recording("0:/REC/a.opus", 1.0);
  auto context = world.context();
  context.online = [] { return false; };  // the minutes service never answers again
  auto snapshot = run(context, request_for({"0:/REC/a.opus"}));
  ASSERT_TRUE(snapshot) << snapshot.error().message;
  // The run returns a snapshot rather than an error, but its status stays at restoring_network
  // instead of going on to ready.
  EXPECT_EQ(snapshot->status, "restoring_network");
  EXPECT_TRUE(snapshot->network_restore_pending);
  // The owed restore is the batch's flag alone: nothing else is written beside the ledger.
  EXPECT_FALSE(std::filesystem::exists(world.root() / "recorder-sync-network.json"));
  auto ledger = ledger::RuntimeLedger::open(world.root()).value();
  // This query finds the batch by its flag, so the owed restore can be picked up from the ledger
  // after the run has ended.
  EXPECT_EQ(ledger.recorder_sync_batches_with_restore_pending().value().size(), 1u);
}

}  // namespace
}  // namespace minutes::recorder_sync
