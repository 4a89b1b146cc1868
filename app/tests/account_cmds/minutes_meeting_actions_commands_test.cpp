// The minutes meeting commands that act on a meeting in the real application against the
// minutes service stand-in: workflow actions with the caller's command id, artifacts regenerated
// at their version, and exports written where the user chose.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "app/settings/settings.hpp"
#include "minutes_commands_fixture.hpp"
#include "minutes_meeting_fixture.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "minutes/service/meeting_api.hpp"
#include "minutes/service/meeting_requests.hpp"
#include "minutes/service/minutes_session.hpp"
#include "testkit/fault_plan.hpp"

namespace app::testing {
namespace {

using base::json::Value;
using testkit::Fault;

// Runs each accepted action and compares the path segment and the exact body that the service
// recorded, then the refusals made before sending, and last the failures that come from the
// service's answer.
TEST_F(MinutesMeetingCommandsTest, WorkflowActionsCarryTheCallersCommandIdAndTheirChecks) {
  with_app([&](shell::FakeApp& app) {
    sign_in_to_minutes(app);
    const std::string id = text(answer_value(call(app, "minutes_create_meeting", R"({"title":"t"})")), "meetingId");
    // The object is left open after a comma, so every use has to append at least one member and
    // the closing brace. The projection retry needs nothing more and appends a filler "x", which
    // does not reach its body.
    const std::string head = R"({"meetingId":")" + id + R"(","commandId":"cmd-1",)";
    // 7 bytes of prefix and 64 more, 71 in all, the shape the truncation command accepts.
    const std::string hash = "sha256:" + std::string(64, 'a');
    struct Case {
      std::string command, args, segment, body;
    };
    // The arguments are camelCase and the bodies snake_case. A draftRevision of 0 is sent as 0,
    // while the draft and file ids that were not given are left out. The confirmation words appear
    // in no arguments: the abandon and truncate commands add them themselves.
    const std::vector<Case> accepted = {
        {"minutes_retry_projection", head + R"("x":0})", "projection/retry", R"({"command_id":"cmd-1"})"},
        {"minutes_retry_transcript", head + R"("revision":1,"source":"offline_retry","draftRevision":0})",
         "transcript/retry", R"({"command_id":"cmd-1","revision":1,"source":"offline_retry","draft_revision":0})"},
        {"minutes_retry_realtime", head + R"("clientInstanceId":"client-a","sessionEpoch":4})", "realtime/retry",
         R"({"command_id":"cmd-1","client_instance_id":"client-a","session_epoch":4})"},
        {"minutes_abandon_audio", head + R"("revision":1,"settlementRevision":0})", "audio/abandon",
         R"({"command_id":"cmd-1","revision":1,"settlement_revision":0,"confirmation":"ABANDON_AUDIO_RECOVERY"})"},
        {"minutes_truncate_audio",
         head + R"("revision":1,"settlementRevision":2,"previewRevision":3,"previewHash":")" + hash + R"("})",
         "audio/truncate",
         R"({"command_id":"cmd-1","revision":1,"settlement_revision":2,"preview_revision":3,"preview_hash":")" + hash +
             R"(","confirmation":"TRUNCATE_MISSING_AUDIO"})"},
    };
    for (const Case& c : accepted) {
      auto done = call(app, c.command, c.args);
      ASSERT_TRUE(done.ok()) << c.command << " " << done.json();
      EXPECT_EQ(text(answer_value(done), "commandId"), "cmd-1");
      // The test creates one meeting, so the last one is the meeting acted on. Its newest action
      // must be the one just called, which ties each case to its own request.
      const auto actions = service_->meetings().back().actions;
      ASSERT_FALSE(actions.empty());
      EXPECT_EQ(actions.back(), std::make_pair(c.segment, c.body)) << c.command;
    }
    // The lease is checked by its answer and not in the table, since what matters here is that the
    // lease names the client that asked for it.
    auto lease = call(app, "minutes_acquire_recording_lease", head + R"("clientInstanceId":"client-a","mode":"resume"})");
    ASSERT_TRUE(lease.ok()) << lease.json();
    EXPECT_EQ(text(*answer_value(lease).find("recordingLease"), "clientInstanceId"), "client-a");

    // Each case breaks one rule and keeps the rest valid, so the message can be pinned exactly.
    // The first spells out its own object because the shared head already holds a valid command
    // id. "Offline_retry" shows that the source is compared with case. Segment and body stay
    // empty, as the loop does not read them.
    const std::vector<std::pair<Case, std::string>> refused = {
        {{"minutes_retry_projection", R"({"meetingId":")" + id + R"(","commandId":"a b"})", "", ""},
         "invalid argument: invalid Minutes command_id"},
        {{"minutes_retry_transcript", head + R"("revision":1,"source":"Offline_retry"})", "", ""},
         "transcript retry source 非法"},
        {{"minutes_acquire_recording_lease", head + R"("clientInstanceId":"client-a","mode":"pause"})", "", ""},
         "lease mode 非法"},
        {{"minutes_acquire_recording_lease", head + R"("clientInstanceId":"c/a","mode":"stop"})", "", ""},
         "invalid argument: invalid Minutes client_instance_id"},
        {{"minutes_truncate_audio",
          head + R"("revision":1,"settlementRevision":2,"previewRevision":3,"previewHash":"sha256:abc"})", "", ""},
         "audio truncation preview hash 非法"},
    };
    for (const auto& [c, message] : refused) {
      EXPECT_EQ(minutes_failure(call(app, c.command, c.args)),
                std::make_pair(std::string("MINUTES_INVALID_ARGUMENT"), message))
          << c.command;
    }
    // A stale revision is the service's conflict; an answer without "SUCCESS" names the action.
    EXPECT_EQ(minutes_failure(call(app, "minutes_abandon_audio", head + R"("revision":9,"settlementRevision":0})")).first,
              "REVISION_CONFLICT");
    // The count of 1 spends the fault on the next matching request, after which the route answers
    // as usual again.
    service_->server().fail_route("POST", ".*/projection/retry", Fault::respond(200, R"({"code":"FAILED","data":{}})"), 1);
    // HTTP 200 is not enough: the envelope's code is "FAILED", so the command fails, with the
    // action's name put before the cause.
    EXPECT_EQ(minutes_failure(call(app, "minutes_retry_projection", head + R"("x":0})")).second,
              "retry Minutes projection: invalid Minutes workflow action response");
  });
}

