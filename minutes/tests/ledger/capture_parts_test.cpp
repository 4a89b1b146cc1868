// The ledger's capture sessions, parts, outbox and upload backend bindings: what is due for
// upload, how attempts are counted, that a part and its outbox row settle together, and which
// backend an upload belongs to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "minutes/ledger/runtime_ledger.hpp"
#include "ledger_fixture.hpp"

namespace minutes::ledger {
namespace {

using testing::LedgerTest;
using testing::ok;

// Runs a real runtime ledger on a temporary archive root and checks how capture sessions, parts
// and outbox rows act on one another. Tests usually store a session first, then register parts and
// queue them, since a due part is listed only through its session. Results are read back through
// the ledger's own calls, or by plain SQL on its connection where a column is not exposed or a
// damaged state has to be set up. The fixture's builders supply valid records that each test
// alters in one or two fields, and each test starts with an empty ledger.
class LedgerPartsTest : public LedgerTest {
 protected:
  // The base SetUp has to run first, because it creates the directory that root_ points into and
  // open() uses root_. The ledger sits in an optional so that it can be built here rather than in
  // the constructor, when no root exists yet.
  void SetUp() override {
    LedgerTest::SetUp();
    ledger_.emplace(open());
  }
  RuntimeLedger& ledger() { return *ledger_; }

  CaptureSessionRecord session(std::string meeting, std::string stream) {
    CaptureSessionRecord s;
    s.meeting_id = std::move(meeting);
    s.stream_id = std::move(stream);
    s.workspace_id = "ws-1";
    s.workspace_platform = "tovra";
    s.organization_id = "org-1";
    s.subject_key = "0123456789abcdef0123456789abcdef";
    s.started_at = "2025-03-04T05:06:07+00:00";
    s.status = "recording";
    return s;
  }
  // Part n covers (n - 1) * 100 up to n * 100, so part 2 runs from 100 to 200 and consecutive
  // parts adjoin. The length of 100 and the 1000 bytes are the same for any n, which lets totals
  // be worked out as multiples of the part count.
  PartRecord part(std::string meeting, std::string stream, std::int64_t n,
                  std::string status = "pending") {
    return PartRecord{std::move(meeting), std::move(stream), n,           (n - 1) * 100,
                      n * 100,            100,               "sha-" + std::to_string(n), 1000,
                      std::move(status)};
  }
  // The (meeting, stream, part, attempts) of what is due now.
  std::vector<std::tuple<std::string, std::string, std::int64_t, std::int64_t>> due() {
    // The ledger's order is kept as it comes, so a comparison with due() checks the sequence as
    // well as the contents.
    std::vector<std::tuple<std::string, std::string, std::int64_t, std::int64_t>> out;
    for (const auto& p : ok(ledger().pending_uploads())) {
      out.emplace_back(p.meeting_id, p.stream_id, p.part_number, p.attempts);
    }
    return out;
  }
  // Gives nullopt both when the outbox row is absent and when its error is NULL, so a test that
  // must tell these apart needs a second check. The stream is not part of the condition, so the
  // answer is definite only while a part number occurs in one stream of the meeting.
  std::optional<std::string> last_error(const std::string& meeting, std::int64_t n) {
    return ledger()
        .connection()
        .query_row<std::optional<std::string>>(
            "SELECT last_error FROM outbox WHERE meeting_id = ?1 AND part_number = ?2", meeting, n)
        .value()
        .value_or(std::nullopt);
  }
  // An absent part reads as an empty string, which equals none of the statuses the tests expect,
  // so a lost row shows up as a failed comparison.
  std::string status(const std::string& meeting, const std::string& stream, std::int64_t n) {
    return ledger()
        .connection()
        .query_row<std::string>(
            "SELECT status FROM parts WHERE meeting_id = ?1 AND stream_id = ?2 AND part_number = ?3",
            meeting, stream, n)
        .value()
        .value_or("");
  }
  std::int64_t outbox_rows() {
    return ledger().connection().query_row<std::int64_t>("SELECT COUNT(*) FROM outbox").value().value();
  }

