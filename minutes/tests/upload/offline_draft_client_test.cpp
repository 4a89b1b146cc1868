// The offline draft client against the minutes service stand-in: the error of a non-2xx answer,
// unreadable and oversized answers, transport failures, URLs, and the chunk layout.
#include "minutes/upload/offline_draft_client.hpp"

#include <gtest/gtest.h>

#include "minutes/ledger/archive_files.hpp"
#include "testkit/fault_plan.hpp"
#include "upload_fixture.hpp"

namespace minutes::upload {
namespace {

using testkit::Fault;

TEST(OfflineDraftErrorTest, ANonSuccessAnswerIsReadFromItsBodyOrItsStatus) {
  struct Case {
    int status;
    std::string body;
    std::string code;
    // The body's own message is kept as it is (" gone "). If it is missing or blank, the body text
    // is used, trimmed and cut to 240 characters.
    std::string message;
    // An explicit flag in the body wins, as in the 503 case. Without one, 409, 429 and the 5xx
    // answers count as retryable and the other statuses here do not.
    bool retryable;
    // An empty requestId is kept as "", which is different from an answer that has none.
    std::optional<std::string> request_id;
  };
  // The two leading spaces are trimmed before the cut, so what remains is "<html>" with 6
  // characters and 234 of the x's: 240 together.
  const std::string html = "  <html>" + std::string(300, 'x') + "</html>";
  // The code is taken from the body, at the top level or inside data, and otherwise from the
  // status. A code that is not a string, such as 7, counts as missing, and so does a body that is
  // JSON but not an object.
  for (const Case& c : std::vector<Case>{
           {409, R"({"data":{"code":"REVISION_CONFLICT"},"message":"stale"})", "REVISION_CONFLICT",
            "stale", true, std::nullopt},
           {409, R"({"code":"OTHER","retryable":false,"requestId":""})", "OTHER", R"({"code":"OTHER","retryable":false,"requestId":""})",
            false, ""},
           {502, html, "INTERNAL_ERROR", "<html>" + std::string(234, 'x'), true, std::nullopt},
           {400, "", "MINUTES_INVALID_ARGUMENT", "", false, std::nullopt},
           {401, "[1]", "UNAUTHORIZED", "[1]", false, std::nullopt},
           {403, R"({"message":"  "})", "FORBIDDEN", R"({"message":"  "})", false, std::nullopt},
           {404, R"({"message":" gone "})", "OFFLINE_DRAFT_NOT_FOUND", " gone ", false, std::nullopt},
           {429, R"({"code":7})", "NATIVE_UPLOAD_FAILED", R"({"code":7})", true, std::nullopt},
           {418, "teapot", "NATIVE_UPLOAD_FAILED", "teapot", false, std::nullopt},
           {503, R"({"retryable":false,"requestId":"r-9"})", "INTERNAL_ERROR",
            R"({"retryable":false,"requestId":"r-9"})", false, "r-9"},
       }) {
    SCOPED_TRACE(c.body);
    OfflineDraftError e = offline_draft_response_error(c.status, c.body);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.retryable, c.retryable);
    EXPECT_EQ(e.request_id, c.request_id);
    EXPECT_EQ(e.status, c.status);
  }
  // 240 characters, not bytes.
  std::string cjk;
  for (int i = 0; i < 300; ++i) cjk += "听";
  // Each of these characters takes 3 bytes in UTF-8, so 900 bytes are cut to 720. A cut at 240
  // bytes would keep just 80 characters.
  EXPECT_EQ(offline_draft_response_error(500, cjk).message.size(), 240u * 3);
  // Status 409 is a conflict whatever the code says. With other statuses the code decides, and a
  // prefix before REVISION_CONFLICT does no harm.
  EXPECT_TRUE(is_revision_conflict(offline_draft_response_error(409, R"({"code":"X"})")));
  EXPECT_TRUE(is_revision_conflict(offline_draft_response_error(400, R"({"code":"DRAFT_REVISION_CONFLICT"})")));
  EXPECT_FALSE(is_revision_conflict(offline_draft_response_error(400, R"({"code":"X"})")));
}

TEST(ChunkLayoutTest, ChunksAreFiveMebibytesAndTheLastIsShorter) {
  // An empty file has no chunks at all, not one empty chunk.
  EXPECT_EQ(chunk_count(0), 0u);
  // A file of exactly 5 × 1024 × 1024 bytes fills one chunk; one byte more opens a second.
  EXPECT_EQ(chunk_count(5'242'880), 1u);
  EXPECT_EQ(chunk_count(5'242'881), 2u);
  EXPECT_EQ(chunk_count(10'485'761), 3u);
  using Span = std::pair<std::uint64_t, std::uint64_t>;
  EXPECT_EQ(chunk_span(1, 5'242'881), Span(0, 5'242'880));
  // Chunk numbers start at 1 and a span is offset and length: chunk 2 begins at (2 - 1) ×
  // 5,242,880 and holds the single byte that is left.
  EXPECT_EQ(chunk_span(2, 5'242'881), Span(5'242'880, 1));
  EXPECT_EQ(chunk_span(3, 10'485'761), Span(10'485'760, 1));
}

class DraftClientTest : public testing::UploadTest {
 protected:
  void SetUp() override {
    UploadTest::SetUp();
    start_service();
  }
  // On an unexpected success the expectation fails and an empty error is returned, because
  // result.error() may not be read then.
  OfflineDraftError failure(DraftResult<minutes::records::OfflineDraftDto> result) {
    EXPECT_FALSE(result);
    return result ? OfflineDraftError{} : result.error();
  }
  // A new command id per call makes each call ask for a draft of its own instead of repeating an
  // earlier command.
  DraftResult<minutes::records::OfflineDraftDto> create() { return run(client().create_draft(new_uuid_v4())); }
};

TEST_F(DraftClientTest, ARequestHasOneLimitOf120SecondsThatCoversItsConnection) {
  std::vector<base::http::Request> sent;
  // Stands in for the client's sender to see the finished request, then passes it on, so the call
  // still gets a real answer.
  OfflineDraftClient limited(service_->base_url(), token_, "Alice", [this, &sent](base::http::Request request) {
    // The copy has to be taken before the next line moves the request away.
    sent.push_back(request);
    return send_on_fresh_client(runtime_.executor(), std::move(request));
  });
  ASSERT_TRUE(run(limited.create_draft(new_uuid_v4())));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].timeout, std::chrono::milliseconds(120'000));
  // No time limit of its own for the connection: zero is none.
  EXPECT_EQ(sent[0].connect_timeout, std::chrono::milliseconds(0));
}

TEST_F(DraftClientTest, ADraftIsCreatedOnceForItsCommandIdAndReadBack) {
  const std::string id = new_uuid_v4();
  auto first = run(client().create_draft(id));
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->revision, 1);
  // Sending the command id again gives back the same draft, so a create whose answer was lost can
  // be repeated without leaving a second one.
  auto again = run(client().create_draft(id));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->draft_id, first->draft_id);
  auto read = run(client().get_draft(first->draft_id));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->draft_id, first->draft_id);
  const auto requests = service_->server().requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().header("authorization"), "Bearer " + token_);
}

