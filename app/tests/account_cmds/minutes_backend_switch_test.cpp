// A switch of the Minutes backend in the running application: the uploads that were pending keep
// the backend they started on, the old backend's sessions go, and the switch is refused while a
// Minutes operation holds its lock, while a pending upload's backend cannot be told, or while
// the upload ledger cannot be read.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/minutes/minutes_session_commands.hpp"
#include "minutes/ledger/runtime_ledger.hpp"
#include "minutes/upload/offline_upload_session.hpp"
#include "minutes_upload_fixture.hpp"
#include "testkit/sound_server.hpp"

namespace app::testing {
namespace {

namespace fs = std::filesystem;
using base::json::Value;

// Runs the settings command that changes the Minutes server against the real application and
// checks what it does to work still under way. The helpers write pending uploads straight into the
// ledger or create them through commands, attempt a switch, then read back the upload bindings,
// the stored setting and the emitted events. A switch that succeeds must write a binding for the
// pending uploads that have none, drop the old session and emit one event. A refused one must
// leave the setting as it was and emit nothing. The ledger helpers open the ledger afresh and let
// it go before the next command runs.
class MinutesBackendSwitchTest : public MinutesUploadCommandsTest {
 protected:
  static fs::path minutes_root(shell::FakeApp& app) { return data_dir(app) / "minutes"; }