  std::optional<RuntimeLedger> ledger_;
};

TEST_F(LedgerPartsTest, DuePartsComeInStreamOrderWithTheirSessionAndAttempts) {
  ok(ledger().upsert_capture_session(session("m1", "mic")));
  auto legacy = session("m2", "mix");
  ok(ledger().upsert_capture_session(legacy));
  // A session written before subject keys and platforms were recorded.
  ASSERT_TRUE(ledger().connection().exec(
      "UPDATE capture_sessions SET workspace_platform = NULL, subject_key = NULL WHERE "
      "meeting_id = 'm2'"));
  // The parts are registered out of order on purpose: a list that merely followed insertion would
  // start with part 2 and fail the checks below.
  for (std::int64_t n : {2, 1, 3}) ok(ledger().register_part(part("m1", "mic", n)));
  ok(ledger().register_part(part("m2", "mix", 1)));
  // A stream without a session is never listed, however due its parts are.
  ok(ledger().register_part(part("m3", "orphan", 1)));
  ok(ledger().enqueue_upload("m1", "mic", 1, std::nullopt));
  ok(ledger().enqueue_upload("m1", "mic", 3, "9999-01-01T00:00:00+00:00"));  // later
  ok(ledger().enqueue_upload("m2", "mix", 1, "2000-01-01T00:00:00+00:00"));  // past
  ok(ledger().enqueue_upload("m3", "orphan", 1, std::nullopt));

  auto pending = ok(ledger().pending_uploads());
  // Five parts are registered and three are due: part 3 of m1 waits for its time in 9999, and the
  // orphan has no session. Later lines index up to 2, so a wrong size must stop the test here.
  ASSERT_EQ(pending.size(), 3u);
  // The whole record is compared: session fields, then the range 0 to 100 of part 1, its length,
  // checksum and byte length, and last the attempts, which are 0 because queueing is not an
  // attempt.
  EXPECT_EQ(pending[0], (PendingPartUpload{"m1", "mic", "ws-1", "tovra",
                                           "0123456789abcdef0123456789abcdef", 1, 0, 100, 100,
                                           "sha-1", 1000, 0}));
  // Part 2 has no outbox row and is due all the same.
  EXPECT_EQ(pending[1].part_number, 2);
  EXPECT_EQ(pending[2].meeting_id, "m2");
  // A NULL platform is read as the default platform, while a NULL subject key becomes an empty
  // string. Callers therefore get a plain value for both columns.
  EXPECT_EQ(pending[2].workspace_platform, "wexel");
  EXPECT_EQ(pending[2].subject_key, "");
}

TEST_F(LedgerPartsTest, RetriesCountAttemptsAndAFinalFailureDropsThePartForGood) {
  ok(ledger().upsert_capture_session(session("m1", "mic")));
  ok(ledger().register_part(part("m1", "mic", 1)));
  ok(ledger().register_part(part("m1", "mic", 2)));
  ok(ledger().enqueue_upload("m1", "mic", 1, std::nullopt));
  ok(ledger().enqueue_upload("m1", "mic", 2, std::nullopt));

  // Each retryable failure adds one attempt: 0 after queueing, 1 after the timeout, 2 after the
  // 503. The second one also replaces the stored error and sets a retry time already past, so the
  // part is due again at once.
  ok(ledger().record_upload_failure("m1", "mic", 1, true, std::nullopt, "timed out"));
  ok(ledger().record_upload_failure("m1", "mic", 1, true, "2000-01-01T00:00:00+00:00", "503"));
  EXPECT_EQ(last_error("m1", 1), "503");
  using Due = std::vector<std::tuple<std::string, std::string, std::int64_t, std::int64_t>>;
  EXPECT_EQ(due(), (Due{{"m1", "mic", 1, 2}, {"m1", "mic", 2, 0}}));
  // Queued again: the count stays, the time is new and the error cleared.
  ok(ledger().enqueue_upload("m1", "mic", 1, "9999-01-01T00:00:00+00:00"));
  EXPECT_EQ(last_error("m1", 1), std::nullopt);
  // The future time alone hides part 1, as its status is still pending. Queueing it once more
  // without a time makes it due again, and the attempts of 2 seen then prove that its outbox row
  // was updated, not recreated.
  EXPECT_EQ(due(), (Due{{"m1", "mic", 2, 0}}));
  ok(ledger().enqueue_upload("m1", "mic", 1, std::nullopt));
  EXPECT_EQ(due(), (Due{{"m1", "mic", 1, 2}, {"m1", "mic", 2, 0}}));

  // A final failure stores neither time nor error: the part is failed and leaves the outbox.
  ok(ledger().record_upload_failure("m1", "mic", 2, false, "9999-01-01T00:00:00+00:00", "gone"));
  EXPECT_EQ(status("m1", "mic", 2), "failed");
  EXPECT_EQ(due(), (Due{{"m1", "mic", 1, 2}}));
  // The one row left belongs to part 1. Part 2 lost its row along with its pending status, so
  // neither the row nor the missing-row rule can bring it back as due.
  EXPECT_EQ(outbox_rows(), 1);
  // A retry of a part with no outbox row changes nothing; the part stays due.
  ok(ledger().register_part(part("m1", "mic", 3)));
  ok(ledger().record_upload_failure("m1", "mic", 3, true, "9999-01-01T00:00:00+00:00", "x"));
  // Part 3 shows 0 attempts and is still listed, so the failure call created no outbox row: a new
  // row would have carried the 9999 time and hidden the part.
  EXPECT_EQ(due(), (Due{{"m1", "mic", 1, 2}, {"m1", "mic", 3, 0}}));

  ok(ledger().mark_part_uploaded("m1", "mic", 1));
  ok(ledger().mark_part_uploaded("m1", "mic", 3));  // never queued: still marked
  EXPECT_EQ(status("m1", "mic", 1), "uploaded");
  EXPECT_EQ(status("m1", "mic", 3), "uploaded");
  EXPECT_EQ(due(), Due{});
  EXPECT_EQ(outbox_rows(), 0);
}

// Settling a part takes two writes, its status in parts and the removal of its outbox row.
// Blocking the second one shows whether the first is rolled back; without that, a part could be
// marked uploaded and still have a queue entry.
TEST_F(LedgerPartsTest, APartAndItsOutboxRowSettleTogetherOrNotAtAll) {
  ok(ledger().upsert_capture_session(session("m1", "mic")));
  ok(ledger().register_part(part("m1", "mic", 1)));
  ok(ledger().enqueue_upload("m1", "mic", 1, std::nullopt));
  // The outbox row cannot be removed: both settling operations fail and change nothing.
  ASSERT_TRUE(ledger().connection().exec(
      "CREATE TRIGGER keep_outbox BEFORE DELETE ON outbox BEGIN SELECT RAISE(ABORT, 'kept'); END"));
  auto uploaded = ledger().mark_part_uploaded("m1", "mic", 1);
  ASSERT_FALSE(uploaded);
  EXPECT_EQ(uploaded.error().kind(), LedgerError::Kind::Sqlite);
  // The text given to RAISE has to come through in the error message, which proves that the call
  // failed because of the trigger and not for some other reason.
  EXPECT_NE(uploaded.error().message().find("kept"), std::string::npos) << uploaded.error().display();
  EXPECT_FALSE(ledger().record_upload_failure("m1", "mic", 1, false, std::nullopt, "final"));
  EXPECT_EQ(status("m1", "mic", 1), "pending");
  EXPECT_EQ(outbox_rows(), 1);
  // Being back in autocommit mode means the failed calls left no transaction open. An open one
  // would swallow later writes on this connection and could block other connections to the file.
  EXPECT_TRUE(ledger().connection().in_autocommit());
  ASSERT_TRUE(ledger().connection().exec("DROP TRIGGER keep_outbox"));
  // The same call succeeds once the trigger is gone, so a failed settlement can simply be
  // repeated.
  ok(ledger().mark_part_uploaded("m1", "mic", 1));
  EXPECT_EQ(status("m1", "mic", 1), "uploaded");
}

TEST_F(LedgerPartsTest, APendingPartIsRegisteredWithItsOutboxRowOrNotAtAll) {
  ok(ledger().upsert_capture_session(session("m1", "mic")));
  // The outbox takes no row: the part is not registered either.
  ASSERT_TRUE(ledger().connection().exec(
      "CREATE TRIGGER no_outbox BEFORE INSERT ON outbox BEGIN SELECT RAISE(ABORT, 'full'); END"));
  // The mirror image of settling: the part and its queue entry are inserted together, so when the
  // outbox insert is aborted the part must vanish too.
  EXPECT_FALSE(ledger().register_pending_part(part("m1", "mic", 1, "uploaded")));
  EXPECT_TRUE(ledger().meeting_parts("m1").value().empty());
  EXPECT_TRUE(ledger().connection().in_autocommit());
  ASSERT_TRUE(ledger().connection().exec("DROP TRIGGER no_outbox"));

  // Registered as pending whatever status it came with, queued and due at once.
  ok(ledger().register_pending_part(part("m1", "mic", 1, "uploaded")));
  // Plain registration writes no outbox row, so part 2 reports queued as false. It still counts
  // among the two pending uploads, because being due does not depend on being queued.
  ok(ledger().register_part(part("m1", "mic", 2)));
  const auto parts = ledger().meeting_parts("m1").value();
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].part.status, "pending");
  EXPECT_TRUE(parts[0].queued);
  EXPECT_FALSE(parts[1].queued);
  EXPECT_EQ(ledger().pending_uploads().value().size(), 2u);
  ok(ledger().mark_part_uploaded("m1", "mic", 1));
  EXPECT_FALSE(ledger().meeting_parts("m1").value()[0].queued);
  // A meeting without parts gives an empty list and not an error.
  EXPECT_TRUE(ledger().meeting_parts("m2").value().empty());
}

