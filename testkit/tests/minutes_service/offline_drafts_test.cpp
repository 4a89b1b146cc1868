// The stand-in's offline drafts are as strict as the protocol: chunk order, sizes and the length
// header, completion totals, revisions and replayed command ids, owners and bearer tokens.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <ctime>

#include "base/json/value.hpp"
#include "testkit/minutes_service.hpp"

namespace testkit {
namespace {

// 5 * 1024 * 1024 bytes, the largest chunk taken; a chunk below this size counts as the last one.
constexpr std::uint64_t kChunk = 5'242'880;
// file_path() uses this id both to create the draft and to add the file, and both are carried out:
// an id counts as a repeat only for the same operation.
constexpr const char* kCommand = "0b7c6a1e-2f44-4d3a-9a51-8c1f0e2d3b4a";
constexpr const char* kOtherCommand = "5d2e1f0a-9b8c-4d7e-8f6a-5b4c3d2e1f0a";

class OfflineDraftsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = MinutesService::start().value();
    // The session comes straight from the service, so these tests need no homeserver and no
    // ticket.
    token_ = service_->issue_session("@alice:localhost");
  }
  // Builds the request by hand so that one helper serves every method. An empty token means
  // Alice's, so this helper cannot send an empty one.
  httplib::Result send(const std::string& method, const std::string& path, const std::string& body,
                       const std::string& type = "application/json", httplib::Headers extra = {},
                       std::string token = {}) {
    httplib::Client client("127.0.0.1", service_->server().port());
    // Headers is a multimap: an Authorization already in extra would be sent beside this one, not
    // replaced by it.
    extra.emplace("Authorization", "Bearer " + (token.empty() ? token_ : token));
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.headers = extra;
    req.body = body;
    // Only a GET without a body goes out with no Content-Type.
    if (!body.empty() || method != "GET") req.set_header("Content-Type", type);
    return client.send(req);
  }
  // Dereferences each step unchecked, so it is for successful answers; callers check the status
  // first.
  std::string data_string(const httplib::Result& res, std::string_view key) {
    auto parsed = base::json::parse(res->body);
    return *parsed->find("data")->find(key)->as_string();
  }
  // A draft with one file; the path of that file.
  std::string file_path() {
    auto created = send("POST", "/native/v1/offline-drafts", std::string("{\"commandId\":\"") + kCommand + "\"}");
    EXPECT_EQ(created->status, 200) << created->body;
    // Kept for the tests as a side effect: draft_ is empty until file_path() has run.
    draft_ = "/native/v1/offline-drafts/" + data_string(created, "draftId");
    // A new draft is at revision 1 and adding the file moves it to 2, which is the revision the
    // tests name next.
    auto added = send("POST", draft_ + "/files",
                      std::string("{\"revision\":1,\"commandId\":\"") + kCommand +
                          "\",\"name\":\"a.wav\",\"contentType\":\"audio/wav\"}");
    EXPECT_EQ(added->status, 200) << added->body;
    return draft_ + "/files/" + data_string(added, "fileId");
  }
  // Chunks are numbered from 1. The length header follows the body's size unless a test passes
  // another, as "4" for the three bytes "abc".
  httplib::Result chunk(const std::string& file, int n, const std::string& bytes,
                        std::string length = {}) {
    return send("POST", file + "/upload/chunks/" + std::to_string(n), bytes, "application/octet-stream",
                {{"x-minutes-content-length", length.empty() ? std::to_string(bytes.size()) : length}});
  }

  std::unique_ptr<MinutesService> service_;
  std::string token_, draft_;
};

