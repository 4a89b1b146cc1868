// The ledger and the archive upload under SIGKILL: a child process (this test binary again, with
// the child's test selected) reconciles a meeting's recording with the ledger, records its
// missing parts and uploads them against the stand-in, and is killed at random moments. After
// every kill, every part on disk is either in the outbox or settled (and then held by the
// service), no byte is named by two parts, no part reached the service with other bytes, and
// nothing the ledger names is missing from the disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "archive_fixture.hpp"
#include "child_process.hpp"

namespace minutes::upload {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::kStream;

constexpr const char* kChildVariable = "TOVRA_ARCHIVE_KILL_CHILD";
constexpr std::int64_t kPartsPerMeeting = 6;

base::Task<std::optional<std::string>> alice_now() {
  co_return std::optional<std::string>(minutes::testing::kAlice);
}
base::Task<matrix_core::CoreResult<std::string>> url_now(std::string url) { co_return url; }
base::Task<matrix_core::CoreResult<matrix_core::AuthedResponse>> no_homeserver() {
  co_return std::unexpected(matrix_core::CoreError::not_logged_in());
}

// The bytes of part `n` of a meeting: 1 to 6 KiB that differ from part to part.
std::string part_bytes(const std::string& meeting, std::int64_t n) {
  std::mt19937 random(static_cast<unsigned>(std::hash<std::string>{}(meeting) + static_cast<std::size_t>(n)));
  std::string bytes(1024 + random() % 5120, '\0');
  for (auto& b : bytes) b = static_cast<char>(random() & 0xFF);
  return bytes;
}

// The child's side: reconcile, record the meeting's parts, upload until they are settled.
TEST(ArchiveKillChild, Run) {
  const char* job = std::getenv(kChildVariable);
  if (!job) GTEST_SKIP() << "runs only as the child of the kill test";
  std::istringstream lines(job);
  std::string base_url, token, data, meeting;
  std::getline(lines, base_url);
  std::getline(lines, token);
  std::getline(lines, data);
  std::getline(lines, meeting);

  base::Runtime runtime;
  base::VirtualClock clock(std::chrono::system_clock::now());
  MinutesSessionContext sessions;
  sessions.clock = &clock;
  sessions.active_matrix_account_id = [] { return alice_now(); };
  sessions.minutes_backend_for_platform = [base_url](std::string) { return url_now(base_url); };
  sessions.send_homeserver_request = [](matrix_core::AuthedCustomRequest) { return no_homeserver(); };
  sessions.send_minutes_request = [&](base::http::Request request) {
    return send_on_fresh_client(runtime.executor(), std::move(request));
  };
  MinutesNativeSession session;
  session.access_token = token;
  session.identity = MinutesNativeIdentity{.subject = testing::alice_subject(),
                                           .matrix_user_id = minutes::testing::kAlice,
                                           .organization_id = "org-1",
                                           .email = std::nullopt,
                                           .name = std::nullopt,
                                           .workspace_id = "ws-1",
                                           .workspace_platform = "wexel",
                                           .workspace_role = "member"};
  session.backend_url = base_url;
  session.workspace_platform = "wexel";
  session.matrix_account_id = minutes::testing::kAlice;
  session.expires_in = 3600;
  session.expires_at = clock.monotonic_now() + 1h;
  session.generation = sessions.sessions.generation();
  ASSERT_TRUE(sessions.sessions.store(session));

  auto opened = ledger::RuntimeLedger::open(fs::path(data) / "minutes");
  ASSERT_TRUE(opened) << opened.error().display();
  ledger::RuntimeLedger& ledger = *opened;
  ASSERT_TRUE(ledger.upsert_capture_session(testing::capture_session(meeting)));
  const fs::path recording =
      archive::recording_file_path(data, testing::alice_subject(), "ws-1", meeting);
  auto repaired = reconcile_archive_parts(ledger, recording, meeting, kStream);
  ASSERT_TRUE(repaired) << repaired.error().display();
  for (;;) {
    const auto parts = ledger.meeting_parts(meeting).value();
    const auto next = static_cast<std::int64_t>(parts.size()) + 1;
    if (next > kPartsPerMeeting) break;
    const std::string bytes = part_bytes(meeting, next);
    auto recorded = record_archive_part(ledger, recording, meeting, kStream, bytes,
                                        static_cast<std::int64_t>(bytes.size()) / 32);
    ASSERT_TRUE(recorded) << recorded.error().display();
  }

  ArchiveUploadContext context;
  context.sessions = sessions;
  context.data_dir = [data]() -> std::expected<fs::path, std::string> { return fs::path(data); };
  for (int attempt = 0; attempt < 20; ++attempt) {
    // A run that fails (a request's answer lost) is simply run again, as the next command would.
    auto result = base::testing::block_on(runtime, upload_pending_archives_for_meeting(context, meeting));
    if (!result) {
      ASSERT_EQ(result.error().code, "MINUTES_NETWORK") << result.error().message;
    }
    const auto parts = ledger.meeting_parts(meeting).value();
    if (std::ranges::all_of(parts, [](const auto& p) { return p.part.status == "uploaded"; })) return;
    // A retry's delay has passed.
    for (const auto& p : parts) {
      if (p.queued) {
        ASSERT_TRUE(ledger.enqueue_upload(meeting, p.part.stream_id, p.part.part_number, std::nullopt));
      }
    }
  }
  FAIL() << "the meeting was not settled in 20 runs";
}

struct KillFigures {
  int rounds = 0;
  int kills = 0;
  int meetings = 0;
  int parts = 0;
  int repaired_tails = 0;
  int unnamed_tails = 0;
  int resent = 0;
  int lost = 0;
  int duplicated = 0;
};

class ArchiveKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = testkit::MinutesService::start().value();
    token_ = service_->issue_session(minutes::testing::kAlice);
    std::string pattern = (fs::temp_directory_path() / "tovra-archive-kill-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    data_ = pattern;
  }
  void TearDown() override { fs::remove_all(data_); }