// The audio settlement's retry goes out with both revisions; an answer that cannot be read as the
// action's envelope, or that does not say "SUCCESS" exactly, fails under the action's name.
TEST_F(MinutesMeetingCommandsTest, TheSettlementRetryAndAnswersThatAreNotTheActionsEnvelope) {
  with_app([&](shell::FakeApp& app) {
    sign_in_to_minutes(app);
    const std::string id =
        text(answer_value(call(app, "minutes_create_meeting", R"({"title":"t"})")), "meetingId");
    // Unlike the heads used elsewhere this object is complete, because every call in the test
    // sends the same arguments.
    const std::string args =
        R"({"meetingId":")" + id + R"(","commandId":"cmd-1","revision":1,"settlementRevision":2})";
    const std::string route = ".*/audio/settlement/retry";
    // The canned data holds a command id and nothing else, which lets the checks below see what
    // the command makes of the members the service left out.
    service_->server().fail_route(
        "POST", route, Fault::respond(200, R"({"code":"SUCCESS","data":{"commandId":"cmd-1"}})"),
        1);
    auto done = call(app, "minutes_retry_audio_settlement", args);
    ASSERT_TRUE(done.ok()) << done.json();
    const Value data = answer_value(done);
    EXPECT_EQ(text(data, "commandId"), "cmd-1");
    // The member is dereferenced, so it has to be present and null; leaving it out of the answer
    // would not do.
    EXPECT_TRUE(data.find("workflow")->is_null());
    EXPECT_TRUE(data.find("recordingLease")->is_null());
    const auto sent = requests("POST", "/meetings/" + id + "/audio/settlement/retry");
    // One call makes one request.
    ASSERT_EQ(sent.size(), 1u);
    // The meeting id travels in the path alone; the body holds the command id and the two
    // revisions.
    EXPECT_EQ(sent[0].body, R"({"command_id":"cmd-1","revision":1,"settlement_revision":2})");
    EXPECT_EQ(sent[0].header("content-type"), "application/json");

    const std::string op = "retry Minutes audio settlement: ";
    // An empty cause marks a body that fails while being decoded; the others decode and fail on
    // their code. Missing or null data is a decoding failure even beside "SUCCESS". The last two
    // carry an empty data object, which decodes, so only the lower case or the trailing space is
    // left to refuse.
    const std::vector<std::pair<std::string, std::string>> unreadable = {
        {"not json", ""},
        {R"({"code":"SUCCESS"})", ""},
        {R"({"code":"SUCCESS","data":null})", ""},
        {R"({"code":"success","data":{}})", "invalid Minutes workflow action response"},
        {R"({"code":"SUCCESS ","data":{}})", "invalid Minutes workflow action response"},
    };
    for (const auto& [body, cause] : unreadable) {
      // Armed again on each pass, since a fault serves one request.
      service_->server().fail_route("POST", route, Fault::respond(200, body), 1);
      auto failed = call(app, "minutes_retry_audio_settlement", args);
      const auto [code, message] = minutes_failure(failed);
      EXPECT_EQ(code, "MINUTES_NATIVE_FAILURE") << body;
      if (cause.empty()) {
        // The decoder's own words follow the action's name.
        EXPECT_TRUE(message.starts_with(op) && message.size() > op.size())
            << body << ": " << message;
        // Keeps the two kinds of failure apart: a decoding failure must not be reported as a wrong
        // code.
        EXPECT_NE(message, op + "invalid Minutes workflow action response") << body;
      } else {
        EXPECT_EQ(message, op + cause) << body;
      }
      // An answer did arrive, so the failure is final, unlike the cut connection below, which is
      // marked retryable.
      EXPECT_EQ(*answer_value(failed).find("retryable")->as_bool(), false) << body;
    }

    // A connection cut before any answer is a network failure to try again, named by the action.
    service_->server().fail_route("POST", route, Fault::drop(), 1);
    // The same arguments go out again, command id included, so only the fault differs from the
    // call that succeeded.
    auto cut = call(app, "minutes_retry_audio_settlement", args);
    const auto [code, message] = minutes_failure(cut);
    EXPECT_EQ(code, "MINUTES_NETWORK");
    EXPECT_TRUE(message.starts_with(op)) << message;
    EXPECT_EQ(*answer_value(cut).find("retryable")->as_bool(), true);
  });
}

