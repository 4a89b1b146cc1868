// The archive recovery through the commands in the real application: the due archives of the
// signed-in workspace are uploaded, and a recording cut short is rebuilt from its part files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "minutes/archive/recording_archive.hpp"
#include "minutes/ledger/archive_files.hpp"
#include "minutes/upload/archive_upload.hpp"
#include "minutes_commands_fixture.hpp"
#include "minutes_upload_fixture.hpp"

namespace app::testing {
namespace {

namespace fs = std::filesystem;
using base::json::Value;

// Four meetings are seeded straight into the ledger, each with one part, and differ only in
// identifier, workspace and subject. Two match the signed-in user in "ws-1"; the others miss by
// one property each, so a recovery that filtered on workspace alone, or on subject alone, would
// upload one meeting too many.
TEST_F(MinutesUploadCommandsTest, TheRecoveryUploadsTheDueArchivesOfThisWorkspaceOnly) {
  with_app([&](shell::FakeApp& app) {
    sign_in_to_minutes(app);
    EXPECT_EQ(call(app, "minutes_recover_pending_archives").json(), "[]");
    // The subject is "sub-" and the user id of the first exchange the service saw, so it can be
    // read only after the sign-in.
    const std::string subject = "sub-" + service_->exchanges()[0].user_id;
    const fs::path data = data_dir(app);
    {
      // The inner block ends the test's own handle on the ledger before the recovery command runs
      // on the same data.
      auto ledger = minutes::ledger::RuntimeLedger::open(data / "minutes");
      ASSERT_TRUE(ledger);
      struct Meeting {
        std::string id, workspace, subject;
      };
      // "m-b" is seeded before "m-a" on purpose: the answer is expected as "m-a", "m-b", which
      // insertion order would not give.
      for (const Meeting& m : {Meeting{"m-b", "ws-1", subject}, Meeting{"m-a", "ws-1", subject},
                               Meeting{"m-other-ws", "ws-2", subject}, Meeting{"m-other-user", "ws-1", "sub-x"}}) {
        minutes::ledger::CaptureSessionRecord s;
        s.meeting_id = m.id;
        s.stream_id = "stream-1";
        s.workspace_id = m.workspace;
        s.workspace_platform = "wexel";
        s.organization_id = "org-1";
        // The ledger holds a key derived from the subject, while the recording path below is built
        // from the plain subject. Both must start from the same value, or the session and its file
        // would belong to different users.
        s.subject_key = minutes::ledger::subject_key(m.subject);
        s.started_at = "2026-01-01T00:00:00+00:00";
        s.status = "recording";
        ASSERT_TRUE(ledger->upsert_capture_session(s));
        const fs::path recording = minutes::archive::recording_file_path(data, m.subject, m.workspace, m.id);
        // The session row alone gives the recovery nothing to send. Registering a part against the
        // recording file is what makes the meeting due, and the part comes back as number 1 in the
        // answer.
        ASSERT_TRUE(minutes::upload::record_archive_part(*ledger, recording, m.id, "stream-1",
                                                         std::string(3200, 'p'), 100));
      }
    }
    auto recovered = call(app, "minutes_recover_pending_archives");
    ASSERT_TRUE(recovered.ok()) << recovered.json();
    const Value results = answer_value(recovered);
    ASSERT_EQ(results.as_array()->size(), 2u) << recovered.json();
    EXPECT_EQ(*(*results.as_array())[0].find("meetingId")->as_string(), "m-a");
    EXPECT_EQ(*(*results.as_array())[1].find("meetingId")->as_string(), "m-b");
    EXPECT_EQ((*results.as_array())[0].find("uploadedPartNumbers")->to_string(), "[1]");
    EXPECT_TRUE(service_->archive("m-a"));
    EXPECT_FALSE(service_->archive("m-other-ws"));
    EXPECT_FALSE(service_->archive("m-other-user"));
    // Nothing is due any more.
    EXPECT_EQ(call(app, "minutes_recover_pending_archives").json(), "[]");
    // Naming a meeting whose parts have all been sent is no error: the command still answers with
    // that meeting's result.
    auto one = call(app, "minutes_upload_pending_archives", R"({"meetingId":"m-a"})");
    ASSERT_TRUE(one.ok()) << one.json();
    EXPECT_EQ(*answer_value(one).find("meetingId")->as_string(), "m-a");
  });
}

TEST_F(MinutesUploadCommandsTest, ARecordingCutShortIsRebuiltFromItsPartFilesAndUploaded) {
  with_app([&](shell::FakeApp& app) {
    sign_in_to_minutes(app);
    const std::string subject = "sub-" + service_->exchanges()[0].user_id;
    const fs::path data = data_dir(app);
    // What a recording killed in its middle leaves: the "recording" manifest and two seconds of
    // microphone audio, no "recording.wav" and no part in the ledger.
    const fs::path folder =
        minutes::archive::recording_file_path(data, subject, "ws-1", "m-killed").parent_path();
    fs::create_directories(folder);
    ASSERT_TRUE(minutes::coordinator::write_recording_manifest(
        folder, minutes::coordinator::ArchiveManifest{"recording", "m-killed", "stream-1", "ws-1",
                                                      "wexel", "org-1", "2026-01-01T00:00:00+00:00",
                                                      "2026-01-01T00:00:02+00:00", false,
                                                      std::nullopt, std::nullopt, std::nullopt}));
    {
      // The stream lives in its own block so that it is flushed and closed before the command
      // reads the file.
      std::ofstream part(folder / minutes::coordinator::kMicrophonePart, std::ios::binary);
      // 32000 samples of two bytes give 64000 bytes, the two seconds the manifest's times span.
      // Each run of 40 samples climbs in steps of 300 from -6000 to 39 * 300 - 6000 = 5700, well
      // inside 16 bits, so the cast loses nothing.
      for (int i = 0; i < 32000; ++i) {
        const std::int16_t sample = static_cast<std::int16_t>((i % 40) * 300 - 6000);
        part.write(reinterpret_cast<const char*>(&sample), sizeof sample);
      }
    }
    // One call does both halves of the work: it rebuilds the recording from the microphone part,
    // then uploads it as part 1, although the ledger knew of no part beforehand.
    auto uploaded = call(app, "minutes_upload_pending_archives", R"({"meetingId":"m-killed"})");
    ASSERT_TRUE(uploaded.ok()) << uploaded.json();
    EXPECT_EQ(answer_value(uploaded).find("uploadedPartNumbers")->to_string(), "[1]") << uploaded.json();
    const auto held = service_->archive("m-killed");
    ASSERT_TRUE(held);
    ASSERT_EQ(held->parts.size(), 1u);
    // 44 header bytes and every captured sample.
    EXPECT_EQ(held->parts.begin()->second.bytes.size(), 44u + 64000u);
    // The manifest is read from disk again, since the rebuild has to move its status from
    // "recording" to "completed". A folder left at "recording" counts as cut short and would be
    // rebuilt by a later pass.
    auto manifest = base::json::parse(read_text(folder / minutes::coordinator::kRecordingManifest));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(*manifest->find("status")->as_string(), "completed");
    // Whole now: the next pass has nothing to rebuild or send.
    auto again = call(app, "minutes_upload_pending_archives", R"({"meetingId":"m-killed"})");
    ASSERT_TRUE(again.ok()) << again.json();
    EXPECT_EQ(answer_value(again).find("uploadedPartNumbers")->to_string(), "[]") << again.json();
  });
}

// A stop declares the audio of the whole recording: one cut short is finished first.
TEST_F(MinutesUploadCommandsTest, AStopFinishesARecordingCutShortBeforeItDeclaresTheAudio) {
  with_app([&](shell::FakeApp& app) {
    sign_in_to_minutes(app);
    const std::string user = service_->exchanges()[0].user_id;
    const std::string subject = "sub-" + user;
    // The meeting must exist on the service under this user, because the stop below is sent there
    // and has to succeed, unlike an archive upload that needs only the local folder.
    service_->put_meeting(user, "m-cut", "Cut short", "recording",
                          testkit::MinutesService::time_text(std::chrono::seconds(0)));
    const fs::path folder = minutes::archive::recording_file_path(data_dir(app), subject, "ws-1", "m-cut").parent_path();
    fs::create_directories(folder);
    ASSERT_TRUE(minutes::coordinator::write_recording_manifest(
        folder, minutes::coordinator::ArchiveManifest{"recording", "m-cut", "stream-1", "ws-1", "wexel", "org-1",
                                                      "2026-01-01T00:00:00+00:00", "2026-01-01T00:00:01+00:00",
                                                      false, std::nullopt, std::nullopt, std::nullopt}));
    {
      std::ofstream part(folder / minutes::coordinator::kMicrophonePart, std::ios::binary);
      // Both bytes of a sample are 0x10, so each reads as 0x1010, 4112, in either byte order.
      // 32000 bytes are 16000 samples, one second at the rate of the test above.
      const std::string samples(32000, '\x10');
      part.write(samples.data(), static_cast<std::streamsize>(samples.size()));
    }
    auto stopped = call(app, "minutes_stop_meeting", R"({"meetingId":"m-cut","revision":1})");
    ASSERT_TRUE(stopped.ok()) << stopped.json();
    const auto held = service_->archive("m-cut");
    ASSERT_TRUE(held);
    ASSERT_TRUE(held->declaration) << "the stop declared no audio";
    // The declaration covers the finished file, not the raw samples: one part, and 44 + 32000 =
    // 32044 bytes with the WAV header. A stop sent before the rebuild would have had no such part
    // to declare.
    EXPECT_EQ(held->declaration->final_part_number, 1u);
    EXPECT_EQ(held->declaration->total_bytes, 44u + 32000u);
  });
}

// A stop that finishes an archive again asks the service first: a part it already holds stays
// uploaded instead of being offered a second time.
TEST_F(MinutesUploadCommandsTest, AStopRecoveringAnArchiveKeepsThePartsTheServiceHolds) {
  with_app([&](shell::FakeApp& app) {
    sign_in_to_minutes(app);
    const std::string user = service_->exchanges()[0].user_id;
    const std::string subject = "sub-" + user;
    service_->put_meeting(user, "m-held", "Held", "recording",
                          testkit::MinutesService::time_text(std::chrono::seconds(0)));
    const fs::path data = data_dir(app);
    const fs::path folder = minutes::archive::recording_file_path(data, subject, "ws-1", "m-held").parent_path();
    fs::create_directories(folder);
    // Called twice with the same folder: the second call overwrites the manifest that the first
    // upload completed, which puts the recording back into its unfinished state while the service
    // keeps the part.
    auto manifest = [&](std::string status) {
      return minutes::coordinator::write_recording_manifest(
          folder, minutes::coordinator::ArchiveManifest{std::move(status), "m-held", "stream-1", "ws-1", "wexel",
                                                        "org-1", "2026-01-01T00:00:00+00:00",
                                                        "2026-01-01T00:00:01+00:00", false, std::nullopt,
                                                        std::nullopt, std::nullopt});
    };
    ASSERT_TRUE(manifest("recording"));
    {
      std::ofstream part(folder / minutes::coordinator::kMicrophonePart, std::ios::binary);
      const std::string samples(32000, '\x10');
      part.write(samples.data(), static_cast<std::streamsize>(samples.size()));
    }
    auto uploaded = call(app, "minutes_upload_pending_archives", R"({"meetingId":"m-held"})");
    ASSERT_TRUE(uploaded.ok()) << uploaded.json();
    // The ledger is opened anew on each call and released on return, so the status is what the
    // last command stored. Exactly one part is expected: with none, or with a duplicate left by
    // the rebuild, the result is "(none)" and the comparison fails.
    auto part_status = [&] {
      auto ledger = minutes::ledger::RuntimeLedger::open(data / "minutes");
      EXPECT_TRUE(ledger);
      auto parts = ledger->meeting_parts("m-held");
      EXPECT_TRUE(parts);
      return parts && parts->size() == 1 ? parts->at(0).part.status : std::string("(none)");
    };
    // The starting point has to be proven: if the part were not uploaded here, the same check
    // after the stop would say nothing about keeping it.
    ASSERT_EQ(part_status(), "uploaded");
    // Left unfinished again: the stop rebuilds the archive and registers its part anew.
    ASSERT_TRUE(manifest("recording"));
    // The service's answer to the stop itself does not matter here (the meeting has moved past
    // revision 1): the recovery ran before the stop was sent.
    (void)call(app, "minutes_stop_meeting", R"({"meetingId":"m-held","revision":1})");
    auto rewritten = base::json::parse(read_text(folder / minutes::coordinator::kRecordingManifest));
    ASSERT_TRUE(rewritten);
    // "completed" shows that the stop really rebuilt the archive after the manifest was set back.
    // Without this check, the "uploaded" below could simply be the untouched row of the first
    // upload.
    ASSERT_EQ(*rewritten->find("status")->as_string(), "completed");
    EXPECT_EQ(part_status(), "uploaded");
    // The ledger's word is checked against behaviour too: a further upload finds no part left to
    // send.
    auto again = call(app, "minutes_upload_pending_archives", R"({"meetingId":"m-held"})");
    ASSERT_TRUE(again.ok()) << again.json();
    EXPECT_EQ(answer_value(again).find("uploadedPartNumbers")->to_string(), "[]") << again.json();
  });
}

}  // namespace
}  // namespace app::testing