  pid_t spawn_child(const std::string& meeting) {
    return testing::spawn_test_child(
        "ArchiveKillChild.Run", kChildVariable,
        service_->base_url() + "\n" + token_ + "\n" + data_.string() + "\n" + meeting);
  }

  std::string recording_bytes(const std::string& meeting) {
    const fs::path path = archive::recording_file_path(data_, testing::alice_subject(), "ws-1", meeting);
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // What must hold after every round; whether every part of the meeting is settled.
  bool check(const std::string& meeting, KillFigures& figures, bool final) {
    auto opened = ledger::RuntimeLedger::open(data_ / "minutes");
    EXPECT_TRUE(opened);
    if (!opened) return false;
    const auto parts = opened->meeting_parts(meeting).value();
    const std::string file = recording_bytes(meeting);
    const auto held = service_->archive(meeting);
    std::int64_t end = 0;
    bool settled = !parts.empty();
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const ledger::PartRecord& p = parts[i].part;
      SCOPED_TRACE(meeting + " part " + std::to_string(p.part_number));
      // One stream, parts numbered from 1, each range right after the one before.
      if (p.part_number != static_cast<std::int64_t>(i) + 1 || p.start_byte != end ||
          p.end_byte < p.start_byte) {
        ++figures.duplicated;
        ADD_FAILURE() << "parts overlap or repeat: " << p.start_byte << ".." << p.end_byte;
      }
      end = std::max(end, p.end_byte);
      if (static_cast<std::size_t>(p.end_byte) > file.size()) {
        ++figures.lost;
        ADD_FAILURE() << "the ledger names bytes the recording lacks";
        continue;
      }
      const std::string_view local = std::string_view(file).substr(
          static_cast<std::size_t>(p.start_byte), static_cast<std::size_t>(p.end_byte - p.start_byte));
      EXPECT_EQ(ledger::sha256_hex(local), p.sha256);
      const testkit::MinutesService::ArchivePart* on_service = nullptr;
      if (held) {
        auto found = held->parts.find(static_cast<std::uint64_t>(p.part_number));
        if (found != held->parts.end()) on_service = &found->second;
      }
      if (on_service && on_service->bytes != local) {
        ++figures.duplicated;
        ADD_FAILURE() << "the service holds other bytes for the part";
      }
      if (p.status == "pending") {
        settled = false;
        if (!parts[i].queued) {
          ++figures.lost;
          ADD_FAILURE() << "a pending part is not in the outbox";
        }
      } else if (p.status == "uploaded") {
        if (parts[i].queued || !on_service || !on_service->sha256) {
          ++figures.lost;
          ADD_FAILURE() << "a settled part is queued or not held by the service";
        }
      } else {
        ++figures.lost;
        ADD_FAILURE() << "a part ended " << p.status;
      }
    }
    // Bytes after the last part are flushed audio whose part was not written yet: the next start
    // registers them. Once the meeting is done there are none.
    if (static_cast<std::int64_t>(file.size()) > end) {
      settled = false;
      ++figures.unnamed_tails;
      if (final) {
        ++figures.lost;
        ADD_FAILURE() << "recorded bytes no part names";
      }
    }
    if (settled && static_cast<std::int64_t>(parts.size()) >= kPartsPerMeeting) {
      ++figures.meetings;
      figures.parts += static_cast<int>(parts.size());
      if (held) {
        for (const auto& [_, p] : held->parts) figures.resent += static_cast<int>(p.uploads) - 1;
      }
      for (const auto& p : parts) {
        const auto whole = static_cast<std::int64_t>(part_bytes(meeting, p.part.part_number).size());
        figures.repaired_tails += p.part.byte_length != whole;
      }
      return true;
    }
    return false;
  }

