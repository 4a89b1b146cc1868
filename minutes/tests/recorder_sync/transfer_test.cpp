/*
 * Tests the download of a recording from the pen at three levels. HotspotDownload runs
 * download_file() against a simulated pen server, with its retries, resumes and faults.
 * ScriptedStream runs a single attempt over a socket pair, on which the test places data and
 * markers itself. PenProtocol checks markers, request frames, paths, connecting and the file
 * helpers on their own. The rule behind them is that bytes gather in a part file, which becomes
 * the final file only when it has the declared size and the finish marker has come; after a
 * retryable failure it stays, and the next attempt goes on from its length.
 */
#include "minutes/recorder_sync/transfer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "minutes/ledger/archive_files.hpp"
#include "recorder_sync/pen_fixture.hpp"
#include "testkit/temp_dir.hpp"

namespace minutes::recorder_sync {
namespace {

using testing::SimulatedPenLink;
using testing::test_env;
using C = RecorderSyncErrorCode;

// A fixed generator gives the same bytes on each run, and a shorter pattern is a prefix of a
// longer one. Data stored at a wrong offset therefore shows up in the comparison. Bits 16 to 23
// are used because the low bits of such a generator repeat after a few steps; the unsigned product
// may wrap.
std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> out(size);
  std::uint32_t x = 12345;
  for (auto& b : out) {
    x = x * 1103515245 + 12345;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return out;
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// Makes the parent folders first, since batch/file does not exist until a download or this helper
// creates it.
void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
std::string hex_sha(std::span<const std::uint8_t> bytes) {
  return ledger::sha256_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

constexpr std::string_view kPath = "0:/REC/20240501-0930.opus";

// Members are built in the order they are declared: link takes the address of pen, and env is made
// from both, so these three cannot be reordered.
struct HotspotDownload : ::testing::Test {
  testkit::TempDir dir{"pensync-transfer"};
  testkit::PenHotspotServer pen;
  SimulatedPenLink link{&pen};
  TransferEnv env = test_env(link, pen.endpoint());
  std::filesystem::path part = dir / "batch/file/source.opus.part";
  std::filesystem::path final_path = dir / "batch/file/source.opus";
  std::vector<RecorderSyncPhase> phases;
  std::vector<std::uint64_t> progress;

  void SetUp() override {
    env.phase = [this](const RecorderSyncPhase& p) { phases.push_back(p); };
    env.progress = [this](std::uint64_t written, std::uint64_t) { progress.push_back(written); };
  }
  SyncResult<DownloadedFile> download(std::uint64_t declared) {
    return download_file(env, declared, part, final_path, kPath, std::string("AP_42"));
  }
};

TEST_F(HotspotDownload, WholeFileArrivesHashedAndCommitted) {
  const auto bytes = pattern(3'000'000);
  pen.add_file(std::string(kPath), bytes);
  auto file = download(bytes.size());
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(file->bytes, bytes.size());
  EXPECT_EQ(file->resumed_from, 0u);
  EXPECT_EQ(file->sha256, hex_sha(bytes));
  EXPECT_EQ(read_bytes(final_path), bytes);
  EXPECT_FALSE(std::filesystem::exists(part));
  ASSERT_EQ(pen.requests().size(), 1u);
  EXPECT_EQ(pen.requests()[0].command, kTransferStartCommand);
  EXPECT_EQ(pen.requests()[0].path, kPath);
  // Progress every 512 KiB at least apart while the data flows, reported only as the data is
  // written: the held-back tail of 15 bytes is stored without an event, so the last event of the
  // file shows at most the declared size minus 15.
  ASSERT_GE(progress.size(), 2u);
  for (std::size_t i = 1; i < progress.size(); ++i) {
    EXPECT_GE(progress[i] - progress[i - 1], 524'288u);
  }
  EXPECT_LE(progress.back(), bytes.size() - 15);
  ASSERT_GE(phases.size(), 2u);
  EXPECT_EQ(phases[0].detail, "attempt 1/3 \u00b7 connecting to " + pen.endpoint());
  EXPECT_EQ(phases[1].detail, "attempt 1/3 \u00b7 requested transfer, waiting for data");
  EXPECT_EQ(phases[0].hotspot_ssid, "AP_42");
}

TEST_F(HotspotDownload, ConnectionCutMidFileResumesAtTheStoredOffset) {
  const auto bytes = pattern(1'000'000);
  pen.add_file(std::string(kPath), bytes);
  // The stream breaks after 400000 bytes. The client asks for a stop and then resumes at the
  // length of the part file, so the pen sends 400000 + 600000 bytes, exactly one file.
  pen.set_fault(std::string(kPath), testkit::HotspotFault::cut(400'000));
  auto file = download(bytes.size());
  ASSERT_TRUE(file) << file.error().message;
  // Tells where the attempt that completed the file began, not the first one, which began at 0.
  EXPECT_EQ(file->resumed_from, 400'000u);
  EXPECT_EQ(file->sha256, hex_sha(bytes));
  EXPECT_EQ(read_bytes(final_path), bytes);
  const auto requests = pen.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].command, kTransferStartCommand);
  EXPECT_EQ(requests[1].command, kTransferStopCommand);
  EXPECT_EQ(requests[2].command, kTransferResumeCommand);
  EXPECT_EQ(requests[2].offset, 400'000u);
  EXPECT_EQ(pen.bytes_sent(), bytes.size());  // nothing fetched twice
  bool reported = false;
  for (const auto& p : phases) reported |= p.detail == "attempt 1/3 \u00b7 the pen closed the stream after 400000 of 1000000 bytes";
  EXPECT_TRUE(reported);
}

TEST_F(HotspotDownload, PartFileFromAnEarlierSyncIsResumedAndHashedWhole) {
  const auto bytes = pattern(100);
  pen.add_file(std::string(kPath), bytes);
  // Only bytes 40 to 99 come from the pen. A hash equal to that of all 100 shows that the stored
  // 40 were read back into it.
  write_bytes(part, std::span(bytes).first(40));
  auto file = download(100);
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(file->resumed_from, 40u);
  EXPECT_EQ(file->sha256, hex_sha(bytes));
  ASSERT_EQ(link.frames().size(), 1u);
  // After the three lead bytes comes a length that counts the path and the offset but not the
  // command byte: kPath has 25 characters, so it is 25 + 4 = 29. The offset 40 follows the path as
  // four little-endian bytes.
  std::vector<std::uint8_t> expected{0xFF, 0x55, 0xAA, static_cast<std::uint8_t>(kPath.size() + 4), 0x46};
  expected.insert(expected.end(), kPath.begin(), kPath.end());
  expected.insert(expected.end(), {40, 0, 0, 0});
  EXPECT_EQ(link.frames()[0], expected);
}

TEST_F(HotspotDownload, OversizedOrEmptyPartFileStartsOver) {
  const auto bytes = pattern(100);
  pen.add_file(std::string(kPath), bytes);
  // 120 stored bytes exceed the declared 100 and cannot be the start of this file; 0 bytes leave
  // nothing to resume. Both lead to a plain start request.
  for (std::size_t stale : {120u, 0u}) {
    // The first round leaves a finished file, which the second would reuse without asking the pen.
    std::filesystem::remove(final_path);
    write_bytes(part, pattern(stale));
    auto file = download(100);
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_EQ(file->resumed_from, 0u);
    EXPECT_EQ(read_bytes(final_path), bytes);
    EXPECT_EQ(pen.requests().back().command, kTransferStartCommand);
  }
}

TEST_F(HotspotDownload, ExistingFinalFileIsReusedOrRefused) {
  const auto bytes = pattern(100);
  write_bytes(final_path, bytes);
  auto reused = download(100);
  ASSERT_TRUE(reused);
  // Nothing had to be fetched, so the whole size counts as resumed. The hash is still worked out
  // from the stored file.
  EXPECT_EQ(reused->resumed_from, 100u);
  EXPECT_EQ(reused->sha256, hex_sha(bytes));
  EXPECT_TRUE(pen.requests().empty());
  auto refused = download(101);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, C::TcpSizeMismatch);
  EXPECT_EQ(refused.error().message,
            "existing download " + final_path.string() + " has 100 bytes, expected 101");
}

TEST_F(HotspotDownload, FailureMarkerDropsThePartFile) {
  pen.add_file(std::string(kPath), pattern(5'000));
  pen.set_fault(std::string(kPath), testkit::HotspotFault::failure());
  auto file = download(5'000);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), sync_error(C::TcpTransferFailed, "recording pen reported sendfile failure"));
  // Unlike a cut or a stall, an explicit failure from the pen discards what has arrived, so
  // nothing is left to resume.
  EXPECT_FALSE(std::filesystem::exists(part));
  EXPECT_FALSE(std::filesystem::exists(final_path));
}

TEST_F(HotspotDownload, ShortFileMarkedFinishedIsRetriedNeverCommitted) {
  const auto bytes = pattern(100);
  pen.add_file(std::string(kPath), bytes);
  pen.set_fault(std::string(kPath), testkit::HotspotFault::shortened(60));
  auto file = download(100);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), sync_error(C::TcpTransferTimeout,
                                     "the pen marked the transfer finished after 60 of 100 bytes"));
  EXPECT_FALSE(std::filesystem::exists(final_path));
  EXPECT_EQ(read_bytes(part), std::vector(bytes.begin(), bytes.begin() + 60));
  // Three attempts need two stops: a stop is sent between attempts, not after the last one.
  EXPECT_EQ(link.count(kTransferStopCommand), 2u);
}

TEST_F(HotspotDownload, SilentPenGivesUpAfterThreeAttempts) {
  pen.add_file(std::string(kPath), pattern(100));
  pen.set_fault(std::string(kPath), testkit::HotspotFault::silence());
  auto file = download(100);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), sync_error(C::TcpTransferTimeout, "the pen sent no data within 20s of the transfer request"));
  EXPECT_EQ(link.count(kTransferStopCommand), 2u);
  // No byte was ever stored, so each retry is a new start and not a resume.
  EXPECT_EQ(link.count(kTransferStartCommand), 3u);
}

TEST_F(HotspotDownload, CancellationKeepsWhatArrived) {
  const auto bytes = pattern(4'000'000);
  pen.add_file(std::string(kPath), bytes);
  std::atomic<bool> cancel = false;
  // Cancelling from the first progress event means that at least 512 KiB are already stored, which
  // gives the test a part file to examine.
  env.progress = [&](std::uint64_t, std::uint64_t) { cancel = true; };
  env.cancelled = [&] { return cancel.load(); };
  auto file = download(bytes.size());
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), sync_error(C::SyncCancelled, "recorder sync was cancelled"));
  const auto kept = read_bytes(part);
  ASSERT_GE(kept.size(), 524'288u);
  // What is kept must be an exact prefix of the recording, or a later resume at its length would
  // join the wrong bytes.
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), bytes.begin()));
}

// The pen's recordings stay this user's own: the folders the download makes and the part file
// it writes are closed to everyone else, whatever the umask lets through.
TEST_F(HotspotDownload, FoldersAndPartFileArePrivate) {
  const auto bytes = pattern(4'000'000);
  pen.add_file(std::string(kPath), bytes);
  std::atomic<bool> cancel = false;
  // A cancelled download leaves its part file in place; a finished one would leave none whose mode
  // could be read.
  env.progress = [&](std::uint64_t, std::uint64_t) { cancel = true; };
  env.cancelled = [&] { return cancel.load(); };
  // With this mask, plain creation would give folders 0755 and files 0644, so the modes expected
  // below must come from the download itself. The mask belongs to the whole process and is put
  // back before an ASSERT can leave the test.
  const mode_t old_mask = ::umask(022);
  auto file = download(bytes.size());
  ::umask(old_mask);
  ASSERT_FALSE(file);
  const auto mode = [](const std::filesystem::path& path) {
    struct stat info {};
    // A path that cannot be read gives all bits set, which equals none of the expected modes, so a
    // missing folder fails the test.
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : ~mode_t{0};
  };
  EXPECT_EQ(mode(dir / "batch"), 0700u);
  EXPECT_EQ(mode(dir / "batch/file"), 0700u);
  EXPECT_EQ(mode(part), 0600u);
}

TEST_F(HotspotDownload, HostilePathIsNeverRequested) {
  auto file = download_file(env, 10, part, final_path, "0:/REC/../../etc/passwd", std::nullopt);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), sync_error(C::RecorderListFailed, "recording pen file path is unsafe"));
  EXPECT_TRUE(pen.requests().empty());
}