TEST_F(OfflineDraftsTest, ChunksGoUpInOrderWithTheirLengthAndOnlyTheLastIsShort) {
  const std::string file = file_path();
  EXPECT_EQ(chunk(file, 2, std::string(kChunk, 'b'))->status, 400) << "chunk 2 before chunk 1";
  EXPECT_EQ(chunk(file, 1, "abc", "4")->status, 400) << "a length header that lies";
  EXPECT_EQ(chunk(file, 1, std::string(kChunk + 1, 'a'))->status, 400) << "more than 5 MiB";
  // Number and length are right here; the content type alone is wrong.
  EXPECT_EQ(send("POST", file + "/upload/chunks/1", "abc", "application/json",
                 {{"x-minutes-content-length", "3"}})->status, 400);
  // Accepted after four refusals, so a refused chunk leaves nothing behind. Its 5 bytes make it a
  // short chunk, and with that the last.
  ASSERT_EQ(chunk(file, 1, "short")->status, 200);
  EXPECT_EQ(chunk(file, 2, "x")->status, 400) << "a chunk after a short one";
  EXPECT_EQ(chunk(file, 1, "other")->status, 409) << "other bytes for a held chunk";
  EXPECT_EQ(chunk(file, 1, "short")->status, 200);
  // Both resends of chunk 1 count, the one refused for its other bytes and the one accepted with
  // the same bytes.
  EXPECT_EQ(service_->repeated_chunks(), 2u);

  // One chunk of 5 bytes is held, so first the part count and then the byte total is off by one;
  // neither refusal closes the upload.
  EXPECT_EQ(send("POST", file + "/upload/chunks/complete", R"({"partCount":2,"totalBytes":5})")->status, 400);
  EXPECT_EQ(send("POST", file + "/upload/chunks/complete", R"({"partCount":1,"totalBytes":6})")->status, 400);
  auto done = send("POST", file + "/upload/chunks/complete", R"({"partCount":1,"totalBytes":5})");
  ASSERT_EQ(done->status, 200) << done->body;
  // Once the upload is complete a further chunk is a conflict, 409, where before it was a bad
  // request, 400.
  EXPECT_EQ(chunk(file, 2, "late")->status, 409);
  auto listed = send("GET", file + "/upload/chunks", "");
  ASSERT_EQ(listed->status, 200);
  EXPECT_NE(listed->body.find("\"completed\":true"), std::string::npos);
}

TEST_F(OfflineDraftsTest, StaleRevisionsAreRefusedAndRepeatedCommandsAnsweredAsBefore) {
  const std::string file = file_path();
  // The add of file_path() again: the same answer, no second file.
  auto again = send("POST", draft_ + "/files", std::string("{\"revision\":1,\"commandId\":\"") + kCommand +
                                                   "\",\"name\":\"a.wav\",\"contentType\":\"audio/wav\"}");
  // The draft is at revision 2 by now and this request still says 1: a repeated command is
  // recognised before its revision is judged.
  ASSERT_EQ(again->status, 200);
  EXPECT_EQ(draft_ + "/files/" + data_string(again, "fileId"), file);
  EXPECT_EQ(service_->drafts().at(0).files.size(), 1u);
  // The same old revision under a new command id is no repeat, so here the revision counts.
  auto stale = send("POST", draft_ + "/files", std::string("{\"revision\":1,\"commandId\":\"") + kOtherCommand +
                                                   "\",\"name\":\"b.wav\",\"contentType\":\"audio/wav\"}");
  EXPECT_EQ(stale->status, 409);
  EXPECT_NE(stale->body.find("REVISION_CONFLICT"), std::string::npos);
  // Revision 2 is the current one, which leaves the malformed command id as the reason.
  EXPECT_EQ(send("POST", draft_ + "/files", R"({"revision":2,"commandId":"not-a-uuid","name":"b.wav","contentType":"audio/wav"})")->status, 400);
  EXPECT_EQ(send("POST", draft_ + "/files", std::string("{\"revision\":2,\"commandId\":\"") + kOtherCommand +
                                                "\",\"name\":\"b.wav\",\"contentType\":\"audio/wav\",\"x\":1}")->status, 400)
      << "a member the protocol does not name";
  EXPECT_EQ(send("POST", file + "/complete", std::string("{\"revision\":2,\"commandId\":\"") + kOtherCommand + "\"}")->status, 409)
      << "completed before its chunks";
}