// Identifiers run to 256 bytes; a longer one is refused before anything is sent, and of two
// malformed identifiers the meeting's is reported.
TEST_F(MinutesMeetingCommandsTest, ActionIdentifiersAreCheckedMeetingFirstUpTo256Bytes) {
  with_app([&](shell::FakeApp& app) {
    sign_in_to_minutes(app);
    const std::string id =
        text(answer_value(call(app, "minutes_create_meeting", R"({"title":"t"})")), "meetingId");
    const auto args = [](const std::string& meeting, const std::string& command) {
      return R"({"meetingId":")" + meeting + R"(","commandId":")" + command + R"("})";
    };
    // "projection_retry-" is 17 bytes, and 256 - 17 = 239 more bring the id to exactly 256, the
    // longest accepted. It also shows that underscores and hyphens are allowed.
    const std::string longest = "projection_retry-" + std::string(256 - 17, 'a');
    auto accepted = call(app, "minutes_retry_projection", args(id, longest));
    ASSERT_TRUE(accepted.ok()) << accepted.json();
    // The count is asserted before the element is read, so a missing request ends the test here
    // and not in an out-of-range access.
    ASSERT_EQ(requests("POST", "/projection/retry").size(), 1u);
    EXPECT_EQ(requests("POST", "/projection/retry")[0].body,
              R"({"command_id":")" + longest + R"("})");

    // One more "a" makes 257 bytes and is refused, and an empty id is refused as well. The last
    // two cases pair a bad meeting id with a bad command id, and the message names the meeting's.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {args(id, longest + "a"), "invalid argument: invalid Minutes command_id"},
        {args(id, ""), "invalid argument: invalid Minutes command_id"},
        {args("m/1", longest + "a"), "invalid argument: invalid Minutes meeting_id"},
        {args("m 1", "a.b"), "invalid argument: invalid Minutes meeting_id"},
    };
    // Forgets the accepted request above; otherwise the check after the loop would find it and
    // fail.
    service_->server().clear_requests();
    for (const auto& [given, message] : refused) {
      EXPECT_EQ(minutes_failure(call(app, "minutes_retry_projection", given)),
                std::make_pair(std::string("MINUTES_INVALID_ARGUMENT"), message))
          << given;
    }
    EXPECT_TRUE(requests("POST", "/projection/retry").empty());
  });
}

