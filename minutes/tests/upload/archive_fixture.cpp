/*
 * Builds on the service fixture to give archive tests a signed-in Alice, a temporary data folder
 * and an open ledger that already knows one meeting. Tests record parts into that meeting, run the
 * upload and compare the ledger's part states and the reported phases. The capture session, the
 * recording path and the signed-in identity have to name the same subject and workspace.
 */
#include "archive_fixture.hpp"

#include <stdlib.h>

namespace minutes::upload::testing {

ledger::CaptureSessionRecord capture_session(std::string meeting) {
  ledger::CaptureSessionRecord s;
  s.meeting_id = std::move(meeting);
  s.stream_id = kStream;
  s.workspace_id = "ws-1";
  s.workspace_platform = "wexel";
  s.organization_id = "org-1";
  s.subject_key = ledger::subject_key(alice_subject());
  s.started_at = "2026-01-01T00:00:00+00:00";
  s.status = "recording";
  s.client_instance_id = "client-a";
  s.session_epoch = 3;
  return s;
}

void ArchiveTest::SetUp() {
  // Comes first, because establish() below needs the running service and the wired context.
  MinutesServiceTest::SetUp();
  // The ledger schedules retries against the real time of day.
  clock_.set_wall_now(std::chrono::system_clock::now());
  std::string pattern = (fs::temp_directory_path() / "tovra-archive-XXXXXX").string();
  // Rewrites the X characters in place, so pattern holds the real folder name afterwards.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  data_ = pattern;
  auto session = establish();
  ASSERT_TRUE(session) << session.error().message;
  ASSERT_TRUE(context_.sessions.store(*session));
  auto opened = ledger::RuntimeLedger::open(data_ / "minutes");
  ASSERT_TRUE(opened);
  ledger_.emplace(std::move(*opened));
  ASSERT_TRUE(ledger_->upsert_capture_session(capture_session(kMeeting)));
}

void ArchiveTest::TearDown() {
  fs::remove_all(data_);
}

fs::path ArchiveTest::recording(const std::string& meeting) const {
  return archive::recording_file_path(data_, alice_subject(), "ws-1", meeting);
}

void ArchiveTest::record_parts(std::size_t count, std::size_t bytes) {
  for (std::size_t i = 0; i < count; ++i) {
    std::string part(bytes, '\0');
    // Byte b of part i is (7b + 13i) mod 256: part 0 starts 0, 7, 14 and part 1 starts 13, 20, 27.
    // Neighbouring parts therefore differ, and contents repeat only after 256 parts.
    for (std::size_t b = 0; b < bytes; ++b) part[b] = static_cast<char>((b * 7 + i * 13) & 0xFF);
    auto n = record_archive_part(*ledger_, recording(), kMeeting, kStream, part, 100);
    ASSERT_TRUE(n) << n.error().display();
  }
}

ArchiveUploadContext ArchiveTest::archive_context() {
  ArchiveUploadContext c;
  c.sessions = context_;
  c.data_dir = [this]() -> std::expected<fs::path, std::string> { return data_; };
  c.set_archive_phase = [this](std::string_view phase, std::optional<std::string> error) {
    // Appended in call order, so tests can check the sequence of phases.
    phases_.emplace_back(std::string(phase), std::move(error));
  };
  return c;
}

SessionResult<minutes::records::ArchiveUploadResult> ArchiveTest::upload(
    const std::string& meeting) {
  return run(upload_pending_archives_for_meeting(archive_context(), meeting));
}

std::vector<ledger::MeetingPart> ArchiveTest::parts() {
  return ledger_->meeting_parts(kMeeting).value();
}

std::vector<std::string> ArchiveTest::statuses() {
  std::vector<std::string> out;
  // A part still in the outbox reads like "pending+queued", a settled one just "uploaded".
  for (const auto& p : parts()) out.push_back(p.part.status + (p.queued ? "+queued" : ""));
  return out;
}

}  // namespace minutes::upload::testing