TEST_F(LedgerPartsTest, PartsAreReRegisteredInPlaceAndAnUnknownStatusIsRefused) {
  ok(ledger().register_part(part("m1", "mic", 1)));
  // No session was stored here, so registering a part does not require one. The creation time is
  // kept to compare after the second registration.
  const auto created = ledger().connection().query_row<std::string>("SELECT created_at FROM parts").value();
  auto again = part("m1", "mic", 1, "missing");
  again.byte_length = 42;
  ok(ledger().register_part(again));
  // No condition is needed, since the second registration must have replaced the only row. The new
  // byte length (42 for 1000) and status are taken over, while created_at stays.
  auto row = ledger().connection().query_row<std::int64_t, std::string, std::string>(
      "SELECT byte_length, status, created_at FROM parts");
  ASSERT_TRUE(row && *row);
  EXPECT_EQ(std::get<0>(**row), 42);
  EXPECT_EQ(std::get<1>(**row), "missing");
  EXPECT_EQ(std::get<2>(**row), created);
  EXPECT_TRUE(created->ends_with("+00:00")) << *created;

  // The kind Sqlite shows that the unknown status is turned down by the database itself, not by a
  // check made before the write.
  auto refused = ledger().register_part(part("m1", "mic", 2, "lost"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), LedgerError::Kind::Sqlite);
}

