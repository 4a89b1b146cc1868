// Saving a meeting's audio against the minutes service stand-in: the original recording, the MP3
// export (ensured once, polled on the virtual clock, encoded by the service with LAME) and its
// fall-backs, the save dialog, and transfers that fail and leave no file.
#include "minutes/service/audio_download.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "eventually.hpp"
#include "minutes_service_fixture.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/minutes_service.hpp"

namespace minutes {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Outcome = testkit::MinutesService::ExportPlan::Outcome;
using testing::eventually;

// Downloads meeting audio through the real download code into a temporary folder, with a test
// service answering the requests and a callback standing in for the save dialog. The fixture
// stores a session and puts audio for meeting m-1 before each test, and a test then shapes the
// export plan or injects a fault and checks the result, the dialogs shown and the files left. Time
// is virtual: a download that waits must be started in the background, its pause read with
// next_pause, and the clock advanced by hand before its result is collected. The bytes returned
// here are also what a saved original is compared with.
std::string tone_wav() { return testkit::MinutesService::tone_wav(); }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class AudioDownloadTest : public testing::MinutesServiceTest {
 protected:
  void SetUp() override {
    MinutesServiceTest::SetUp();
    // The test's name is part of the path, so tests of this fixture do not share a folder.
    // Clearing it first matters because the file counts below would include leftovers of an
    // earlier run.
    dir_ = fs::temp_directory_path() /
           ("audio-download-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The dialog callback appends the file name directly to this text, so the trailing slash is
    // needed to land inside the folder.
    answer_ = dir_.string() + "/";
    auto session = establish();
    ASSERT_TRUE(session) << session.error().message;
    ASSERT_TRUE(context_.sessions.store(std::move(*session)));
    download_.sessions = context_;
    download_.send_streaming = [this](base::http::Request request) {
      return stream_on_fresh_client(runtime_.executor(), std::move(request));
    };
    download_.choose_save_location = [this](AudioSaveDialog dialog) {
      // The callback may run on a runtime thread while the test reads the list, so both sides take
      // this mutex.
      std::lock_guard lock(dialog_mutex_);
      dialogs_.push_back(dialog);
      return chosen_now(answer_ ? std::optional<std::string>(*answer_ + dialog.file_name) : std::nullopt);
    };
    service_->put_meeting_audio("m-1", tone_wav(), "audio/wav");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The location is taken by value so that it lives in the coroutine's own frame and is still
  // valid when the task runs after the callback has returned.
  static base::Task<std::optional<std::string>> chosen_now(std::optional<std::string> location) {
    co_return location;
  }
  // The name ends in two dots on purpose: they are stripped before the extension is added, giving
  // "Weekly sync.mp3" and not "Weekly sync...mp3".
  base::Task<AudioDownloadResult> download(std::string mode, std::string meeting = "m-1") {
    return download_meeting_audio(download_, std::move(meeting), "Save audio", "Weekly sync..",
                                  std::move(mode));
  }
  std::vector<AudioSaveDialog> dialogs() {
    std::lock_guard lock(dialog_mutex_);
    return dialogs_;
  }
  // Counts every entry, so a partial file left beside the target shows up as well as a finished
  // one.
  std::size_t files_in_dir() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
  AudioDownloadContext download_;
  std::mutex dialog_mutex_;
  std::vector<AudioSaveDialog> dialogs_;
  // The folder prefix the dialog answers with (a path or a file URL), nothing for a cancel.
  std::optional<std::string> answer_;
};

TEST(AudioDownloadRules, ExtensionsNamesIdentifiersAndModes) {
  const std::pair<std::string_view, std::string_view> types[] = {
      {"audio/mpeg", "mp3"},  {"audio/mp3", "mp3"},   {" audio/mp4 ; codecs=mp4a.40.2", "m4a"},
      {"audio/x-m4a", "m4a"}, {"audio/webm", "webm"}, {"audio/flac", "flac"},
      {"audio/ogg", "ogg"},   {"audio/aac", "aac"},   {"AUDIO/MPEG", "wav"},
      {"", "wav"},            {"video/mp4", "wav"},
  };
  // Parameters after the semicolon and surrounding spaces are dropped before matching, so "
  // audio/mp4 ; codecs=mp4a.40.2" gives m4a. Matching is case-sensitive, and a type that is not
  // recognised, such as AUDIO/MPEG, falls back to wav.
  for (auto [type, extension] : types) EXPECT_EQ(audio_extension_for(type), extension) << type;
  // Trailing dots go even when nothing else is left, so a name made of dots alone becomes just the
  // extension.
  EXPECT_EQ(audio_file_name("...", "mp3"), ".mp3");
  EXPECT_EQ(audio_file_name("会议 3.", "m4a"), "会议 3.m4a");
  // Replacing the first four characters keeps the length at 256, the longest accepted, while also
  // covering the permitted punctuation. The list below starts one character beyond that limit.
  EXPECT_TRUE(is_minutes_identifier(std::string(256, 'a') .replace(0, 4, "a-:_")));
  for (std::string bad : {std::string(257, 'a'), std::string("a/b"), std::string("a.b"), std::string()}) {
    EXPECT_FALSE(is_minutes_identifier(bad)) << bad;
  }
  EXPECT_EQ(audio_download_mode("mp3"), AudioDownloadMode::Mp3);
  EXPECT_FALSE(audio_download_mode("MP3"));
}

TEST_F(AudioDownloadTest, BadArgumentsAreRefusedBeforeAnyRequest) {
  // Taken after the setup, whose own requests would otherwise be counted.
  const std::size_t before = service_->server().request_count();
  auto meeting = run(download("mp3", "m/1"));
  ASSERT_FALSE(meeting);
  EXPECT_EQ(meeting.error().code, "MINUTES_INVALID_ARGUMENT");
  EXPECT_EQ(meeting.error().message, "invalid argument: invalid Minutes meeting_id");
  auto mode = run(download("MP3"));
  ASSERT_FALSE(mode);
  EXPECT_EQ(mode.error(), MinutesCommandError::make("MINUTES_INVALID_ARGUMENT",
                                                    "downloadMode 必须为 mp3 或 original"));
  EXPECT_EQ(service_->server().request_count(), before);
  EXPECT_TRUE(dialogs().empty());
}

TEST_F(AudioDownloadTest, AReadyExportIsSavedAsTheServicesMp3WithoutPolling) {
  auto saved = run(download("mp3"));
  ASSERT_TRUE(saved) << saved.error().code << ": " << saved.error().message;
  ASSERT_TRUE(*saved);
  EXPECT_EQ(**saved, (dir_ / "Weekly sync.mp3").string());
  const std::string mp3 = read_file(**saved);
  EXPECT_EQ(mp3, service_->exported_mp3("m-1"));
  // LAME's frames: the first bytes are an MPEG audio frame header.
  ASSERT_GE(mp3.size(), 2u);
  // A frame header opens with eleven set bits: all eight of this byte and the top three of the
  // next, which the mask 0xE0 picks out. The other five bits of that byte vary with the encoding.
  EXPECT_EQ(static_cast<unsigned char>(mp3[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(mp3[1]) & 0xE0, 0xE0);
  // The answer to the ensure request already said ready, so no status request followed it.
  EXPECT_EQ(service_->export_polls(), 0u);
  ASSERT_EQ(service_->export_command_ids().size(), 1u);
  ASSERT_EQ(dialogs().size(), 1u);
  EXPECT_EQ(dialogs()[0].title, "Save audio");
  EXPECT_EQ(dialogs()[0].file_name, "Weekly sync.mp3");
  EXPECT_EQ(dialogs()[0].extension, "mp3");
}

TEST_F(AudioDownloadTest, AnExportInProgressIsPolledOnTheServicesPaceWithinBounds) {
  struct Case {
    std::optional<std::uint64_t> retry_after_ms;
    base::Clock::Duration pause;
  };
  // The service's hint is held between 1 s and 300 s: 0 ms is raised to 1 s, 600,000 ms (600 s) is
  // cut to 300 s, and with no hint the pause is 5 s.
  for (Case c : {Case{0, 1s}, Case{std::nullopt, 5s}, Case{600'000, 300s}}) {
    service_->set_export_plan({.outcome = Outcome::Ready, .polls_before_outcome = 2,
                               .retry_after_ms = c.retry_after_ms});
    // The service's poll count runs on across the cases, so each case measures from its own start.
    const std::size_t polls = service_->export_polls();
    auto running = start(download("mp3"));
    // Two answers "processing" (the ensure and the first poll), then "ready".
    for (std::size_t i = 0; i < 2; ++i) {
      // The pause is read before the clock moves. Advancing before the download had begun to wait
      // would leave its deadline still ahead and the test stuck.
      EXPECT_EQ(next_pause(), c.pause);
      clock_.advance(c.pause);
      EXPECT_TRUE(eventually([&] { return service_->export_polls() >= polls + i + 1; }));
    }
    auto saved = running.get();
    ASSERT_TRUE(saved && *saved) << (saved ? "cancelled" : saved.error().message);
    EXPECT_EQ(service_->export_polls(), polls + 2);
    EXPECT_EQ(read_file(**saved), service_->exported_mp3("m-1"));
  }
}

TEST_F(AudioDownloadTest, ExportOutcomesFallBackToTheOriginalOrEnd) {
  service_->put_meeting_audio("m-1", tone_wav(), "audio/mp4; codecs=\"mp4a.40.2\"");
  struct Case {
    Outcome outcome;
    std::string code;  // empty: the original is saved
  };
  // The first three outcomes mean that no MP3 will come but the original can still be saved, here
  // as m4a from its media type. A superseded or unknown status ends the command with an error that
  // is not retryable.
  for (Case c : {Case{Outcome::SourceNotReady, ""}, Case{Outcome::SourceUnsupported, ""},
                 Case{Outcome::Failed, ""},
                 Case{Outcome::Superseded, "AUDIO_EXPORT_SOURCE_CHANGED"},
                 Case{Outcome::UnknownStatus, "MINUTES_NATIVE_FAILURE"}}) {
    SCOPED_TRACE(c.code);
    service_->set_export_plan({.outcome = c.outcome, .polls_before_outcome = 0, .retry_after_ms = {}});
    auto saved = run(download("mp3"));
    if (c.code.empty()) {
      ASSERT_TRUE(saved && *saved) << (saved ? "cancelled" : saved.error().message);
      EXPECT_EQ(**saved, (dir_ / "Weekly sync.m4a").string());
      EXPECT_EQ(read_file(**saved), tone_wav());
    } else {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().code, c.code);
      EXPECT_FALSE(saved.error().retryable);
    }
  }
  // The three fall-backs write the same name, each replacing the last, and the two errors add
  // nothing.
  EXPECT_EQ(files_in_dir(), 1u);
}

TEST_F(AudioDownloadTest, ExportAnswersAreReadByTheirRecord) {
  struct Case {
    std::string data;
    std::string error;  // a prefix; empty: the original is saved
  };
  const std::vector<Case> cases = {
      {R"({"exportId":"e-1","status":"failed","retryAfterMs":null})", ""},
      {R"(["e-1","failed",null])", ""},
      {R"({"exportId":"e-1","exportId":"e-2","status":"failed"})",
       "parse Minutes MP3 export: duplicate field `exportId`"},
      {R"({"status":"failed"})", "parse Minutes MP3 export: missing field `exportId`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    // The data is pasted into the envelope as raw text, which lets a duplicate key reach the
    // parser. The fault applies to one request, so each case has to install its own.
    service_->server().fail_route("POST", "/native/v1/meetings/m-1/audio/exports/mp3",
                                  testkit::Fault::respond(200, R"({"code":"SUCCESS","data":)" + c.data + "}"), 1);
    auto saved = run(download("mp3"));
    if (c.error.empty()) {
      ASSERT_TRUE(saved && *saved) << (saved ? "cancelled" : saved.error().message);
      EXPECT_EQ(read_file(**saved), tone_wav());
    } else {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().code, "MINUTES_NATIVE_FAILURE");
      EXPECT_TRUE(saved.error().message.starts_with(c.error)) << saved.error().message;
    }
  }
}

TEST_F(AudioDownloadTest, TheOriginalIsSavedUnderAFileUrlAndACancelSavesNothing) {
  service_->put_meeting_audio("m-1", tone_wav(), "");
  // With the file name appended, the URL ends in "/x%20Weekly sync.wav". Its %20 is decoded to a
  // space and the localhost host is accepted, while the other host tried below is refused as an
  // invalid path.
  answer_ = "file://localhost" + dir_.string() + "/x%20";
  auto saved = run(download("original"));
  ASSERT_TRUE(saved && *saved) << (saved ? "cancelled" : saved.error().message);
  EXPECT_EQ(**saved, (dir_ / "x Weekly sync.wav").string());
  EXPECT_EQ(read_file(**saved), tone_wav());

  answer_ = "file://elsewhere" + dir_.string() + "/";
  auto elsewhere = run(download("original"));
  ASSERT_FALSE(elsewhere);
  EXPECT_TRUE(elsewhere.error().message.starts_with("保存路径无效: ")) << elsewhere.error().message;

  // No answer from the dialog is a cancel, which is a success holding no path, so the outer result
  // must be checked before the inner one.
  answer_.reset();
  auto cancelled = run(download("original"));
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(*cancelled);
  EXPECT_EQ(files_in_dir(), 1u);
}

TEST_F(AudioDownloadTest, RefusalsReachTheCallerWithTheServicesCode) {
  auto missing = run(download("original", "m-2"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "NOT_FOUND");
  service_->revoke_sessions();
  auto revoked = run(download("mp3"));
  ASSERT_FALSE(revoked);
  EXPECT_EQ(revoked.error().code, "UNAUTHORIZED");
  // Both refusals arrive before a location is asked for, so the user is not shown a dialog for
  // audio that cannot be fetched.
  EXPECT_TRUE(dialogs().empty());
  EXPECT_EQ(files_in_dir(), 0u);
}

TEST_F(AudioDownloadTest, ABrokenOrStalledTransferLeavesNoFile) {
  service_->server().fail_route("GET", "/native/v1/meetings/m-1/audio",
                                testkit::Fault::truncated("RIFF", 4096), 1);
  auto broken = run(download("original"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, "MINUTES_NETWORK");
  EXPECT_TRUE(broken.error().message.starts_with("read Minutes meeting audio: ")) << broken.error().message;
  EXPECT_TRUE(broken.error().retryable);
  EXPECT_EQ(files_in_dir(), 0u);

  auto release = std::make_shared<testkit::StopSignal>();
  service_->stall_downloads_after(1000, release);
  auto running = start(download("original"));
  const fs::path target = dir_ / "Weekly sync.wav";
  // The bytes so far are in a file beside the chosen one, which is not there before the end.
  EXPECT_TRUE(eventually([&] {
    for (const auto& entry : fs::directory_iterator(dir_)) {
      // The size must match the 1000 bytes sent before the stall, which shows that they are
      // written out as they arrive and not held until the end.
      if (entry.path() != target && entry.file_size() == 1000) return true;
    }
    return false;
  }));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(next_pause(), 60s);
  clock_.advance(60s);
  auto stalled = running.get();
  // Raised before the assertions, because a failing ASSERT returns at once and would leave the
  // service's stalled handler waiting. It comes after get() so that the result is due to the 60 s
  // limit and not to the transfer resuming.
  release->raise();
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(),
            MinutesCommandError::network("receive Minutes meeting audio", "deadline has elapsed"));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(files_in_dir(), 0u);
}

TEST_F(AudioDownloadTest, AFailedDownloadLeavesTheFileItWouldHaveReplaced) {
  const fs::path target = dir_ / "Weekly sync.wav";
  // The temporary stream closes at the end of this statement, so the old content is on disk before
  // the download starts.
  std::ofstream(target, std::ios::binary) << "earlier audio";
  service_->server().fail_route("GET", "/native/v1/meetings/m-1/audio",
                                testkit::Fault::truncated("RIFF", 4096), 1);
  auto broken = run(download("original"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, "MINUTES_NETWORK");
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier audio");
  EXPECT_EQ(files_in_dir(), 1u);

  // A whole download replaces it.
  auto saved = run(download("original"));
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(fs::file_size(target), tone_wav().size());
  EXPECT_EQ(files_in_dir(), 1u);
}

TEST_F(AudioDownloadTest, PollsThatFailOnTheWayAreRetriedUntilTheBudgetIsSpent) {
  // A thousand polls at 300 s each lie far beyond the 1800 s budget, so the export cannot become
  // ready first.
  service_->set_export_plan({.outcome = Outcome::Ready, .polls_before_outcome = 1'000,
                             .retry_after_ms = 300'000});
  service_->server().fail_route("GET", "/native/v1/meetings/m-1/audio/exports/[^/]+",
                                testkit::Fault::drop(), 1);
  auto running = start(download("mp3"));
  // 300 s between polls; the failed first poll leaves the default 5 s before the next.
  EXPECT_EQ(next_pause(), 300s);
  clock_.advance(300s);
  EXPECT_EQ(next_pause(), 5s);
  clock_.advance(5s);
  base::Clock::Duration spent = 305s;
  // From 305 s, pauses of 300 s lead to 605, 905, 1205 and 1505, and the fifth reaches the budget.
  // Adding the pause actually reported keeps the sum right even if the last one is shortened.
  while (spent < 1800s) {
    auto pause = next_pause();
    // A pause of zero would never move the sum forward, and the loop would not end.
    ASSERT_GT(pause, 0s);
    clock_.advance(pause);
    spent += pause;
  }
  auto saved = running.get();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().code, "AUDIO_EXPORT_TIMEOUT");
  EXPECT_TRUE(saved.error().retryable);
  EXPECT_TRUE(dialogs().empty());
}

}  // namespace
}  // namespace minutes