// A stream the test writes itself, to place markers exactly.
struct ScriptedStream : ::testing::Test {
  testkit::TempDir dir{"pensync-stream"};
  SimulatedPenLink link;
  TransferEnv env = test_env(link, "127.0.0.1:1");
  // ends[0] goes to stream, the side under test; ends[1] plays the pen. A value of -1 in ends[1]
  // tells TearDown() that the peer is already closed, so it is not closed twice.
  int ends[2] = {-1, -1};
  PenStream stream;
  std::uint64_t last = 0;
  // Tests also call this themselves to get a new connection while the folder and its part file
  // stay.
  void SetUp() override {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    stream = PenStream(ends[0]);
  }
  void TearDown() override {
    if (ends[1] >= 0) ::close(ends[1]);
  }
  // Tests can write everything before run() reads, because these small amounts fit into the
  // socket's buffer and write() does not block. A failed ASSERT leaves only this helper, not the
  // calling test.
  void send(std::string_view bytes) { ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  void close_peer() {
    ::close(ends[1]);
    ends[1] = -1;
  }
  AttemptResult run(std::uint64_t declared) {
    DownloadLimits limits;
    limits.expected_bytes = declared;
    // Short limits keep the tests with a silent peer quick, but they must stay above the 20 ms
    // pause in the split marker test.
    limits.receive_timeout = std::chrono::milliseconds(50);
    limits.marker_timeout = std::chrono::milliseconds(50);
    return download_to_part(stream, dir / "source.opus.part", dir / "source.opus", limits, env, kPath, last);
  }
};

TEST_F(ScriptedStream, MarkerSplitOverTwoReadsNeverReachesTheFile) {
  const std::string data(60, 'x');
  std::thread writer([&] {
    // The first write ends in the first 8 of the marker's 16 bytes. They must be held back until
    // the rest arrives; written out at once, they would end up in the file as 8 bytes of sound
    // data after the 60.
    send(data + "sendfile");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    send(" finish!");
  });
  auto result = run(100);
  // Joined before the first ASSERT, since leaving the test with a joinable thread would terminate
  // the process.
  writer.join();
  // Finished before the declared size: a short file, kept for the next attempt, not committed.
  ASSERT_FALSE(result);
  EXPECT_EQ(std::get<RetryableFailure>(result.error()).message,
            "the pen marked the transfer finished after 60 of 100 bytes");
  EXPECT_FALSE(std::filesystem::exists(dir / "source.opus"));
  const auto stored = read_bytes(dir / "source.opus.part");
  EXPECT_EQ(std::string(stored.begin(), stored.end()), data);
}

TEST_F(ScriptedStream, TrailingMarkerDecides) {
  enum class Outcome { Committed, Failed, Retried };
  struct Case {
    std::string trailer;
    Outcome outcome;
  };
  // All 100 declared bytes have arrived, and what follows decides. A finish marker counts even
  // after a newline. A failure marker counts only when it stands alone: with a newline before or
  // after it, it is handled like a missing marker, and the part file is kept for a retry.
  for (const auto& c : std::vector<Case>{{"sendfile finish!", Outcome::Committed},
                                        {"\nsendfile finish!", Outcome::Committed},
                                        {"sendfile failure!", Outcome::Failed},
                                        {"sendfile failure!\n", Outcome::Retried},
                                        {"\nsendfile failure!", Outcome::Retried},
                                        {"", Outcome::Retried},
                                        {"garbage", Outcome::Retried}}) {
    SCOPED_TRACE(c.trailer);
    // Files from the round before would be resumed or mistaken for this round's result.
    std::filesystem::remove(dir / "source.opus");
    std::filesystem::remove(dir / "source.opus.part");
    SetUp();
    send(std::string(100, 'y') + c.trailer);
    close_peer();
    auto result = run(100);
    switch (c.outcome) {
      case Outcome::Committed:
        ASSERT_TRUE(result);
        EXPECT_EQ(result->bytes, 100u);
        EXPECT_EQ(read_bytes(dir / "source.opus").size(), 100u);
        break;
      case Outcome::Failed:
        ASSERT_FALSE(result);
        // The error is a variant of a final RecorderSyncError and a RetryableFailure. std::get
        // throws on the wrong one, so this line also checks which kind came back.
        EXPECT_EQ(std::get<RecorderSyncError>(result.error()).code, C::TcpTransferFailed);
        EXPECT_FALSE(std::filesystem::exists(dir / "source.opus.part"));
        break;
      case Outcome::Retried:
        ASSERT_FALSE(result);
        EXPECT_EQ(std::get<RetryableFailure>(result.error()).message,
                  "the pen sent no finish marker after 100 bytes");
        EXPECT_FALSE(std::filesystem::exists(dir / "source.opus"));
        EXPECT_EQ(read_bytes(dir / "source.opus.part").size(), 100u);
        break;
    }
  }
}

TEST_F(ScriptedStream, ACompletePartFileIsCommittedOnlyOnTheFinishMarker) {
  std::filesystem::create_directories(dir);
  // The part file already has the declared size, so the stream brings the marker and no data, and
  // resumed_from is the full 100. Size alone is not enough: the empty trailer in
  // TrailingMarkerDecides leaves the same 100 bytes uncommitted.
  write_bytes(dir / "source.opus.part", std::vector<std::uint8_t>(100, 'y'));
  send("sendfile finish!");
  auto result = run(100);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->resumed_from, 100u);
  EXPECT_EQ(read_bytes(dir / "source.opus").size(), 100u);
}

