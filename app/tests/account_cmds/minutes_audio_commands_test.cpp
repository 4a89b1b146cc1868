// A meeting's audio through the commands in the real application: saved as MP3 where the user
// chose, served to the player at its playback address in every range it may ask, and the detail
// window that opens signed in.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <fstream>
#include <set>

#include "minutes_commands_fixture.hpp"
#include "app/commands/minutes/minutes_audio_commands.hpp"
#include "minutes_session_fixture.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/minutes_service.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// The service is given a WAV and hands out its own MP3 export, which must reach the chosen path
// byte for byte. The same arguments are used three times: without a session, with a chosen path
// and with a cancelled dialog.
TEST_F(MinutesSessionCommandsTest, AMeetingsAudioIsSavedAsMp3WhereTheUserChose) {
  const std::filesystem::path target =
      std::filesystem::temp_directory_path() /
      ("meeting-audio-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".mp3");
  // A file left by an earlier run must go first, or its bytes could be taken for the ones saved
  // here. The removal after with_app runs even when an assertion ends the lambda early.
  std::filesystem::remove(target);
  with_app([&](shell::FakeApp& app) {
    const std::string args = R"({"meetingId":"m-1","dialogTitle":"Save","defaultName":"Weekly.",)"
                             R"("downloadMode":"mp3"})";
    // Without a session nothing is asked or sent.
    EXPECT_EQ(minutes_failure(call(app, "minutes_download_meeting_audio", args)).first,
              "MINUTES_NATIVE_FAILURE");
    ASSERT_TRUE(call(app, "minutes_create_native_session", create_args("ws-1", "wexel")).ok());
    service_->put_meeting_audio("m-1", testkit::MinutesService::tone_wav(), "audio/wav");
    app.queue_file_dialog_answer({target.string()});
    auto saved = call(app, "minutes_download_meeting_audio", args);
    ASSERT_TRUE(saved.ok()) << saved.json();
    EXPECT_EQ(answer_value(saved), Value(target.string()));
    std::ifstream in(target, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, service_->exported_mp3("m-1"));
    // Guards the comparison above: a file that could not be read gives an empty string, which
    // would equal an empty export.
    EXPECT_FALSE(bytes.empty());
    // One dialog in total: the call made without a session is counted here as well, so it cannot
    // have opened one.
    ASSERT_EQ(app.file_dialogs().size(), 1u);
    const auto& dialog = app.file_dialogs()[0];
    EXPECT_EQ(dialog.mode, shell::FileDialogOptions::Mode::SaveFile);
    EXPECT_EQ(dialog.title, "Save");
    // The requested name was "Weekly.", with a trailing dot. The extension is joined without
    // doubling it, giving "Weekly.mp3" and not "Weekly..mp3".
    EXPECT_EQ(dialog.default_name, "Weekly.mp3");
    ASSERT_EQ(dialog.filters.size(), 1u);
    EXPECT_EQ(dialog.filters[0].patterns, std::vector<std::string>{"*.mp3"});
    // A cancelled dialog answers null.
    app.queue_file_dialog_answer({});
    EXPECT_EQ(call(app, "minutes_download_meeting_audio", args).json(), "null");
  });
  std::filesystem::remove(target);
}

// A playback address's answer, caught from the runtime.
struct CaughtAudio : shell::SchemeResponder::Sink {
  // A promise takes one value, so a second answer to the same request would throw instead of
  // passing unnoticed.
  std::promise<shell::SchemeResponse> promise;
  void respond(shell::SchemeResponse r) override { promise.set_value(std::move(r)); }
  // A failure is turned into a default-constructed response, so the waiting test gets something to
  // compare instead of waiting for an answer that will not come.
  void fail(std::string) override { promise.set_value({}); }
};

// Sends one request to the playback handler and waits for its answer, which may arrive after the
// handler has returned. A missing range or origin leaves the header out altogether, which is a
// different request from one with an empty header.
shell::SchemeResponse play(shell::FakeApp& app, std::string uri, std::optional<std::string> range = {},
                           std::optional<std::string> origin = {}) {
  // Shared with the responder, so the sink lives as long as whichever side lets go of it last. The
  // future is taken before the request is served, while the sink is still untouched.
  auto sink = std::make_shared<CaughtAudio>();
  auto answer = sink->promise.get_future();
  shell::SchemeRequest request;
  request.uri = std::move(uri);
  if (range) request.headers.push_back({"Range", *range});
  if (origin) request.headers.push_back({"Origin", *origin});
  commands::serve_minutes_audio(app, std::move(request), shell::SchemeResponder(sink));
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  return answer.get();
}

// Built from the iterators and not from a C string, so zero bytes in audio are kept and the length
// is the body's own.
std::string text_of(const shell::SchemeResponse& r) { return std::string(r.body.begin(), r.body.end()); }

// Names are compared exactly, case included, so callers pass them in lower case. The first match
// wins, and a missing header gives an empty string: a test that expects "" is saying the header is
// absent or empty.
std::string header_of(const shell::SchemeResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return {};
}

TEST_F(MinutesSessionCommandsTest, APlaybackAddressServesTheMeetingsAudioAndNothingElse) {
  with_app([&](shell::FakeApp& app) {
    const std::string wav = testkit::MinutesService::tone_wav();
    service_->put_meeting_audio("m-1", wav, "audio/wav");
    service_->put_meeting_audio("m-2", "other", "audio/wav");
    ASSERT_TRUE(call(app, "minutes_create_native_session", create_args("ws-1", "wexel")).ok());
    // The mode that the download command accepts is refused for playback: the player is served the
    // original recording only.
    EXPECT_EQ(minutes_failure(call(app, "minutes_prepare_meeting_audio",
                                   R"({"meetingId":"m-1","playbackMode":"mp3"})")),
              std::make_pair(std::string("MINUTES_INVALID_ARGUMENT"), std::string("playbackMode 必须为 original")));
    auto prepared = call(app, "minutes_prepare_meeting_audio", R"({"meetingId":"m-1","playbackMode":"original"})");
    ASSERT_TRUE(prepared.ok()) << prepared.json();
    const std::string path = *answer_value(prepared).find("path")->as_string();
    ASSERT_TRUE(path.starts_with("minutes-audio://localhost/m-1?token=")) << path;
    // The token is 36 characters long, the length of a UUID in text form. With the prefix check
    // above, this shows that nothing else follows it in the address.
    EXPECT_EQ(path.size(), std::string("minutes-audio://localhost/m-1?token=").size() + 36);

    auto whole = play(app, path);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.mime, "audio/wav");
    EXPECT_EQ(text_of(whole), wav);
    // The element's byte range reaches the service; its answer comes back with its range headers.
    auto part = play(app, path, "bytes=0-99");
    EXPECT_EQ(part.status, 206);
    // Both ends of a byte range are inclusive, so 0-99 is 100 bytes, and the number after the
    // slash is the size of the whole recording.
    EXPECT_EQ(text_of(part), wav.substr(0, 100));
    EXPECT_EQ(header_of(part, "content-range"), "bytes 0-99/" + std::to_string(wav.size()));
    // The service's token never reaches the page.
    for (const auto& [k, v] : part.headers) EXPECT_EQ(v.find("mns_"), std::string::npos) << k;

    // The token of one meeting opens no other, and is spent by the attempt.
    const std::string token = path.substr(path.find("token="));
    // "m-2" has audio on the service, so this 404 comes from the token belonging to "m-1" and not
    // from a recording that is missing.
    auto other = play(app, "minutes-audio://localhost/m-2?" + token);
    EXPECT_EQ(other.status, 404);
    EXPECT_EQ(text_of(other),
              R"({"code":"MINUTES_INVALID_ARGUMENT","message":"Minutes audio playback token is invalid"})");
    // The same address was played twice above, so ordinary use does not spend the token; the
    // attempt on "m-2" did. This is why the check must follow it.
    EXPECT_EQ(play(app, path).status, 404);
    EXPECT_EQ(play(app, "minutes-audio://localhost/m-1/x?token=abc").status, 404);
  });
}