TEST_F(DraftClientTest, AnswersThatAreNotASuccessEnvelopeFail) {
  struct Case {
    Fault fault;
    std::string code;
    // Just the start is compared where the rest is the wording of the parser or the transport.
    std::string message_start;
    bool retryable;
  };
  // Shows which text wins: the service's message if there is one, else a sentence naming its code.
  // Data that lacks the draft's other fields fails like unreadable JSON. A lost connection is the
  // one kind here that is retryable.
  for (const Case& c : std::vector<Case>{
           {Fault::respond(200, ""), "MINUTES_NATIVE_FAILURE", "Minutes offline draft response: ", false},
           {Fault::respond(200, R"({"code":"SUCCESS","data":null})"), "MINUTES_NATIVE_FAILURE",
            "Minutes offline draft response has no data", false},
           {Fault::respond(200, R"({"code":"LATER","message":"busy"})"), "MINUTES_NATIVE_FAILURE", "busy", false},
           {Fault::respond(200, R"({"code":"LATER"})"), "MINUTES_NATIVE_FAILURE",
            "Minutes offline draft returned LATER", false},
           {Fault::respond(200, R"({"code":"SUCCESS","data":{"draftId":"d"}})"), "MINUTES_NATIVE_FAILURE",
            "Minutes offline draft response: ", false},
           {Fault::huge(3 * kMaxAnswerBytes), "MINUTES_NATIVE_FAILURE",
            "Minutes offline draft response: answer larger than", false},
           // A body that breaks off after the head reads as empty: the status decides.
           {Fault::truncated(R"({"code":"SUCCESS",)", 4000), "MINUTES_NATIVE_FAILURE",
            "Minutes offline draft response: ", false},
           {Fault::drop(), "MINUTES_NETWORK", "Minutes offline draft request failed: ", true},
           {Fault::drop_answer(), "MINUTES_NETWORK", "Minutes offline draft request failed: ", true},
       }) {
    service_->server().fail_next(c.fault);
    OfflineDraftError e = failure(create());
    SCOPED_TRACE(e.message);
    EXPECT_EQ(e.code, c.code);
    EXPECT_TRUE(e.message.starts_with(c.message_start));
    EXPECT_EQ(e.retryable, c.retryable);
    // A 2xx answer that cannot be used leaves the status empty, just as a connection without an
    // answer does; a status marks a refusal by the service.
    EXPECT_EQ(e.status, std::nullopt);
  }
}