// Every check comes before a minutes session is sought: without one, a malformed argument is
// still what the caller learns.
TEST_F(MinutesMeetingCommandsTest, ActionChecksComeBeforeTheSession) {
  // There is no sign-in here, on purpose: a command that looked for its session first would report
  // the missing session in place of the messages below.
  with_app([&](shell::FakeApp& app) {
    const std::string head = R"({"meetingId":"m-1","commandId":"cmd-1",)";
    // 7 + 63 = 70 bytes, one short of the accepted 71.
    const std::string hash63 = "sha256:" + std::string(63, 'a');
    // Near misses of accepted values: a capital in the mode, "offline_re" as a mere beginning of a
    // known source, a hash one character short, a hash of the right length under an upper-case
    // prefix, and a dot in an identifier. A check by prefix or without regard to case would let
    // some of them through.
    const std::vector<std::tuple<std::string, std::string, std::string>> refused = {
        {"minutes_acquire_recording_lease", head + R"("clientInstanceId":"c-1","mode":"Stop"})",
         "lease mode 非法"},
        {"minutes_retry_transcript", head + R"("revision":1,"source":"offline_re"})",
         "transcript retry source 非法"},
        {"minutes_truncate_audio",
         head + R"("revision":1,"settlementRevision":2,"previewRevision":3,"previewHash":")" +
             hash63 + R"("})",
         "audio truncation preview hash 非法"},
        {"minutes_truncate_audio",
         head +
             R"("revision":1,"settlementRevision":2,"previewRevision":3,"previewHash":"SHA256:)" +
             std::string(64, 'a') + R"("})",
         "audio truncation preview hash 非法"},
        {"minutes_retry_realtime", head + R"("clientInstanceId":"c.1","sessionEpoch":1})",
         "invalid argument: invalid Minutes client_instance_id"},
    };
    for (const auto& [command, args, message] : refused) {
      EXPECT_EQ(minutes_failure(call(app, command, args)),
                std::make_pair(std::string("MINUTES_INVALID_ARGUMENT"), message))
          << command << " " << args;
    }
    // Counts requests of every kind, so the refused commands did not reach the service in any
    // other way either.
    EXPECT_EQ(service_->server().request_count(), 0u);
  });
}