TEST_F(LedgerPartsTest, SessionsKeepTheirStartAndGiveTheLeasePlatformStreamAndTotals) {
  // With no session stored, these lookups succeed with nullopt, so callers can tell an unknown
  // meeting from a failed read.
  EXPECT_EQ(ok(ledger().capture_session_platform("m1")), std::nullopt);
  EXPECT_EQ(ok(ledger().capture_session_lease("m1")), std::nullopt);
  EXPECT_EQ(ok(ledger().capture_session_final_declaration("m1")), std::nullopt);

  auto mic = session("m1", "mic");
  mic.client_instance_id = "instance-a";
  mic.session_epoch = 3;
  ok(ledger().upsert_capture_session(mic));
  auto mix = session("m1", "mix");  // no lease: never the lease's stream
  ok(ledger().upsert_capture_session(mix));
  // Rewritten later: every column but the start is the new one's.
  mic.started_at = "2030-01-01T00:00:00+00:00";
  mic.status = "stopped";
  mic.session_epoch = 4;
  mic.degraded = true;
  mic.degradation_reason = "microphone lost";
  // Sessions are keyed by meeting and stream, so this replaces the mic row and leaves mix alone.
  // The start time of 2030 is ignored, and the epoch moves from 3 to 4, as the lease below shows.
  ok(ledger().upsert_capture_session(mic));
  auto row = ledger().connection().query_row<std::string, std::string, bool, std::optional<std::string>>(
      "SELECT started_at, status, degraded, degradation_reason FROM capture_sessions WHERE "
      "stream_id = 'mic'");
  ASSERT_TRUE(row && *row);
  EXPECT_EQ(*row, std::make_optional(std::make_tuple(std::string("2025-03-04T05:06:07+00:00"),
                                                     std::string("stopped"), true,
                                                     std::optional<std::string>("microphone lost"))));

  EXPECT_EQ(ok(ledger().capture_session_lease("m1")),
            std::optional<CaptureSessionLease>(CaptureSessionLease{"instance-a", 4}));
  EXPECT_EQ(ok(ledger().capture_session_platform("m1")), std::optional<std::string>("tovra"));
  EXPECT_EQ(ok(ledger().capture_session_stream_id("m1")), std::optional<std::string>("mic"));

  // Totals over every stream and every status.
  ok(ledger().register_part(part("m1", "mic", 1)));
  ok(ledger().register_part(part("m1", "mix", 1, "uploaded")));
  ok(ledger().register_part(part("m1", "mix", 2, "failed")));
  ok(ledger().register_part(part("m2", "mic", 1)));
  // Three parts of m1 count, one from mic and two from mix, giving 3 * 100 = 300 and 3 * 1000 =
  // 3000. The part of m2 has the same stream name but belongs to another meeting.
  EXPECT_EQ(ok(ledger().capture_session_final_declaration("m1")),
            std::optional<FinalDeclaration>(FinalDeclaration{3, 300, 3000}));

  // A lease without an epoch cannot be read.
  ASSERT_TRUE(ledger().connection().exec("UPDATE capture_sessions SET session_epoch = NULL"));
  // The instance id is still stored, so this is half a lease. It is reported as an error and not
  // as nullopt, which would look like a meeting without a lease.
  EXPECT_FALSE(ledger().capture_session_lease("m1"));
}