// A refusal whose body stalls and breaks off is still its status: a 409 is a revision conflict.
TEST_F(DraftClientTest, ARefusalWhoseBodyBreaksOffIsStillItsStatus) {
  Fault stalled = Fault::stalled(409, R"({"code":"SOMETHING_EL)", 4000);
  stalled.release->raise();
  service_->server().fail_next(stalled);
  OfflineDraftError e = failure(create());
  // The half-sent code SOMETHING_EL must not show up: the broken body counts as empty and the code
  // comes from the 409.
  EXPECT_EQ(e.code, "REVISION_CONFLICT") << e.message;
  EXPECT_EQ(e.status, std::optional<std::uint16_t>(409));
  EXPECT_TRUE(e.retryable);
  EXPECT_TRUE(is_revision_conflict(e));
}

TEST_F(DraftClientTest, RefusalsCarryTheirStatusAndTheServiceCode) {
  auto draft = create();
  ASSERT_TRUE(draft);
  auto stale = run(client().add_file(draft->draft_id, 7, new_uuid_v4(), "a.mp3", "audio/mpeg"));
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().code, "REVISION_CONFLICT");
  EXPECT_EQ(stale.error().status, 409);
  EXPECT_TRUE(stale.error().retryable);

  service_->expire_draft(draft->draft_id);
  OfflineDraftError gone = failure(run(client().get_draft(draft->draft_id)));
  EXPECT_EQ(gone.code, "OFFLINE_DRAFT_NOT_FOUND");
  EXPECT_EQ(gone.status, 404);

  service_->revoke_sessions();
  EXPECT_EQ(failure(create()).code, "UNAUTHORIZED");
}

TEST_F(DraftClientTest, IdsThatWouldChangeThePathAreRefusedBeforeAnyRequest) {
  // A slash or ".." would lead to another path, "?" and "#" would end it early, an empty id would
  // drop a segment, and 129 characters is over the length limit.
  for (std::string id : std::vector<std::string>{"../session", "a/b", "", "..", "d?x=1", "d#f", std::string(129, 'a')}) {
    SCOPED_TRACE(id);
    service_->server().clear_requests();
    OfflineDraftError e = failure(run(client().get_draft(id)));
    EXPECT_EQ(e.code, "MINUTES_INVALID_ARGUMENT");
    EXPECT_TRUE(e.message.starts_with("Minutes backend URL: ")) << e.message;
    // The same id in the place of the file id, since both become path segments.
    auto chunk = run(client().upload_chunk("d-1", id, 1, "x"));
    ASSERT_FALSE(chunk);
    EXPECT_EQ(chunk.error().code, "MINUTES_INVALID_ARGUMENT");
    EXPECT_EQ(service_->server().request_count(), 0u);
  }
}