// What the commands do not check goes out as given: the draft fields, any preview hash after its
// prefix, the lease mode "stop"; a "confirmation" argument does not replace the action's own; the
// service's command id comes back as the service wrote it.
TEST_F(MinutesMeetingCommandsTest, WhatTheActionsDoNotCheckGoesOutAndComesBackAsGiven) {
  with_app([&](shell::FakeApp& app) {
    sign_in_to_minutes(app);
    const std::string id =
        text(answer_value(call(app, "minutes_create_meeting", R"({"title":"t"})")), "meetingId");
    const std::string head = R"({"meetingId":")" + id + R"(","commandId":"cmd-1",)";
    // "z" is no hexadecimal digit, yet the hash has the right prefix and length, and that is as
    // far as the command looks.
    const std::string hash = "sha256:" + std::string(64, 'z');
    struct Case {
      std::string command, args, segment, body;
    };
    // A null draftRevision is left out of the body, where the 0 of an earlier test was sent. The
    // draft id keeps its slash and space, which a checked identifier may not have. A confirmation
    // of 7 is not even a string, and still neither fails the call nor reaches the body.
    const std::vector<Case> cases = {
        {"minutes_retry_transcript",
         head +
             R"("revision":1,"source":"offline_recovery","draftId":"d/1 x","fileId":"f.1","draftRevision":null})",
         "transcript/retry",
         R"({"command_id":"cmd-1","revision":1,"source":"offline_recovery","draft_id":"d/1 x","file_id":"f.1"})"},
        {"minutes_abandon_audio",
         head + R"("revision":1,"settlementRevision":0,"confirmation":"NO"})", "audio/abandon",
         R"({"command_id":"cmd-1","revision":1,"settlement_revision":0,"confirmation":"ABANDON_AUDIO_RECOVERY"})"},
        {"minutes_truncate_audio",
         head + R"("revision":1,"settlementRevision":2,"previewRevision":3,"previewHash":")" +
             hash + R"(","confirmation":7})",
         "audio/truncate",
         R"({"command_id":"cmd-1","revision":1,"settlement_revision":2,"preview_revision":3,"preview_hash":")" +
             hash + R"(","confirmation":"TRUNCATE_MISSING_AUDIO"})"},
    };
    for (const Case& c : cases) {
      // Cleared on every pass so that the count of one below belongs to this case alone.
      service_->server().clear_requests();
      // The answer names "other" while the request carries "cmd-1"; a command that echoed its own
      // id back would be caught by the comparison below.
      service_->server().fail_route(
          "POST", ".*/" + c.segment,
          Fault::respond(200, R"({"code":"SUCCESS","data":{"commandId":"other"}})"), 1);
      auto done = call(app, c.command, c.args);
      ASSERT_TRUE(done.ok()) << c.command << " " << done.json();
      EXPECT_EQ(text(answer_value(done), "commandId"), "other") << c.command;
      const auto sent = requests("POST", "/" + c.segment);
      ASSERT_EQ(sent.size(), 1u) << c.command;
      EXPECT_EQ(sent[0].body, c.body) << c.command;
    }
    service_->server().clear_requests();
    // The answer's data is empty, and the command still succeeds: the lease members are not
    // required of the service.
    service_->server().fail_route("POST", ".*/recording-lease/acquire",
                                  Fault::respond(200, R"({"code":"SUCCESS","data":{}})"), 1);
    auto stopped = call(app, "minutes_acquire_recording_lease",
                        head + R"("clientInstanceId":"c-1","mode":"stop"})");
    ASSERT_TRUE(stopped.ok()) << stopped.json();
    ASSERT_EQ(requests("POST", "/recording-lease/acquire").size(), 1u);
    EXPECT_EQ(requests("POST", "/recording-lease/acquire")[0].body,
              R"({"command_id":"cmd-1","client_instance_id":"c-1","mode":"stop"})");
  });
}