TEST_F(ScriptedStream, EarlyCloseAndStallAreRetryable) {
  send(std::string(60, 'z'));
  close_peer();
  auto closed = run(100);
  ASSERT_FALSE(closed);
  EXPECT_EQ(std::get<RetryableFailure>(closed.error()).message, "the pen closed the stream after 60 of 100 bytes");
  EXPECT_EQ(read_bytes(dir / "source.opus.part").size(), 60u);

  // A new connection over the same folder: the 60 stored bytes count, so the stall is reported at
  // 60 + 10 = 70. The peer stays open this time, which makes the silence a stall and not a close.
  SetUp();
  send(std::string(10, 'z'));  // the resumed transfer gets 10 more bytes, then silence
  auto stalled = run(100);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(std::get<RetryableFailure>(stalled.error()).message, "the transfer stalled for 30s at 70 of 100 bytes");
  EXPECT_EQ(read_bytes(dir / "source.opus.part").size(), 70u);
}

TEST_F(ScriptedStream, EmptyDeclaredSizeIsRefused) {
  // Refused with a final error, not a retryable one: asking again would not change a declared size
  // of 0.
  auto result = run(0);
  ASSERT_FALSE(result);
  EXPECT_EQ(std::get<RecorderSyncError>(result.error()),
            sync_error(C::TcpSizeMismatch, "recording pen returned an empty file size"));
}