TEST_F(DraftClientTest, ABaseUrlWithoutTrailingSlashLosesItsLastSegment) {
  // "<server>/api" resolves "native/v1/..." against the root, which the stand-in serves.
  auto base = service_->base_url() + "api";
  auto draft = run(client(base).create_draft(new_uuid_v4()));
  ASSERT_TRUE(draft) << draft.error().message;
  EXPECT_EQ(service_->server().requests().back().path, "/native/v1/offline-drafts");
  OfflineDraftError bad = failure(run(client("not a url").create_draft(new_uuid_v4())));
  EXPECT_EQ(bad.code, "MINUTES_INVALID_ARGUMENT");
  EXPECT_TRUE(bad.message.starts_with("Minutes backend URL: "));
}

TEST_F(DraftClientTest, ChunksCarryTheirLengthAndAnAnswerOfAnyBodyIsAcknowledged) {
  auto draft = create();
  ASSERT_TRUE(draft);
  auto file = run(client().add_file(draft->draft_id, 1, new_uuid_v4(), "a.wav", "audio/wav"));
  ASSERT_TRUE(file) << file.error().message;
  // Adding a file moves the draft from revision 1 to 2. The chunk calls below carry no revision.
  EXPECT_EQ(file->revision, 2);
  ASSERT_TRUE(run(client().upload_chunk(draft->draft_id, file->file_id, 1, std::string(kChunkBytes, 'a'))));
  auto request = service_->server().requests().back();
  // The length travels as decimal text: 5,242,880 for a full chunk, 1 for the short last one.
  EXPECT_EQ(request.header("x-minutes-content-length"), "5242880");
  EXPECT_EQ(request.header("content-type"), "application/octet-stream");
  ASSERT_TRUE(run(client().upload_chunk(draft->draft_id, file->file_id, 2, "b")));
  EXPECT_EQ(service_->server().requests().back().header("x-minutes-content-length"), "1");

  auto inventory = run(client().list_chunks(draft->draft_id, file->file_id));
  ASSERT_TRUE(inventory);
  ASSERT_EQ(inventory->parts.size(), 2u);
  // Index 1 holds chunk 2, as chunk numbers start at 1 and the list at 0.
  EXPECT_EQ(inventory->parts[1].byte_length, 1);
  EXPECT_EQ(inventory->parts[1].sha256, ledger::sha256_hex("b"));
  // Completing names the number of chunks and the total size, here 2 and 5,242,881 bytes, which
  // match what was uploaded above.
  auto finished = run(client().complete_chunks(draft->draft_id, file->file_id, 2, kChunkBytes + 1));
  ASSERT_TRUE(finished) << finished.error().message;
  EXPECT_TRUE(finished->uploaded);

  // An error answer to a chunk keeps its status and code.
  service_->server().fail_next(Fault::respond(413, R"({"code":"TOO_LARGE","message":"big"})"));
  auto refused = run(client().upload_chunk(draft->draft_id, file->file_id, 3, "c"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "TOO_LARGE");
  EXPECT_EQ(refused.error().status, 413);
  service_->server().fail_next(Fault::drop());
  auto dropped = run(client().upload_chunk(draft->draft_id, file->file_id, 3, "c"));
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().code, "MINUTES_NETWORK");
  // A transport failure names the chunk number, so it can be told which part of a file has to be
  // sent again.
  EXPECT_TRUE(dropped.error().message.starts_with("upload offline chunk 3: ")) << dropped.error().message;
}