// An action goes out with its own 30-second limit; a service that holds the answer past the limit
// leaves the action's outcome unknown, to be tried again under the same command id, named by the
// action. The limit is shortened on the way out, so that the test does not wait it out.
TEST_F(MinutesMeetingCommandsTest, AnActionHeldPastItsTimeLimitIsTriedAgainUnderItsName) {
  // Shared between the test and the held route, which keeps its answer back until the signal is
  // raised.
  auto release = std::make_shared<testkit::StopSignal>();
  service_->server().fail_route("POST", ".*/audio/settlement/retry", Fault::hold_until(release), 1);
  // Empty until the hook runs. If the request never went through the hook, the comparison with 30
  // seconds would fail and not pass by accident.
  std::optional<std::chrono::milliseconds> limit;
  base::Runtime runtime;
  minutes::MinutesSessionContext context;
  // Notes the limit the request came with before overwriting it: 30,000 ms is recorded and 200 ms
  // is what the wait really takes. Reversing the two lines would record the shortened limit. The
  // captured locals outlive the call, because block_on returns only when the send is finished.
  context.send_minutes_request = [&](base::http::Request request) {
    limit = request.timeout;
    request.timeout = std::chrono::milliseconds(200);
    return minutes::send_on_fresh_client(runtime.executor(), std::move(request));
  };
  // Built by hand, as the request is sent below the command layer and needs no signed-in
  // application.
  minutes::MinutesNativeSession session;
  session.backend_url = service_->base_url();
  session.access_token = "token";
  auto result = base::testing::block_on(
      runtime,
      minutes::send_meeting_request_with(
          context, session, minutes::requests::retry_audio_settlement({"m-1", "cmd-1"}, {1, 2})));
  // Raised before the assertions: a failed ASSERT leaves the test at once, and the route would
  // then stay held.
  release->raise();
  EXPECT_EQ(limit, std::chrono::milliseconds(30'000));
  ASSERT_FALSE(result);
  // A code of its own, apart from the MINUTES_NETWORK of a connection cut before any answer,
  // though both are marked retryable.
  EXPECT_EQ(result.error().code, "MINUTES_OUTCOME_UNKNOWN");
  EXPECT_TRUE(result.error().retryable);
  EXPECT_TRUE(result.error().message.starts_with("retry Minutes audio settlement: "))
      << result.error().message;
}

}  // namespace
}  // namespace app::testing