// The little-endian number of `size` bytes at `at` of a WAV file.
std::uint32_t wav_number(const std::string& wav, std::size_t at, std::size_t size) {
  // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
  // higher bits. Bytes 0x10 0x00 give 16 | (0 << 8) = 16. The size may be at most 4, as a shift by
  // 32 bits or more is undefined here.
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < size; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(wav[at + i])) << (8 * i);
  return v;
}

TEST_F(MinutesSessionCommandsTest, APlaybackAddressAnswersEveryRangeThePlayerMayAsk) {
  with_app([&](shell::FakeApp& app) {
    const std::string wav = testkit::MinutesService::tone_wav();
    const std::string size = std::to_string(wav.size());
    // A recording the player can read: a RIFF WAVE of 16-bit PCM whose sizes are the file's own.
    ASSERT_GT(wav.size(), 44u);
    ASSERT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size leaves out the first eight bytes, the tag and the size field itself. "data" at
    // offset 36 means a plain 16-byte format chunk with nothing between, so the samples start at
    // 44 and their size is the file's less 44.
    EXPECT_EQ(wav_number(wav, 4, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    // Format tag 1 is uncompressed PCM in the WAVE format.
    EXPECT_EQ(wav_number(wav, 20, 2), 1u);
    EXPECT_EQ(wav_number(wav, 34, 2), 16u);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(wav_number(wav, 40, 4), wav.size() - 44);

    service_->put_meeting_audio("m-1", wav, "audio/wav");
    ASSERT_TRUE(call(app, "minutes_create_native_session", create_args("ws-1", "wexel")).ok());
    auto prepared = call(app, "minutes_prepare_meeting_audio", R"({"meetingId":"m-1","playbackMode":"original"})");
    ASSERT_TRUE(prepared.ok()) << prepared.json();
    const std::string path = *answer_value(prepared).find("path")->as_string();

    // One request and the answer it must get. An empty content_range means that the header must
    // not be there, as in an answer with status 200.
    struct Case {
      std::optional<std::string> range;
      int status;
      std::string body;
      std::string content_range;
    };
    // An open end runs to the last byte, size - 1, and a range without a start counts from the
    // end: "-100" is the last 100 bytes. 0-1445 is inclusive, so its body has 1446 bytes.
    const std::vector<Case> cases = {
        {std::nullopt, 200, wav, ""},
        {"bytes=0-", 206, wav, "bytes 0-" + std::to_string(wav.size() - 1) + "/" + size},
        {"bytes=0-1445", 206, wav.substr(0, 1446), "bytes 0-1445/" + size},
        {"bytes=100-199", 206, wav.substr(100, 100), "bytes 100-199/" + size},
        {"bytes=-100", 206, wav.substr(wav.size() - 100),
         "bytes " + std::to_string(wav.size() - 100) + "-" + std::to_string(wav.size() - 1) + "/" + size},
        // Several ranges are not forwarded: the whole recording.
        {"bytes=0-1,4-5", 200, wav, ""},
    };
    // All cases go through one address, so its token has to survive repeated requests, as a player
    // seeking in a recording makes many.
    for (const auto& c : cases) {
      auto answer = play(app, path, c.range);
      const std::string label = c.range.value_or("no range");
      EXPECT_EQ(answer.status, c.status) << label << ": " << text_of(answer);
      // Compared as a bool so that a mismatch prints true or false and not two whole recordings.
      EXPECT_EQ(text_of(answer) == c.body, true) << label;
      EXPECT_EQ(header_of(answer, "content-range"), c.content_range) << label;
      EXPECT_EQ(answer.mime, "audio/wav") << label;
      EXPECT_EQ(header_of(answer, "content-type"), "") << label << ": the type is given once";
      // The length is that of the body sent, not of the recording: 100 for "bytes=100-199".
      EXPECT_EQ(header_of(answer, "content-length"), std::to_string(c.body.size())) << label;
    }

    // A range past the end is the service's refusal: the error document, not its 416.
    auto past_end = play(app, path, "bytes=" + size + "-");
    EXPECT_EQ(past_end.status, 502) << text_of(past_end);
    EXPECT_EQ(past_end.mime, "application/json");
    EXPECT_NE(text_of(past_end).find(R"("code":)"), std::string::npos) << text_of(past_end);

    // Only the application's own pages may read the answer from their origin.
    auto from_app = play(app, path, std::nullopt, "tovra://localhost");
    EXPECT_EQ(header_of(from_app, "access-control-allow-origin"), "tovra://localhost");
    // Nothing else is added: the page reads only the body and its type.
    std::vector<std::string> added;
    for (const auto& [name, value] : from_app.headers) {
      static const std::set<std::string> copied{"accept-ranges", "content-length", "content-range",
                                                "content-type", "etag", "last-modified"};
      // Collects the headers outside the copied set, so the comparison below fails on any
      // unexpected addition, whatever its name. Names are matched in lower case here too.
      if (!copied.contains(name)) added.push_back(name);
    }
    EXPECT_EQ(added, std::vector<std::string>{"access-control-allow-origin"});
    auto from_elsewhere = play(app, path, std::nullopt, "https://example.org");
    // The foreign origin is not turned away: it gets the status and body, but no allow-origin
    // header, and a browser then keeps the answer from that page's scripts.
    EXPECT_EQ(from_elsewhere.status, 200);
    EXPECT_EQ(header_of(from_elsewhere, "access-control-allow-origin"), "");

    // A service that answers a range with the whole recording: the player gets that.
    service_->answer_audio_whole();
    // This comes after the range cases because they need a service that honours ranges. The status
    // must follow what was really sent: 206 over a whole body would make the player take byte 0
    // for byte 100.
    auto whole = play(app, path, "bytes=100-199");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(text_of(whole) == wav, true);
    EXPECT_EQ(header_of(whole, "content-range"), "");

    // An unknown token, or none, opens nothing: the recording never leaves for it.
    const std::string invalid_token =
        R"({"code":"MINUTES_INVALID_ARGUMENT","message":"Minutes audio playback token is invalid"})";
    auto unknown = play(app, "minutes-audio://localhost/m-1?token=00000000-0000-4000-8000-000000000000");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(text_of(unknown), invalid_token);
    EXPECT_EQ(unknown.mime, "application/json");
    // A missing token and an unknown one are both 404 but carry different messages, "request is
    // invalid" here and "token is invalid" above.
    auto none = play(app, "minutes-audio://localhost/m-1");
    EXPECT_EQ(none.status, 404);
    EXPECT_EQ(text_of(none),
              R"({"code":"MINUTES_INVALID_ARGUMENT","message":"Minutes audio playback request is invalid"})");
    // The encoded path reads "../../recording.wav" and carries the working token, so the refusal
    // cannot be put down to the token being unknown. It stands last because an attempt on another
    // meeting can spend the token.
    EXPECT_EQ(play(app, "minutes-audio://localhost/..%2F..%2Frecording.wav?" + path.substr(path.find("token="))).status,
              404);
  });
}

}  // namespace
}  // namespace app::testing