  std::unique_ptr<testkit::MinutesService> service_;
  std::string token_;
  fs::path data_;
};

TEST_F(ArchiveKillTest, KilledRecordingsAndUploadsLoseAndRepeatNothing) {
  int rounds = 200;
  if (const char* n = std::getenv("TOVRA_ARCHIVE_KILL_ROUNDS")) rounds = std::atoi(n);
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Kills fall anywhere in a child's whole run, however fast this build runs it: one meeting is
  // recorded and uploaded without a kill first, and its time sets the window.
  const auto started = std::chrono::steady_clock::now();
  {
    const pid_t calibration = spawn_child("meeting-calibration");
    int status = 0;
    ASSERT_EQ(waitpid(calibration, &status, 0), calibration);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the calibration run failed";
  }
  const auto whole_run = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  std::uniform_int_distribution<int> kill_after_ms(
      0, std::max(90, static_cast<int>(whole_run.count() * 6 / 5)));
  const std::vector<std::string> routes = {"upload", "register", "stop", "recovery"};

  KillFigures figures;
  int meeting_number = 0;
  std::string meeting = "meeting-k0";
  // A slow build (the sanitizers) on a busy machine takes seconds a round: past the budget, the
  // rounds stop early, though never before enough of them to settle a few meetings.
  constexpr int kFewestRounds = 40;
  constexpr auto kBudget = std::chrono::seconds(150);
  for (int round = 0; round < rounds; ++round) {
    if (round >= kFewestRounds && std::chrono::steady_clock::now() - started > kBudget) break;
    ++figures.rounds;
    // Now and then a request's answer is lost on the way as well.
    if (random() % 3 == 0) {
      const std::string& route = routes[random() % routes.size()];
      service_->server().fail_route(route == "recovery" ? "GET" : "POST",
                                    testkit::MinutesService::archive_route(route, 1 + random() % kPartsPerMeeting),
                                    random() % 2 ? testkit::Fault::drop_answer() : testkit::Fault::drop(), 1);
    }
    const pid_t child = spawn_child(meeting);
    const auto end = testing::kill_child_after(child, std::chrono::milliseconds(kill_after_ms(random)));
    ASSERT_NE(end, testing::ChildEnd::Failed) << "the child's run failed";
    figures.kills += end == testing::ChildEnd::Killed;
    service_->server().clear_faults();
    const bool done = check(meeting, figures, false);
    if (HasFailure()) break;
    if (done) meeting = "meeting-k" + std::to_string(++meeting_number);
  }
  // The last meeting finishes without a kill.
  const pid_t child = spawn_child(meeting);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's last run failed";
  EXPECT_TRUE(check(meeting, figures, true));

  std::printf(
      "archive kill test: %d rounds, %d killed, %d meetings settled, %d parts settled "
      "(%d of them a tail cut short by a kill), %d kills left flushed bytes no part named yet, "
      "%d parts sent again, %d lost, %d duplicated\n",
      figures.rounds, figures.kills, figures.meetings, figures.parts, figures.repaired_tails,
      figures.unnamed_tails,
      figures.resent, figures.lost, figures.duplicated);
  EXPECT_EQ(figures.lost, 0);
  EXPECT_EQ(figures.duplicated, 0);
  EXPECT_GT(figures.meetings, 1);
}

}  // namespace
}  // namespace minutes::upload