// A chunk answer whose body breaks off after its head is its status: a 2xx is the chunk taken,
// a refusal is read from its status with an empty body, neither a network failure.
TEST_F(DraftClientTest, AChunkAnswerWhoseBodyBreaksOffIsItsStatus) {
  auto draft = create();
  ASSERT_TRUE(draft);
  auto file = run(client().add_file(draft->draft_id, 1, new_uuid_v4(), "a.wav", "audio/wav"));
  ASSERT_TRUE(file) << file.error().message;

  service_->server().fail_next(Fault::truncated("{\"code\":", 4000));
  // A broken body fails create_draft, which needs the data in it. A chunk upload needs nothing
  // beyond the status, so here it succeeds.
  auto taken = run(client().upload_chunk(draft->draft_id, file->file_id, 1, "a"));
  EXPECT_TRUE(taken) << taken.error().message;

  Fault stalled = Fault::stalled(409, R"({"code":"SOMETHING_EL)", 4000);
  stalled.release->raise();
  service_->server().fail_next(stalled);
  auto refused = run(client().upload_chunk(draft->draft_id, file->file_id, 2, "b"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "REVISION_CONFLICT") << refused.error().message;
  // The message would come from the body, and with nothing readable there it stays empty.
  EXPECT_EQ(refused.error().message, "");
  EXPECT_EQ(refused.error().status, std::optional<std::uint16_t>(409));
  EXPECT_TRUE(refused.error().retryable);
}

TEST_F(DraftClientTest, AFailedAnalysisIsRetriedAndReadyFilesAreConfirmedIntoMeetings) {
  auto draft = create();
  ASSERT_TRUE(draft);
  const std::string d = draft->draft_id;
  std::int64_t revision = draft->revision;
  std::vector<std::string> files;
  for (const char* name : {"a.wav", "b.wav"}) {
    auto added = run(client().add_file(d, revision, new_uuid_v4(), name, "audio/wav"));
    ASSERT_TRUE(added) << added.error().message;
    // The second add has to carry the revision that the first one returned; the starting value
    // would be refused as stale.
    revision = added->revision;
    files.push_back(added->file_id);
    ASSERT_TRUE(run(client().upload_chunk(d, added->file_id, 1, "pcm")));
    // One chunk of 3 bytes, the length of "pcm".
    ASSERT_TRUE(run(client().complete_chunks(d, added->file_id, 1, 3)));
  }
  service_->set_analysis(0, "NO_SPEECH");
  // The last add gave the current revision; the chunk calls in between did not change it.
  auto failed = run(client().complete_file(d, files[0], revision, new_uuid_v4(), 1500));
  ASSERT_TRUE(failed) << failed.error().message;
  EXPECT_EQ(failed->files[0].status, "failed");
  EXPECT_EQ(failed->files[0].error_code, "NO_SPEECH");
  EXPECT_NE(service_->server().requests().back().body.find("\"durationMs\":1500"), std::string::npos);
  // Has to come before the retry, which would otherwise run into NO_SPEECH again.
  service_->set_analysis(0);
  auto retried = run(client().retry_analysis(d, files[0], failed->revision, new_uuid_v4()));
  ASSERT_TRUE(retried) << retried.error().message;
  // Takes the revision from the retry's answer, and leaves the duration out to cover a file whose
  // length is not known.
  auto completed = run(client().complete_file(d, files[1], retried->revision, new_uuid_v4(), std::nullopt));
  ASSERT_TRUE(completed) << completed.error().message;
  auto ready = run(client().get_draft(d));
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->files[0].status, "ready");
  EXPECT_EQ(ready->files[1].status, "ready");

  // The caller chooses the meeting ids, and the answer has to bring them back for the same files.
  const std::string meeting_a = new_uuid_v4(), meeting_b = new_uuid_v4();
  auto confirmed = run(client().confirm(d, ready->revision, new_uuid_v4(),
                                        {{files[0], meeting_a}, {files[1], meeting_b}}));
  ASSERT_TRUE(confirmed) << confirmed.error().message;
  ASSERT_EQ(confirmed->workflows.size(), 2u);
  EXPECT_EQ(confirmed->workflows[0].meeting_id, meeting_a);
  EXPECT_EQ(confirmed->workflows[1].file_id, files[1]);
  auto body = base::json::parse(service_->server().requests().back().body).value();
  EXPECT_EQ(*body.find("initiatorName")->as_string(), "Alice");
  EXPECT_EQ(*body.find("sourceLanguage")->as_string(), "fspk");

  // The confirm moved the draft on by one revision, so the delete has to name the one after
  // ready->revision.
  auto gone = run(client().delete_file(d, files[1], ready->revision + 1, new_uuid_v4()));
  ASSERT_TRUE(gone) << gone.error().message;
  EXPECT_FALSE(gone->cancelled);
  EXPECT_EQ(run(client().get_draft(d))->files.size(), 1u);
}

}  // namespace
}  // namespace minutes::upload