namespace app::testing {
namespace {

// Built as a value and then printed, so the identifier is escaped by the JSON writer and may hold
// blanks or quotes.
std::string detail_args(std::string_view meeting) {
  return Value::object({{"request", Value::object({{"meetingId", Value(meeting)}})}}).to_string();
}

// The payload a detail window script hands to the page: the JSON between the script's head and
// its tail.
Value script_payload(std::string_view script, std::string_view head, std::string_view tail) {
  // The expectation reports a wrong frame but does not stop, so the same test is repeated to
  // return before the substr is computed. What remains after cutting both ends must parse as JSON
  // on its own; otherwise the caller gets a null value.
  EXPECT_TRUE(script.starts_with(head) && script.ends_with(tail)) << script;
  if (!script.starts_with(head) || !script.ends_with(tail)) return Value();
  auto parsed = base::json::parse(script.substr(head.size(), script.size() - head.size() - tail.size()));
  EXPECT_TRUE(parsed) << script;
  return parsed ? *parsed : Value();
}

// One window is followed through its life: not opened without a session, opened for the first
// meeting, reused for the second, left alone by a refused sign-in, and failing when its page takes
// no script. Each step builds on the state left by the one before, so the order matters.
TEST_F(MinutesSessionCommandsTest, TheDetailWindowOpensSignedInAndTheOpenOneTakesTheNextMeeting) {
  with_app([&](shell::FakeApp& app) {
    // Without a Native session nothing is asked of the service and no window opens.
    auto none = call(app, "open_minutes_detail_window", detail_args("m-1"));
    EXPECT_EQ(minutes_failure(none).second, "Minutes Native session is not established");
    EXPECT_FALSE(app.fake_window("minutes-detail"));
    // There is still no session, yet the answer is about the argument: the identifier is checked
    // before the session, and one made of blanks counts as empty.
    EXPECT_EQ(minutes_failure(call(app, "open_minutes_detail_window", detail_args("  "))),
              std::make_pair(std::string("MINUTES_INVALID_ARGUMENT"),
                             std::string("meetingId must not be empty")));

    ASSERT_TRUE(call(app, "minutes_create_native_session", create_args("ws-1", "wexel")).ok());
    const std::string alice = service_->exchanges()[0].user_id;
    // The profile has an address but no name. The payload below must then leave "name" out, not
    // carry it as null.
    service_->set_web_profile(alice, "alice@example.org", std::nullopt);
    // The blanks around the identifier are trimmed: the payload is expected to carry "m-1".
    auto opened = call(app, "open_minutes_detail_window", detail_args(" m-1 "));
    ASSERT_TRUE(opened.ok()) << opened.json();
    EXPECT_EQ(opened.json(), "null");
    auto window = app.fake_window("minutes-detail");
    ASSERT_TRUE(window);
    const auto& options = window->options();
    EXPECT_EQ(options.title, "Listening note details");
    EXPECT_EQ(options.url.kind, shell::WindowUrl::Kind::App);
    EXPECT_EQ(options.url.value, "pages/minutes-detail.html");
    EXPECT_EQ(options.inner_size, (shell::Size{1000, 720}));
    EXPECT_EQ(options.min_inner_size, std::optional<shell::Size>(shell::Size{680, 480}));
    EXPECT_TRUE(*window->is_visible());
    EXPECT_TRUE(*window->is_focused());
    ASSERT_EQ(options.init_scripts.size(), 1u);
    Value first = script_payload(options.init_scripts[0], "window.__MinutesDetailInitialPayload__ = ", ";");
    EXPECT_EQ(*first.find("meetingId")->as_string(), "m-1");
    const Value* session = first.find("session");
    ASSERT_TRUE(session);
    EXPECT_EQ(*session->find("subject")->as_string(), "sub-" + alice);
    EXPECT_EQ(*session->find("workspaceId")->as_string(), "ws-1");
    EXPECT_EQ(*session->find("email")->as_string(), "alice@example.org");
    EXPECT_FALSE(session->find("name"));
    // Kept for the comparison further down: opening the second meeting must bring a token of its
    // own, not this one again.
    const std::string first_token = *session->find("accessToken")->as_string();
    EXPECT_TRUE(first_token.starts_with("mws_")) << first_token;
    // The window keeps to its page.
    shell::NavigationRequest away;
    away.url = "https://evil.example/";
    EXPECT_EQ(window->simulate_navigation(away),
              shell::NavigationDecision::Deny);

    // Another meeting: the open page receives it without a reload and comes forward.
    ASSERT_TRUE(window->minimize());
    const std::string loaded = *window->url();
    const std::size_t scripts_before = window->scripts().size();
    auto next = call(app, "open_minutes_detail_window", detail_args("m-2"));
    ASSERT_TRUE(next.ok()) << next.json();
    // The same window object, the same address and exactly one more script together show that the
    // page was neither reopened nor reloaded.
    EXPECT_EQ(app.fake_window("minutes-detail"), window);
    EXPECT_EQ(*window->url(), loaded);
    ASSERT_EQ(window->scripts().size(), scripts_before + 1);
    // The script opens with a test of the payload set at load, joined by &&, so on a page without
    // it the receiving function is not called.
    Value second = script_payload(window->scripts().back(),
                                  "window.__MinutesDetailInitialPayload__ && "
                                  "window.__MinutesDetail_receive__(",
                                  ");");
    EXPECT_EQ(*second.find("meetingId")->as_string(), "m-2");
    EXPECT_NE(*second.find("session")->find("accessToken")->as_string(), first_token);
    EXPECT_FALSE(*window->is_minimized());
    EXPECT_TRUE(*window->is_visible());
    EXPECT_TRUE(*window->is_focused());
    // Two sessions for two openings: the calls refused earlier, without a session or with a blank
    // identifier, redeemed none.
    EXPECT_EQ(service_->web_sessions_redeemed(), 2u);

    // A refused sign-in leaves the open window as it was.
    service_->server().fail_route("POST", "/native/v1/meetings/m-3/web-ticket",
                                  testkit::Fault::respond(401, R"({"code":"X","message":"no"})"), 1);
    // The body's own code is "X", yet the command reports UNAUTHORIZED: for a 401 the status
    // decides.
    EXPECT_EQ(minutes_failure(call(app, "open_minutes_detail_window", detail_args("m-3"))).first,
              "UNAUTHORIZED");
    // The count has not moved since the second meeting, so the page still shows that one.
    EXPECT_EQ(window->scripts().size(), scripts_before + 1);

    // A page that cannot take the script fails the command.
    window->set_fail_scripts(true);
    auto stuck = minutes_failure(call(app, "open_minutes_detail_window", detail_args("m-4")));
    EXPECT_EQ(stuck.first, "MINUTES_NATIVE_FAILURE");
    // Only the beginning is compared: the rest of the message is the window's own error text.
    EXPECT_TRUE(stuck.second.starts_with("update Minutes detail window: ")) << stuck.second;
  });
}

}  // namespace
}  // namespace app::testing