namespace app::testing {
namespace {

// Follows the artifact version through two regenerations and a conflict, then takes the truncation
// preview through a good answer and an empty one.
TEST_F(MinutesMeetingCommandsTest, ArtifactsAreRegeneratedAtTheirVersionAndTheTruncationIsPreviewed) {
  with_app([&](shell::FakeApp& app) {
    sign_in_to_minutes(app);
    const std::string id = text(answer_value(call(app, "minutes_create_meeting", R"({"title":"t"})")), "meetingId");
    const std::string m = R"({"meetingId":")" + id + R"(",)";
    // The viewpoint tree has a command of its own, used further down; the general command refuses
    // it with an argument error.
    EXPECT_EQ(minutes_failure(call(app, "minutes_regenerate_artifact",
                                   m + R"("artifact":"viewpoint_tree","revision":1,"artifactVersion":1})")),
              std::make_pair(std::string("MINUTES_INVALID_ARGUMENT"), std::string("仅支持通过通用命令重新生成纪要或章节")));
    auto minutes = call(app, "minutes_regenerate_artifact", m + R"("artifact":"minutes","revision":1,"artifactVersion":1})");
    ASSERT_TRUE(minutes.ok()) << minutes.json();
    EXPECT_EQ(text(answer_value(minutes), "artifactType"), "minutes");
    // No command id was given, so the command made one. Its value cannot be foreseen, and the
    // comparison stops where it begins.
    EXPECT_TRUE(requests("POST", "/artifacts/minutes/regenerate").at(0).body.starts_with(R"({"artifact_version":1,"command_id":")"));
    auto tree = call(app, "minutes_regenerate_viewpoint_tree", m + R"("revision":1,"artifactVersion":2})");
    ASSERT_TRUE(tree.ok()) << tree.json();
    // Version 2 went in and 3 came back, which makes the same request, repeated below, a stale
    // one.
    EXPECT_EQ(*answer_value(tree).find("artifactVersion")->as_u64(), 3u);
    // An artifact version the service has moved past is its conflict.
    EXPECT_EQ(minutes_failure(call(app, "minutes_regenerate_viewpoint_tree", m + R"("revision":1,"artifactVersion":2})")).first,
              "ARTIFACT_VERSION_CONFLICT");

    auto preview = call(app, "minutes_preview_audio_truncation", m + R"("revision":1,"settlementRevision":0})");
    ASSERT_TRUE(preview.ok()) << preview.json();
    const Value p = *answer_value(preview).find("preview");
    // 7 + 64 = 71, the same form that the truncation command demands of its previewHash, so a
    // preview's hash can be handed on to it.
    EXPECT_EQ(text(p, "previewHash").size(), 71u);
    // The preview sends the two revisions alone, without the command id that the actions carry.
    EXPECT_EQ(requests("POST", "/audio/truncate/preview").at(0).body, R"({"revision":1,"settlement_revision":0})");
    // Empty data under "SUCCESS" is accepted from a lease but not here, because the preview has to
    // be in the answer. The failure carries the request's name.
    service_->server().fail_route("POST", ".*/audio/truncate/preview", Fault::respond(200, R"({"code":"SUCCESS","data":{}})"), 1);
    EXPECT_TRUE(minutes_failure(call(app, "minutes_preview_audio_truncation", m + R"("revision":1,"settlementRevision":0})"))
                    .second.starts_with("preview Minutes audio truncation: "));
  });
}

}  // namespace
}  // namespace app::testing

namespace app::testing {
namespace {

TEST_F(MinutesMeetingCommandsTest, ExportsAreWrittenWholeWhereTheUserChose) {
  namespace fs = std::filesystem;
  // The run's random seed goes into the name, and the whole folder is removed at the end of the
  // test.
  const fs::path dir = fs::temp_directory_path() /
                       ("minutes-export-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(dir);
  // Read in binary mode, so the comparison sees the bytes on disk with no line-end translation.
  auto contents = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // Nobody signs in here: exporting works on local files and needs no Minutes session.
  with_app([&](shell::FakeApp& app) {
    EXPECT_EQ(minutes_failure(call(app, "minutes_export_binary", R"({"bytes":[],"dialogTitle":"t","defaultName":"n.pdf"})")),
              std::make_pair(std::string("MINUTES_INVALID_ARGUMENT"), std::string("导出文件内容不能为空")));
    // 256 does not fit a byte, so it fails while the arguments are read, with the general "invalid
    // args" and not the Minutes error object that the empty list gets.
    EXPECT_NE(call(app, "minutes_export_binary", R"({"bytes":[256],"dialogTitle":"t","defaultName":"n.pdf"})")
                  .json()
                  .find("invalid args"),
              std::string::npos);
    // Both refusals came before the user was asked for a place.
    EXPECT_TRUE(app.file_dialogs().empty());

    const fs::path pdf = dir / "minutes.pdf";
    // The answer has to be queued before the call, since the command opens its dialog while it
    // runs.
    app.queue_file_dialog_answer({pdf.string()});
    auto saved = call(app, "minutes_export_binary", R"({"bytes":[37,80,68,70],"dialogTitle":"Export","defaultName":"Weekly.pdf"})");
    ASSERT_TRUE(saved.ok()) << saved.json();
    // The command answers with the chosen path, which tells the caller where the file went.
    EXPECT_EQ(answer_value(saved), Value(pdf.string()));
    EXPECT_EQ(contents(pdf), "%PDF");
    ASSERT_EQ(app.file_dialogs().size(), 1u);
    EXPECT_EQ(app.file_dialogs()[0].title, "Export");
    EXPECT_EQ(app.file_dialogs()[0].default_name, "Weekly.pdf");
    // The arguments name no filter; the binary export supplies the PDF one itself, where the text
    // export takes its name and extensions from the caller.
    EXPECT_EQ(app.file_dialogs()[0].filters.at(0).name, "PDF");
    EXPECT_EQ(app.file_dialogs()[0].filters.at(0).patterns, std::vector<std::string>{"*.pdf"});

    // Text replaces an existing file whole, as UTF-8.
    const fs::path md = dir / "minutes.md";
    // The temporary stream closes at the end of the statement, so the 1000 bytes are on disk
    // before the export. The new text is 14 bytes (2 + 4 characters of 3); a write that did not
    // truncate would leave a tail of "x".
    std::ofstream(md) << std::string(1000, 'x');
    app.queue_file_dialog_answer({md.string()});
    const std::string text_args = R"({"dialogTitle":"t","defaultName":"n.md","filterName":"Markdown","extensions":["md","markdown"],"content":"# 会议纪要"})";
    ASSERT_TRUE(call(app, "minutes_export_text", text_args).ok());
    EXPECT_EQ(contents(md), "# 会议纪要");
    // Each extension becomes a "*." pattern, in the order given.
    EXPECT_EQ(app.file_dialogs().back().filters.at(0).patterns, (std::vector<std::string>{"*.md", "*.markdown"}));
    // Cancelled: null, nothing written.
    app.queue_file_dialog_answer({});
    // A cancelled dialog is a success with a null answer, not a failure.
    EXPECT_EQ(call(app, "minutes_export_text", text_args).json(), "null");
    EXPECT_EQ(contents(md), "# 会议纪要");

    // The failures read the same in every interface language.
    for (const std::string_view language : {"en", "zh-CN"}) {
      // Names the language in any failure reported from this pass of the loop.
      SCOPED_TRACE(language);
      ASSERT_TRUE(settings::write_language(app, language));
      EXPECT_EQ(minutes_failure(call(app, "minutes_export_binary", R"({"bytes":[],"dialogTitle":"t","defaultName":"n.pdf"})")),
                std::make_pair(std::string("MINUTES_INVALID_ARGUMENT"), std::string("导出文件内容不能为空")));
      // A bare file name has no folder to write into, and is refused as an invalid path before any
      // write.
      app.queue_file_dialog_answer({"x.md"});
      EXPECT_EQ(minutes_failure(call(app, "minutes_export_text", text_args)),
                std::make_pair(std::string("MINUTES_NATIVE_FAILURE"), std::string("保存路径无效: x.md")));
      // The folder "gone" is never created, neither by the test nor by the export, so the write
      // itself fails.
      app.queue_file_dialog_answer({(dir / "gone" / "x.md").string()});
      const auto failed = minutes_failure(call(app, "minutes_export_text", text_args));
      EXPECT_EQ(failed.first, "MINUTES_NATIVE_FAILURE");
      EXPECT_TRUE(failed.second.starts_with("写入文件失败: ")) << failed.second;
      // A cause must follow the prefix. Its wording is left open, and only the length shows that
      // it is there.
      EXPECT_GT(failed.second.size(), std::string_view("写入文件失败: ").size()) << failed.second;
    }

    // Every dialog names no folder, so each starts in the user's documents wherever the file
    // before it went, and no setting remembers where the files went.
    for (const auto& dialog : app.file_dialogs()) EXPECT_EQ(dialog.default_path, "");
    // The files chosen inside the test's folder all have its path in theirs, so one search for the
    // folder in each stored value would find any of them.
    for (const auto& [key, value] : (*settings::open_store(app))->entries()) {
      EXPECT_EQ(value.find(dir.string()), std::string::npos) << key << " " << value;
    }
  });
  fs::remove_all(dir);
}

}  // namespace
}  // namespace app::testing
