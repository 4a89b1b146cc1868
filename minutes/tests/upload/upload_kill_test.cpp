// The upload run under SIGKILL: a child process (this test binary again, with the child's test
// selected) runs the upload of a batch against the stand-in and is killed at random moments;
// after every kill the session file is whole, the service holds no draft, file or chunk twice and
// every chunk it holds is the local file's; every batch ends with every file on the service as it
// is on disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <thread>

#include "minutes/upload/offline_upload_run.hpp"
#include "child_process.hpp"
#include "upload_fixture.hpp"

namespace minutes::upload {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::kOwner;

constexpr const char* kChildVariable = "TOVRA_UPLOAD_KILL_CHILD";

// The child's side: one run of the batch in the given directory, then exit.
TEST(UploadKillChild, Run) {
  const char* job = std::getenv(kChildVariable);
  if (!job) GTEST_SKIP() << "runs only as the child of the kill test";
  std::istringstream lines(job);
  std::string base_url, token, dir;
  std::getline(lines, base_url);
  std::getline(lines, token);
  std::getline(lines, dir);
  base::Runtime runtime;
  OfflineDraftClient client(base_url, token, std::nullopt, [&](base::http::Request request) {
    return send_on_fresh_client(runtime.executor(), std::move(request));
  });
  // A kill between a file's "analyzing" and its completion request leaves the service holding the
  // file as "uploading": the next run skips it and follows the analysis until its deadline, and
  // only the run after that sends it. The child follows on the real clock with a short deadline.
  auto done = base::testing::block_on(
      runtime, run_upload(dir, kOwner, client, {},
                          UploadRunOptions{.poll_every = 20ms, .poll_for = 500ms}));
  ASSERT_TRUE(done) << done.error().message;
}

struct KillFigures {
  int rounds = 0;
  int kills = 0;
  int batches = 0;
  int files = 0;
  int lost = 0;
  int duplicated = 0;
};

class UploadKillTest : public testing::UploadTest {
 protected:
  void SetUp() override {
    UploadTest::SetUp();
    start_service();
  }

  pid_t spawn_child() {
    return testing::spawn_test_child(
        "UploadKillChild.Run", kChildVariable,
        service_->base_url() + "\n" + token_ + "\n" + minutes_.string());
  }

  // What must hold after every round, killed or not.
  void check_invariants(const std::vector<fs::path>& locals, const std::vector<std::string>& bytes,
                        KillFigures& figures) {
    auto loaded = load_session(minutes_, kOwner);
    ASSERT_TRUE(loaded) << loaded.error().message;
    ASSERT_TRUE(*loaded) << "the session file was lost or torn";
    const AudioUploadSession& session = **loaded;
    ASSERT_EQ(session.files.size(), locals.size());
    const auto drafts = service_->drafts();
    ASSERT_LE(drafts.size(), 1u) << "a second draft for one batch";
    if (drafts.empty()) return;
    if (session.draft_id) {
      EXPECT_EQ(*session.draft_id, drafts[0].draft_id);
    }
    if (drafts[0].files.size() > locals.size()) {
      figures.duplicated += static_cast<int>(drafts[0].files.size() - locals.size());
      ADD_FAILURE() << "a file was added twice";
    }
    for (const auto& server_file : drafts[0].files) {
      // The service's bytes are a prefix of one local file, chunk by chunk.
      const std::string held = service_->assembled(drafts[0].draft_id, server_file.file_id).value();
      bool matches = false;
      for (std::size_t i = 0; i < locals.size(); ++i) {
        matches |= locals[i].filename() == server_file.name &&
                   std::string_view(bytes[i]).substr(0, held.size()) == held;
      }
      EXPECT_TRUE(matches) << "the service holds bytes that are not the local file's";
    }
  }

  // The batch is done when every file is ready; then the service must hold each file whole.
  bool finish_batch_if_done(const std::vector<std::string>& bytes, KillFigures& figures) {
    auto session = load_session(minutes_, kOwner).value().value();
    if (!std::ranges::all_of(session.files, [](const AudioUploadFile& f) { return f.status == "ready"; })) {
      return false;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      ++figures.files;
      auto held = service_->assembled(*session.draft_id, *session.files[i].file_id);
      if (!held || *held != bytes[i]) ++figures.lost;
    }
    service_->expire_draft(*session.draft_id);
    return true;
  }
};

TEST_F(UploadKillTest, KilledRunsLoseAndRepeatNothing) {
  int rounds = 200;
  if (const char* n = std::getenv("TOVRA_UPLOAD_KILL_ROUNDS")) rounds = std::atoi(n);
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> kill_after_ms(0, 150);

  KillFigures figures;
  std::vector<fs::path> locals;
  std::vector<std::string> bytes;
  // Two small files of one chunk and one of two chunks, so that kills fall between files and
  // between the chunks of one file.
  auto new_batch = [&] {
    fs::remove_all(minutes_);
    for (const auto& p : locals) fs::remove(p);
    locals.clear();
    bytes.clear();
    for (std::uint64_t size : {std::uint64_t{1 + random() % 65536}, kChunkBytes + 1 + random() % 4096,
                               std::uint64_t{1 + random() % 65536}}) {
      const std::string name = "b" + std::to_string(figures.batches) + "-" + std::to_string(locals.size()) + ".wav";
      locals.push_back(audio(name, size, static_cast<unsigned>(random())));
      bytes.push_back(contents(locals.back()));
    }
    std::vector<std::string> paths;
    for (const auto& p : locals) paths.push_back(p.string());
    ASSERT_TRUE(add_files(minutes_, kOwner, paths));
    ++figures.batches;
  };
  new_batch();
  for (int round = 0; round < rounds; ++round) {
    ++figures.rounds;
    const pid_t child = spawn_child();
    const auto end = testing::kill_child_after(child, std::chrono::milliseconds(kill_after_ms(random)));
    ASSERT_NE(end, testing::ChildEnd::Failed) << "the child's run failed";
    figures.kills += end == testing::ChildEnd::Killed;
    // A request the child sent whole before it died is still answered: the next run must not
    // list the chunks before the service has taken it.
    ASSERT_TRUE(service_->server().wait_for_no_connections(10s)) << "a connection of the killed run stays open";
    check_invariants(locals, bytes, figures);
    if (HasFatalFailure()) return;
    if (finish_batch_if_done(bytes, figures)) new_batch();
  }
  // The last batch finishes without a kill: a run that ends at its analysis deadline with a file
  // the service still waits for (above) leaves it to the next one, which sends it.
  bool finished = false;
  for (int run = 0; run < 3 && !finished; ++run) {
    const pid_t child = spawn_child();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    check_invariants(locals, bytes, figures);
    if (HasFatalFailure()) return;
    finished = finish_batch_if_done(bytes, figures);
  }
  EXPECT_TRUE(finished) << "three runs without a kill left the batch unfinished";
  figures.duplicated += static_cast<int>(service_->repeated_chunks());

  std::printf("upload kill test: %d rounds, %d killed, %d batches, %d files settled, %d lost, %d duplicated\n",
              figures.rounds, figures.kills, figures.batches, figures.files, figures.lost,
              figures.duplicated);
  EXPECT_EQ(figures.lost, 0);
  EXPECT_EQ(figures.duplicated, 0);
  EXPECT_GT(figures.files, 0);
}

}  // namespace
}  // namespace minutes::upload