TEST(PenProtocol, Markers) {
  const auto bytes = [](std::string_view s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
  };
  EXPECT_EQ(detect_marker(bytes("sendfile finis")), std::nullopt);
  // The position is the index of the marker's first byte, which is also the number of data bytes
  // in front of it.
  EXPECT_EQ(detect_marker(bytes("ab" + std::string(kFinishMarker))), (MarkerHit{2, CompletionMarker::Finish}));
  EXPECT_EQ(detect_marker(bytes("sendfile failure")), std::nullopt);
  auto both = bytes("xyz" + std::string(kFailureMarker) + std::string(10, '.') + std::string(kFinishMarker));
  // The earliest marker wins: the failure at index 3 decides, although a finish marker follows
  // later in the same buffer.
  EXPECT_EQ(detect_marker(both), (MarkerHit{3, CompletionMarker::Failure}));
}

TEST(PenProtocol, RequestFramesAndPaths) {
  auto resume = transfer_request_frame("0:/a", 1000);
  ASSERT_TRUE(resume);
  // The length 0x08 is 4 path bytes plus 4 offset bytes, and 1000 is 0x03E8, sent low byte first
  // as E8 03 00 00.
  EXPECT_EQ(*resume, (std::vector<std::uint8_t>{0xFF, 0x55, 0xAA, 0x08, 0x46, '0', ':', '/', 'a', 0xE8, 0x03, 0, 0}));
  // Both length refusals are met at 251 bytes: here 3 + 248 path characters with no offset, below
  // 3 + 244 characters plus the 4 offset bytes of a resume.
  EXPECT_EQ(transfer_request_frame(std::string("0:/") + std::string(248, 'a'), 0).error(),
            "recording pen file path is too long");
  EXPECT_EQ(transfer_request_frame(std::string("0:/") + std::string(244, 'a'), 5).error(),
            "recording pen resume path is too long");
  // 2^32 is the first offset that does not fit into four bytes.
  EXPECT_EQ(transfer_request_frame("0:/a", std::uint64_t{1} << 32).error(),
            "recording pen resume offset exceeds 4 bytes");
  struct Case {
    std::string path;
    bool safe;
  };
  // A path needs the 0:/ prefix. Two dots are refused only as a whole segment, so ..x passes.
  // Control characters are refused, including U+0085 in its two-byte form C2 85, and so is a byte
  // that is not valid UTF-8, while an accented letter is fine.
  for (const auto& c : std::vector<Case>{{"0:/REC/A.opus", true}, {"0:/", true}, {"0:", false},
                                        {"/REC/A.opus", false}, {"0:/REC/../x", false}, {"0:/REC/..x", true},
                                        {"0:/a\tb", false}, {"0:/..", false}, {"0:/a\xC2\x85", false},
                                        {"0:/\xFF.opus", false}, {"0:/caf\xC3\xA9", true}}) {
    EXPECT_EQ(is_safe_path(c.path), c.safe) << c.path;
  }
}