  static minutes::ledger::RuntimeLedger ledger(shell::FakeApp& app) {
    auto opened = minutes::ledger::RuntimeLedger::open(minutes_root(app));
    EXPECT_TRUE(opened);
    return std::move(*opened);
  }
  static void exec(shell::FakeApp& app, const std::string& sql) {
    auto l = ledger(app);
    // A failed ASSERT leaves only this helper; the calling test goes on with the failure recorded.
    ASSERT_TRUE(l.connection().exec(sql)) << sql;
  }
  // A recorded meeting of `platform` whose audio has not gone up yet.
  static void pending_capture(shell::FakeApp& app, const std::string& meeting,
                              const std::string& platform) {
    minutes::ledger::CaptureSessionRecord s;
    s.meeting_id = meeting;
    s.stream_id = "mic";
    s.workspace_id = "ws-1";
    s.workspace_platform = platform;
    s.organization_id = "org-1";
    s.subject_key = "0123456789abcdef0123456789abcdef";
    s.started_at = "2025-03-04T05:06:07+00:00";
    // Completed, and without a binding row: in this state the switch must still find the meeting
    // and bind it to a backend.
    s.status = "completed";
    auto l = ledger(app);
    ASSERT_TRUE(l.upsert_capture_session(s));
  }
  static void pending_recorder_batch(shell::FakeApp& app, const std::string& id,
                                     const std::string& platform) {
    // Written as SQL with filler values, since the tests depend only on the id, the platform and a
    // status that leaves the batch pending.
    exec(app,
         "INSERT INTO recorder_sync_batches (id, subject_key, workspace_id, workspace_platform, "
         "device_id, status, created_at, updated_at) VALUES ('" +
             id + "', 'k', 'ws-1', '" + platform + "', 'pen', 'selected', 't', 't')");
  }
  // The outer result says whether the ledger could be read, the inner one whether a binding
  // exists. An empty return without a recorded failure therefore means that the task is not bound.
  static std::optional<std::string> binding(shell::FakeApp& app, const std::string& kind,
                                            const std::string& task) {
    auto l = ledger(app);
    auto bound = l.upload_backend(kind, task);
    EXPECT_TRUE(bound);
    return bound ? *bound : std::nullopt;
  }
  // The task id the offline upload's binding is kept under.
  static std::string offline_task(shell::FakeApp& app) {
    // Reading can fail, and a successful read can still find no session, so both levels are
    // checked. The second half of the identity is the task id.
    auto identity = minutes::upload::session_backend_identity(minutes_root(app));
    EXPECT_TRUE(identity && *identity);
    return identity && *identity ? (*identity)->second : std::string();
  }
  // Leaves an offline upload session behind, which is the third kind of pending upload beside
  // captures and recorder batches.
  void pick_audio(shell::FakeApp& app) {
    auto added = add_picked(app, {audio("talk.mp3")});
    ASSERT_TRUE(added.ok()) << added.json();
  }
  // Hands back the raw call without checking it, because many tests expect the refusal.
  static shell::FakeCall switch_to(shell::FakeApp& app, const std::string& server) {
    return call(app, "settings_set_custom_minutes_server",
                Value::object({{"enabled", Value(true)}, {"server", Value(server)}}).to_string());
  }
  static void developer_mode(shell::FakeApp& app) {
    auto on = call(app, "settings_set_dev_mode", R"({"enabled":true})");
    ASSERT_TRUE(on.ok()) << on.json();
  }
  // The raw JSON is enough, as the tests compare it before and after a switch or with one exact
  // text.
  static std::string stored_server(shell::FakeApp& app) {
    return call(app, "settings_get_custom_minutes_server").json();
  }
  static std::size_t switch_events(shell::FakeApp& app) {
    std::size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise. The count covers everything the
    // application has emitted so far, so a second switch brings it to 2.
    for (const auto& e : app.emitted()) n += e.event == "settings:custom-minutes-server-changed";
    return n;
  }
};

class MinutesBackendSwitchWhileRecordingTest : public MinutesBackendSwitchTest {
 protected:
  void TearDown() override {
    ::unsetenv("PULSE_SERVER");
    MinutesBackendSwitchTest::TearDown();
  }
  // The sound server the recording captures from; false without pulseaudio.
  bool with_sound_server() {
    if (!testkit::SoundServer::available()) return false;
    sound_ = std::make_unique<testkit::SoundServer>(EntryTest::data_dir().parent_path() / "sound");
    EXPECT_TRUE(sound_->running()) << sound_->error();
    ::setenv("PULSE_SERVER", sound_->address().c_str(), 1);
    return sound_->running();
  }
  static std::string phase_of(const shell::FakeCall& c) {
    const Value answer = answer_value(c);
    const Value* p = answer.find("phase");
    // Falls back to the whole answer, so that a failed comparison shows what the command returned
    // instead of a phase.
    return p && p->as_string() ? std::string(*p->as_string()) : c.json();
  }
  // Held by the fixture, so the server outlives the application that records from it.
  std::unique_ptr<testkit::SoundServer> sound_;
};

TEST_F(MinutesBackendSwitchWhileRecordingTest, ARecordingHoldsTheBackendUntilItIsDoneAndThenKeepsIt) {
  if (!with_sound_server()) GTEST_SKIP() << "pulseaudio is not installed";
  with_app([&](shell::FakeApp& app) {
    developer_mode(app);
    sign_in_to_minutes(app);
    auto started = call(app, "minutes_start_recording",
                        R"({"meetingId":"meet-1","streamId":"stream-1","allowMicrophoneOnly":false,)"
                        R"("clientInstanceId":"client-1","sessionEpoch":2})");
    ASSERT_TRUE(started.ok()) << started.json();
    // The error code and message expected while a recording is in progress.
    const std::pair<std::string, std::string> busy{"InvalidArgument", "MINUTES_BACKEND_SWITCH_BUSY"};
    EXPECT_EQ(failure(switch_to(app, "https://minutes.example.org")), busy);
    // Pausing does not end the recording, so the switch must be refused for the same reason as
    // before.
    EXPECT_EQ(phase_of(call(app, "minutes_pause_recording")), "paused");
    EXPECT_EQ(failure(switch_to(app, "https://minutes.example.org")), busy);
    EXPECT_EQ(switch_events(app), 0u);

    auto stopped = call(app, "minutes_stop_recording");
    ASSERT_TRUE(stopped.ok()) << stopped.json();
    // Stopping is what releases the backend: the switch that was refused twice now succeeds with
    // the same address.
    auto switched = switch_to(app, "https://minutes.example.org");
    ASSERT_TRUE(switched.ok()) << switched.json();
    // The recorded meeting goes up to the backend it was recorded for.
    EXPECT_EQ(binding(app, "archive", "meet-1"), service_->base_url());
  });
}

TEST_F(MinutesBackendSwitchTest, PendingUploadsKeepTheirBackendAndTheOldSessionsGo) {
  with_app([&](shell::FakeApp& app) {
    // Alice's session is for "wexel" only. The "tovra" meeting below has no session to take its
    // backend from and must fall back on the configuration.
    sign_in_to_minutes(app);
    pick_audio(app);
    pending_capture(app, "m-tovra", "tovra");
    pending_recorder_batch(app, "b-wexel", "wexel");
    pending_capture(app, "m-bound", "wexel");
    // This binding names a server that is neither the old nor the new one, so overwriting it in
    // either direction would show.
    exec(app, "INSERT INTO upload_backend_bindings(kind, task_id, base_url) VALUES "
              "('archive', 'm-bound', 'https://earlier.example.org/')");
    developer_mode(app);
    // Makes sure that there is a session to lose; otherwise the check after the switch would prove
    // nothing.
    ASSERT_TRUE(commands::minutes_session_state(app).session_for("wexel"));

    auto switched = switch_to(app, "https://minutes.example.org");
    ASSERT_TRUE(switched.ok()) << switched.json();
    // The address was given without a final slash and is stored with one.
    EXPECT_EQ(stored_server(app), R"({"enabled":true,"server":"https://minutes.example.org/"})");
    EXPECT_EQ(switch_events(app), 1u);

    // The wexel uploads go where alice's session came from, the tovra one where the account's
    // configuration sends tovra; a binding that stood already stays.
    const std::string old_backend = service_->base_url();
    EXPECT_EQ(binding(app, "offline", offline_task(app)), old_backend);
    EXPECT_EQ(binding(app, "recorder", "b-wexel"), old_backend);
    EXPECT_EQ(binding(app, "archive", "m-tovra"), old_backend);
    EXPECT_EQ(binding(app, "archive", "m-bound"), "https://earlier.example.org/");
    EXPECT_FALSE(commands::minutes_session_state(app).session_for("wexel"));

    // A meeting recorded after the switch is bound to the backend in force at the next one.
    pending_capture(app, "m-later", "tovra");
    auto again = switch_to(app, "https://other.example.org/");
    ASSERT_TRUE(again.ok()) << again.json();
    // The first switch could not bind this meeting, which did not exist yet. The second one must
    // record the server being left, not the one being entered.
    EXPECT_EQ(binding(app, "archive", "m-later"), "https://minutes.example.org/");
    // Bound by the first switch, so the second must not move it to the server that was in force in
    // between.
    EXPECT_EQ(binding(app, "archive", "m-tovra"), old_backend);
    EXPECT_EQ(switch_events(app), 2u);
  });
}

TEST_F(MinutesBackendSwitchTest, TheSwitchIsRefusedWhileAMinutesOperationHoldsItsLock) {
  with_app([&](shell::FakeApp& app) {
    developer_mode(app);
    const std::string before = stored_server(app);
    const std::pair<std::string, std::string> busy{"InvalidArgument", "MINUTES_BACKEND_SWITCH_BUSY"};
    {
      // The lock is held until the end of this block, so the next block tests the other lock
      // alone.
      auto held = commands::minutes_session_state(app).operation_lock().try_lock();
      ASSERT_TRUE(held);
      EXPECT_EQ(failure(switch_to(app, "https://minutes.example.org")), busy);
      // Turning developer mode off is refused in the same way, so it must respect the locks just
      // as a change of address does.
      EXPECT_EQ(failure(call(app, "settings_set_dev_mode", R"({"enabled":false})")), busy);
    }
    {
      // Here the session lock is free and the upload lock is taken, so the switch gets past the
      // first and fails on the second.
      auto held = minutes::upload::upload_operation_lock().try_lock();
      ASSERT_TRUE(held);
      EXPECT_EQ(failure(switch_to(app, "https://minutes.example.org")), busy);
      // The refusal gave the first lock back.
      EXPECT_TRUE(commands::minutes_session_state(app).operation_lock().try_lock());
    }
    EXPECT_EQ(stored_server(app), before);
    EXPECT_EQ(switch_events(app), 0u);
    // Once both are free the same switch goes through and leaves them free.
    ASSERT_TRUE(switch_to(app, "https://minutes.example.org").ok());
    // The lock taken by the check is a temporary and is released at the end of the statement, so
    // the check itself leaves nothing held.
    EXPECT_TRUE(commands::minutes_session_state(app).operation_lock().try_lock());
    EXPECT_TRUE(minutes::upload::upload_operation_lock().try_lock());
  });
}

TEST_F(MinutesBackendSwitchTest, AnUploadWhoseBackendCannotBeToldOrReadStopsTheSwitch) {
  struct Case {
    std::string name;
    std::function<void(shell::FakeApp&)> arrange;
    // Error code and message together, because three of the cases share the code "Storage" and
    // differ only in the message.
    std::pair<std::string, std::string> refusal;
  };
  const std::vector<Case> cases = {
      // No session, no override and a configuration that names no backend for the platform.
      {"unknown platform",
       [](shell::FakeApp& app) {
         pending_recorder_batch(app, "b-other", "other");
       },
       {"InvalidArgument", "MINUTES_BACKEND_BINDING_UNAVAILABLE"}},
      {"bindings unreadable",
       [](shell::FakeApp& app) {
         // Without this table the pending recorder batches cannot be listed, and an incomplete
         // list must not pass for an empty one.
         exec(app, "DROP TABLE recorder_sync_batches");
       },
       {"Storage", "cannot inspect Minutes backend bindings"}},
      {"audio draft binding unreadable",
       [this](shell::FakeApp& app) {
         // Alice stays signed in for the case that follows, as all cases share one application.
         sign_in_to_minutes(app);
         pick_audio(app);
         // The table remains but the column with the address is gone, so looking up the draft's
         // binding fails instead of finding none.
         exec(app, "ALTER TABLE upload_backend_bindings RENAME COLUMN base_url TO url");
       },
       {"Storage", "cannot read audio draft backend"}},
      {"ledger unopenable",
       [](shell::FakeApp& app) {
         fs::remove_all(minutes_root(app));
         // A plain file where the folder should be keeps the ledger from being opened at all.
         std::ofstream(minutes_root(app)) << "not a folder";
       },
       {"Storage", "cannot read Minutes upload ledger"}},
  };
  with_app([&](shell::FakeApp& app) {
    developer_mode(app);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // Opening the ledger builds a new archive with its tables, which the case then damages. The
      // returned object is dropped at once, so no connection stays open.
      ledger(app);
      c.arrange(app);
      const std::string before = stored_server(app);
      EXPECT_EQ(failure(switch_to(app, "https://minutes.example.org")), c.refusal);
      EXPECT_EQ(stored_server(app), before);
      // The count runs over all cases so far, so it stays 0 only if none of them let a switch
      // through.
      EXPECT_EQ(switch_events(app), 0u);
      // The next case starts from an empty archive folder.
      fs::remove_all(minutes_root(app));
    }
  });
}

}  // namespace
}  // namespace app::testing