TEST_F(LedgerPartsTest, TheFirstBackendBindingOfAnUploadStands) {
  EXPECT_EQ(ok(ledger().upload_backend("archive", "m1")), std::nullopt);
  // The result tells whether the given backend is the one that holds: true for a first binding,
  // true again for the same address, false for a different one, which leaves the stored address as
  // it was.
  EXPECT_TRUE(ok(ledger().bind_upload_backend("archive", "m1", "https://a.example/")));
  EXPECT_TRUE(ok(ledger().bind_upload_backend("archive", "m1", "https://a.example/")));
  EXPECT_FALSE(ok(ledger().bind_upload_backend("archive", "m1", "https://b.example/")));
  EXPECT_EQ(ok(ledger().upload_backend("archive", "m1")),
            std::optional<std::string>("https://a.example/"));
  // Kinds are separate.
  EXPECT_TRUE(ok(ledger().bind_upload_backend("recorder", "m1", "https://b.example/")));
}

TEST_F(LedgerPartsTest, UnboundUploadsAreFoundByPlatformAndBoundInOneCall) {
  auto legacy = session("m-legacy", "mic");
  ok(ledger().upsert_capture_session(legacy));
  ASSERT_TRUE(ledger().connection().exec(
      "UPDATE capture_sessions SET workspace_platform = NULL WHERE meeting_id = 'm-legacy'"));
  ok(ledger().upsert_capture_session(session("m-tovra", "mic")));
  ok(ledger().upsert_capture_session(session("m-bound", "mic")));
  ok(ledger().bind_upload_backend("archive", "m-bound", "https://old.example/"));
  ASSERT_TRUE(ledger().connection().exec(
      "INSERT INTO recorder_sync_batches (id, subject_key, workspace_id, workspace_platform, "
      "device_id, status, created_at, updated_at) VALUES ('b1', 'k', 'w', 'tovra', 'pen', "
      "'selected', 't', 't'), ('b2', 'k', 'w', 'other', 'pen', 'selected', 't', 't')"));

  // The list covers capture sessions and recorder batches, and tovra appears once although both
  // m-tovra and b1 have it. The legacy session gives wexel and b2 gives other. Sorting keeps the
  // test independent of the order returned.
  auto platforms = ok(ledger().unbound_upload_platforms());
  std::sort(platforms.begin(), platforms.end());
  EXPECT_EQ(platforms, (std::vector<std::string>{"other", "tovra", "wexel"}));

  // One call binds sessions under the archive kind and batches under the recorder kind, for the
  // named platform only.
  ok(ledger().bind_existing_uploads("tovra", "https://new.example/"));
  EXPECT_EQ(ok(ledger().upload_backend("archive", "m-tovra")),
            std::optional<std::string>("https://new.example/"));
  EXPECT_EQ(ok(ledger().upload_backend("recorder", "b1")),
            std::optional<std::string>("https://new.example/"));
  // A binding to another backend stays; sessions without a platform are the default one's.
  EXPECT_EQ(ok(ledger().upload_backend("archive", "m-bound")),
            std::optional<std::string>("https://old.example/"));
  EXPECT_EQ(ok(ledger().upload_backend("archive", "m-legacy")), std::nullopt);
  ok(ledger().bind_existing_uploads("wexel", "https://w.example/"));
  EXPECT_EQ(ok(ledger().upload_backend("archive", "m-legacy")),
            std::optional<std::string>("https://w.example/"));
  // Only batch b2 is still unbound, as no call named its platform.
  EXPECT_EQ(ok(ledger().unbound_upload_platforms()), std::vector<std::string>{"other"});
}

TEST_F(LedgerPartsTest, TwoLedgersOnOneFileSeeEachOthersWrites) {
  // A second ledger on the same root has its own connection to the same file. The session is
  // written through one and the part through the other, so the pending upload is found only if
  // both writes are visible to the reader.
  auto second = open();
  ok(ledger().upsert_capture_session(session("m1", "mic")));
  ok(second.register_part(part("m1", "mic", 1)));
  ok(ledger().record_event("m1", "mic", "started", std::nullopt));
  ok(second.record_event("m1", "mic", "part", "1"));
  EXPECT_EQ(ok(ledger().pending_uploads()).size(), 1u);
  auto events = second.connection().query_all<std::string, std::optional<std::string>, std::string>(
      "SELECT event, detail, occurred_at FROM events ORDER BY id");
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ(std::get<1>((*events)[1]), std::optional<std::string>("1"));
  EXPECT_TRUE(std::get<2>((*events)[0]).ends_with("+00:00"));
}

}  // namespace
}  // namespace minutes::ledger