TEST(PenProtocol, ConnectRetriesTenTimesThenFails) {
  // A port nobody listens on: bound and closed again.
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed address asks for port 0, so the system picks a free port, and getsockname() below
  // tells which one.
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  SimulatedPenLink link;
  auto env = test_env(link, "127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
  int pauses = 0;
  // Counts the pauses and returns at once, so the retries take no real waiting time.
  env.sleep = [&](std::chrono::milliseconds d) {
    EXPECT_EQ(d, std::chrono::seconds(1));
    ++pauses;
  };
  auto stream = connect_with_retry(env, std::chrono::seconds(2));
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error().code, C::TcpConnectFailed);
  // Ten tries have nine pauses between them; none follows the last.
  EXPECT_EQ(pauses, 9);
  EXPECT_FALSE(pen_endpoint_reachable(env.endpoint));
  EXPECT_EQ(connect_pen("not an address", std::chrono::seconds(1)).error().code, C::TcpConnectFailed);
}

TEST(PenProtocol, HashAndTail) {
  testkit::TempDir dir{"pensync-hash"};
  write_bytes(dir / "empty", {});
  // An empty file still has a hash, while a missing one is reported as a storage error.
  EXPECT_EQ(hash_file(dir / "empty").value(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hash_file(dir / "missing").error().code, C::LocalStorageFailed);
  write_bytes(dir / "hundred", std::vector<std::uint8_t>(100, 'A'));
  std::string hex;
  // 0x41 is the letter A. Only the last 32 of the 100 bytes are shown, first in hex and then as
  // quoted text.
  for (int i = 0; i < 32; ++i) hex += "41";
  EXPECT_EQ(file_tail(dir / "hundred"), hex + " (\"" + std::string(32, 'A') + "\")");
  // Gives a fixed text instead of an error, so a caller can put the result into a message without
  // handling a failure.
  EXPECT_EQ(file_tail(dir / "missing"), "<unavailable>");
}

TEST(PenProtocol, TailShowsTheBytesAsADebugString) {
  testkit::TempDir dir{"pensync-tail"};
  struct Case {
    std::string bytes;
    std::string shown;
  };
  for (const auto& c : std::vector<Case>{
           {"\xe5\xbd\x95\xe9\x9f\xb3", "\xe5\xbd\x95\xe9\x9f\xb3"},  // valid Chinese text stays as it is
           {std::string("a\0b", 3), "a\\0b"},
           {"q\"\\\t\r\n", "q\\\"\\\\\\t\\r\\n"},
           {"\x01\x7f", "\\u{1}\\u{7f}"},
           {"\xc2\x85", "\\u{85}"},
           {"a\xff" "b", "a\xef\xbf\xbd" "b"},             // an invalid byte is one replacement character
           {"\xe5\xbd", "\xef\xbf\xbd"},                // a cut-off sequence is one replacement character
           {"\xe5\xbdx", "\xef\xbf\xbdx"},
           {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate is three
       }) {
    SCOPED_TRACE(c.shown);
    write_bytes(dir / "tail", std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end()));
    std::string hex;
    // Read as unsigned char, because a plain char of 0x80 or more may be negative and would be
    // printed with a minus sign.
    for (unsigned char b : c.bytes) hex += fmt::format("{:02x}", b);
    EXPECT_EQ(file_tail(dir / "tail"), hex + " (\"" + c.shown + "\")");
  }
  // The last 32 bytes may begin inside a character: its stray continuation bytes are replaced.
  const std::string long_text = "\xe5\xbd\x95" + std::string(31, 'a');
  write_bytes(dir / "tail", std::vector<std::uint8_t>(long_text.begin(), long_text.end()));
  // The text has 3 + 31 = 34 bytes, so the last 32 begin at 0x95, the third byte of the character.
  // That lone byte becomes one replacement character before the 31 letters.
  EXPECT_TRUE(file_tail(dir / "tail").ends_with(" (\"\xef\xbf\xbd" + std::string(31, 'a') + "\")"));
}

}  // namespace
}  // namespace minutes::recorder_sync