TEST_F(OfflineDraftsTest, AConfirmedFileIsListedAsItsMeetingOnceEveryFileIsReady) {
  constexpr const char* kMeeting = "7f3c2b1a-4d5e-4f60-8a7b-9c0d1e2f3a4b";
  service_->set_analysis(0);
  const std::string file = file_path();
  // The id is what follows the last slash of the file's path.
  const std::string file_id = file.substr(file.rfind('/') + 1);
  ASSERT_EQ(chunk(file, 1, "wav")->status, 200);
  ASSERT_EQ(send("POST", file + "/upload/chunks/complete", R"({"partCount":1,"totalBytes":3})")->status, 200);
  // Completing the chunks names no revision, but completing the file does: it is sent at 2 and
  // moves the draft to 3, which the confirmations below name.
  auto completed = send("POST", file + "/complete", std::string("{\"revision\":2,\"commandId\":\"") + kOtherCommand + "\"}");
  ASSERT_EQ(completed->status, 200) << completed->body;
  ASSERT_EQ(send("GET", draft_, "")->status, 200);
  // files is a finished JSON array, spliced in as it is.
  const auto confirm = [&](std::uint64_t revision, const std::string& command, const std::string& files) {
    return send("POST", draft_ + "/confirm",
                "{\"revision\":" + std::to_string(revision) + ",\"commandId\":\"" + command +
                    "\",\"sourceLanguage\":\"fspk\",\"initiatorName\":null,\"files\":" + files + "}");
  };
  const std::string ours = std::string("{\"fileId\":\"") + file_id + "\",\"meetingId\":\"" + kMeeting + "\"}";
  // A file that is not in the draft refuses the whole confirmation: no meeting is made.
  EXPECT_EQ(confirm(3, "1c9e8d7f-6a5b-4c3d-9e2f-1a0b9c8d7e6f", "[" + ours + R"(,{"fileId":"nope","meetingId":"5d2e1f0a-9b8c-4d7e-8f6a-5b4c3d2e1f0b"}])")->status, 404);
  EXPECT_TRUE(service_->meetings().empty());
  // Revision 3 once more, with a new command id: the refused confirmation did not move the draft
  // on.
  auto confirmed = confirm(3, "2d0f9e8a-7b6c-4d5e-8f3a-2b1c0d9e8f7a", "[" + ours + "]");
  ASSERT_EQ(confirmed->status, 200) << confirmed->body;
  const auto meetings = service_->meetings();
  ASSERT_EQ(meetings.size(), 1u);
  // The meeting takes the id the client chose in the confirmation, and its title is the file's
  // name.
  EXPECT_EQ(meetings[0].meeting_id, kMeeting);
  EXPECT_EQ(meetings[0].title, "a.wav");
  EXPECT_EQ(meetings[0].status, "processing");
}

// Meetings are made at the wall clock's time, as by the real service: a recording started now is
// in the list of the last 14 days, made both ways.
TEST_F(OfflineDraftsTest, MeetingsMadeNowAreListedAmongTheLastTwoWeeks) {
  auto made = send("POST", "/native/v1/meetings",
                   std::string("{\"command_id\":\"") + kCommand +
                       "\",\"meeting_id\":\"7f3c2b1a-4d5e-4f60-8a7b-9c0d1e2f3a4b\",\"client_session_id\":\"" +
                       kOtherCommand + "\",\"title\":null}");
  ASSERT_EQ(made->status, 200) << made->body;
  const auto since = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - std::chrono::hours(24 * 14));
  std::tm utc{};
  gmtime_r(&since, &utc);
  char from[32];
  // The time goes into a query, so each colon is written as %3A, and strftime needs %% for a plain
  // percent sign: a time reads T10%3A20%3A30.000Z. The whole text is 28 characters and its
  // terminator, which fits the 32 of the buffer.
  std::strftime(from, sizeof from, "%Y-%m-%dT%H%%3A%M%%3A%S.000Z", &utc);
  auto listed = send("GET", std::string("/native/v1/meetings?limit=20&createdFrom=") + from, "");
  ASSERT_EQ(listed->status, 200) << listed->body;
  EXPECT_NE(listed->body.find("7f3c2b1a-4d5e-4f60-8a7b-9c0d1e2f3a4b"), std::string::npos) << listed->body;
}

TEST_F(OfflineDraftsTest, DraftsBelongToTheirUserAndNeedALiveToken) {
  // Called only to create the draft and set draft_.
  file_path();
  const std::string bob = service_->issue_session("@bob:localhost");
  // Bob's token is valid, but another user's draft is answered as if it did not exist; a token the
  // service does not know gets 401 instead.
  EXPECT_EQ(send("GET", draft_, "", "application/json", {}, bob)->status, 404);
  EXPECT_EQ(send("GET", draft_, "", "application/json", {}, "unknown")->status, 401);
  service_->revoke_sessions();
  EXPECT_EQ(send("GET", draft_, "")->status, 401);
}

}  // namespace
}  // namespace testkit
