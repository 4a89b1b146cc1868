// The offline upload session file: its owner check, atomic save and tolerant load, the rules for
// adding files, merging a draft, removal, and the cancellation handshake.
#include "minutes/upload/offline_upload_session.hpp"

#include <gtest/gtest.h>

#include "base/json/codec.hpp"
#include "testkit/pattern.hpp"
#include "upload_fixture.hpp"

namespace minutes::upload {
namespace {

namespace fs = std::filesystem;
using testing::kOwner;

// Wraps add_files for the two outcomes the tests expect. Both helpers record an unexpected outcome
// as a test failure and return a default value, so the calling test runs on instead of reading a
// result that is not there.
class SessionTest : public testing::UploadTest {
 protected:
  AudioUploadSession added(const std::vector<std::string>& paths) {
    auto session = add_files(minutes_, kOwner, paths);
    EXPECT_TRUE(session) << session.error().message;
    return session ? *session : AudioUploadSession{};
  }
  MinutesCommandError refused(const std::vector<std::string>& paths) {
    auto session = add_files(minutes_, kOwner, paths);
    EXPECT_FALSE(session);
    return session ? MinutesCommandError{} : session.error();
  }
  // Puts the text on disk as given, without the session's own save, so a test can plant contents
  // that a save would not produce. The directory is created first because no session may have been
  // saved yet.
  void write_session_file(const std::string& text) {
    fs::create_directories(minutes_);
    std::ofstream(minutes_ / kSessionFileName) << text;
  }
};

// Paths a page sends are taken only when the user chose them; the first one that was not chosen
// refuses the whole call, while paths beyond the free slots are not looked at.
TEST_F(SessionTest, OnlyGrantedPathsAreAdded) {
  const std::string chosen = audio("chosen.mp3", 3).string();
  const std::string other = audio("other.mp3", 3).string();
  const UploadPathGrant granted = [&](std::string_view p) { return p == chosen; };
  // The chosen path comes first and would be accepted alone, so the refusal shows that one
  // ungranted path undoes the whole call.
  auto refused_call = add_files(minutes_, kOwner, {chosen, other}, granted);
  ASSERT_FALSE(refused_call);
  EXPECT_EQ(refused_call.error().code, "MINUTES_INVALID_ARGUMENT");
  EXPECT_EQ(refused_call.error().message, "请在文件选择框中选择本地音频文件");
  EXPECT_FALSE(fs::exists(minutes_ / kSessionFileName)) << "nothing is saved";
  EXPECT_FALSE(add_files(minutes_, kOwner, {"/etc/passwd"}, granted));

  auto session = add_files(minutes_, kOwner, {chosen}, granted);
  ASSERT_TRUE(session) << session.error().message;
  ASSERT_EQ(session->files.size(), 1u);
  EXPECT_EQ(session->files[0].display_name, "chosen.mp3");

  std::vector<std::string> many;
  for (int i = 0; i < 4; ++i) {
    many.push_back(audio("granted-" + std::to_string(i) + ".mp3", 3).string());
  }
  // One file is already in the session, which leaves four free slots for these five paths. The
  // four granted ones fill them (1 + 4 = 5), and the ungranted fifth falls beyond the slots, so it
  // causes no refusal.
  many.push_back(other);
  const UploadPathGrant first_four = [&](std::string_view p) { return p != other; };
  auto full = add_files(minutes_, kOwner, many, first_four);
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->files.size(), 5u);
}

// Only the status matters to derive_session_status in these cases; the other fields keep their
// defaults.
AudioUploadFile file_with(std::string status) {
  AudioUploadFile f;
  f.status = std::move(status);
  return f;
}

TEST(SessionStatusTest, TheSessionStatusFollowsTheFirstRuleThatApplies) {
  struct Case {
    std::vector<std::string> files;
    std::string status;
  };
  // The mixed rows show the order of the rules. A failed file decides the result beside a ready or
  // confirmed one, and a file being added or analyzed gives "uploading". "ready" and "confirmed"
  // need every file to agree, so one of each matches neither rule and falls back to "selected", as
  // does an empty list.
  for (const Case& c : std::vector<Case>{
           {{}, "selected"},
           {{"confirmed", "confirmed"}, "confirmed"},
           {{"confirmed", "failed"}, "failed"},
           {{"ready", "failed"}, "failed"},
           {{"ready", "ready"}, "ready"},
           {{"ready", "confirmed"}, "selected"},
           {{"ready", "adding"}, "uploading"},
           {{"selected", "analyzing"}, "uploading"},
           {{"selected", "ready"}, "selected"},
       }) {
    std::vector<AudioUploadFile> files;
    for (const auto& s : c.files) files.push_back(file_with(s));
    EXPECT_EQ(derive_session_status(files), c.status) << ::testing::PrintToString(c.files);
  }
}

TEST(SessionStatusTest, ContentTypesComeFromTheLastExtensionInAnyCase) {
  // A name that is nothing but an extension, such as ".mp3", has no type, and neither has one that
  // ends in a dot. Only the last extension counts, so "x.mp3.txt" is not audio.
  for (auto [name, type] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"Voice.MP3", "audio/mpeg"}, {"a.b.m4a", "audio/mp4"}, {"x.Wav", "audio/wav"},
           {"x.ogg", "audio/ogg"},      {"x.aac", "audio/aac"},  {"x.webm", "audio/webm"},
           {"x.flac", "audio/flac"},    {".mp3", std::nullopt},   {"voice.", std::nullopt},
           {"..", std::nullopt},        {"voice", std::nullopt},  {"x.mp3.txt", std::nullopt}}) {
    EXPECT_EQ(audio_content_type(name), type) << name;
  }
}

TEST_F(SessionTest, AddedFilesAreSavedWithCanonicalPathsAndTheirNamesAsTheyStand) {
  // The directory has to exist, because the path below goes through it and back out with "..",
  // which is resolved on the real file system.
  fs::create_directories(dir_ / "sub");
  // The leading spaces are deliberate: the display name must keep them, and the upper-case
  // extension must still give a content type.
  audio("  Voice.MP3", 10);
  auto session = added({(dir_ / "sub" / ".." / "  Voice.MP3").string()});
  ASSERT_EQ(session.files.size(), 1u);
  const AudioUploadFile& f = session.files[0];
  EXPECT_EQ(f.local_path, fs::canonical(dir_ / "  Voice.MP3").string());
  EXPECT_EQ(f.display_name, "  Voice.MP3");
  EXPECT_EQ(f.content_type, "audio/mpeg");
  EXPECT_EQ(f.size_bytes, 10u);
  EXPECT_EQ(f.status, "selected");
  // The pattern asks for a version 4 UUID in lower case: the third group must start with 4, while
  // the variant digit of the fourth group is left open.
  EXPECT_TRUE(testkit::Pattern("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}")
                  .matches(f.client_file_id));
  EXPECT_EQ(session.status, "selected");
  EXPECT_EQ(session.schema_version, 1u);
  // Times are UTC written as +00:00, not Z, with either no fraction or one of 3, 6 or 9 digits.
  EXPECT_TRUE(testkit::Pattern(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")
                  .matches(session.created_at));

  // The result has two layers: the outer one says whether reading worked, the inner one whether
  // there is a session. Both must be checked before the double dereference.
  auto loaded = load_session(minutes_, kOwner);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(base::json::to_json(**loaded), base::json::to_json(session));
  // Only the session file is left: no temporary file survives the save.
  EXPECT_EQ(std::distance(fs::directory_iterator(minutes_), fs::directory_iterator()), 1);
}

TEST_F(SessionTest, EveryBadPathEndsTheWholeCallAndSavesNothing) {
  audio("ok.mp3", 5);
  audio("empty.mp3", 0);
  audio("notes.txt", 5);
  // 200 letters plus ".mp3" make 204 characters, so the extension counts towards the limit of 200.
  audio(std::string(200, 'n') + ".mp3", 1);
  // A directory with an audio extension passes a check on the name alone and must be refused for
  // what it is.
  fs::create_directories(dir_ / "folder.mp3");
  struct Case {
    std::string path;
    std::string code;
    std::string message;
  };
  const std::string missing = (dir_ / "missing.mp3").string();
  // The relative "ok.mp3" names a file that exists in the test directory, yet gets the same answer
  // as an empty path: only absolute paths are taken.
  for (const Case& c : std::vector<Case>{
           {"", "MINUTES_INVALID_ARGUMENT", "请选择完整的本地音频路径"},
           {"ok.mp3", "MINUTES_INVALID_ARGUMENT", "请选择完整的本地音频路径"},
           {missing, "MINUTES_INVALID_ARGUMENT", "无法读取本地文件（" + missing + "）：No such file or directory"},
           {(dir_ / "folder.mp3").string(), "MINUTES_INVALID_ARGUMENT", "只能选择本地音频文件"},
           {(dir_ / "empty.mp3").string(), "MINUTES_INVALID_ARGUMENT", "不能上传空音频文件"},
           {(dir_ / "notes.txt").string(), "MINUTES_INVALID_ARGUMENT", "仅支持 mp3、m4a、wav、webm、flac、ogg、aac 音频"},
           {(dir_ / (std::string(200, 'n') + ".mp3")).string(), "MINUTES_INVALID_ARGUMENT",
            "音频文件名无效或超过 200 个字符"},
       }) {
    SCOPED_TRACE(c.path);
    // The good file goes first, so each bad path is met after one was acceptable, and still no
    // session file appears.
    auto e = refused({(dir_ / "ok.mp3").string(), c.path});
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.message, c.message);
    EXPECT_FALSE(fs::exists(minutes_ / kSessionFileName));
  }
  EXPECT_EQ(refused({}).message, "请选择至少一个音频文件");
}

// A file must be readable to be taken in. A write-only kernel setting cannot be read even by the
// superuser that tests may run as.
TEST_F(SessionTest, AFileThatCannotBeReadIsRefusedWithItsCause) {
  const std::string unreadable = "/proc/sys/vm/drop_caches";
  // This path exists only on Linux with procfs mounted, so elsewhere the test is skipped rather
  // than failed.
  if (!fs::exists(unreadable)) GTEST_SKIP() << "no " << unreadable;
  audio("ok.mp3", 5);
  auto e = refused({(dir_ / "ok.mp3").string(), unreadable});
  EXPECT_EQ(e.code, "MINUTES_INVALID_ARGUMENT");
  EXPECT_EQ(e.message, "无法读取本地文件（/proc/sys/vm/drop_caches）：Permission denied");
  EXPECT_FALSE(fs::exists(minutes_ / kSessionFileName));
}

TEST_F(SessionTest, TheBatchHoldsFiveFilesAndRepeatedPathsUseUpASlot) {
  std::vector<std::string> paths;
  for (int i = 0; i < 7; ++i) paths.push_back(audio("f" + std::to_string(i) + ".wav", 3).string());
  EXPECT_EQ(added({paths[0], paths[1], paths[2]}).files.size(), 3u);
  // Two free slots: the repeated path takes one, so only f3 comes in, and f4's bad neighbour
  // beyond the slots is never looked at.
  auto session = added({paths[0], paths[3], "not absolute"});
  ASSERT_EQ(session.files.size(), 4u);
  EXPECT_EQ(session.files[3].display_name, "f3.wav");
  // With a free slot left, a call that brings nothing but repeats is an error, not a silent
  // success with the session unchanged.
  EXPECT_EQ(refused({paths[0]}).message, "所选文件已在当前上传批次中");
  // Four files are in, so one slot is free: the first path takes it and the second is dropped
  // without an error. Only the next call, which finds no slot at all, is refused for the limit.
  added({paths[4], paths[5]});
  auto full = refused({paths[6]});
  EXPECT_EQ(full.code, "OFFLINE_UPLOAD_LIMIT_EXCEEDED");
  EXPECT_EQ(full.message, "单次最多上传 5 个音频文件");
}

TEST_F(SessionTest, SessionFilesOfOthersOrOfAnotherVersionCountAsNone) {
  auto session = added({audio("a.mp3", 4).string()});
  const std::string mine = minutes::records::to_indented_json(session);
  // Each pair changes one value in an otherwise valid file, so every row shows that this value
  // alone is enough to disown the session.
  for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{
           {kOwner.subject_key, std::string(32, 'f')},
           {"\"ws-1\"", "\"ws-2\""},
           {"\"wexel\"", "\"tovra\""},
           {"\"schemaVersion\": 1", "\"schemaVersion\": 2"}}) {
    std::string other = mine;
    // Only the first occurrence is replaced. If the text were not found, replace would throw on
    // the npos position, so a row that changes nothing cannot pass unnoticed.
    other.replace(other.find(from), from.size(), to);
    write_session_file(other);
    auto loaded = load_session(minutes_, kOwner);
    // A foreign file is not a read failure: the call succeeds and holds no session.
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(*loaded) << to;
  }
  // A fresh session replaces the foreign file.
  auto fresh = added({audio("b.mp3", 4).string()});
  EXPECT_EQ(fresh.files.size(), 1u);
  EXPECT_EQ(fresh.files[0].display_name, "b.mp3");
}

TEST_F(SessionTest, AnUnreadableSessionFileIsNoSessionButCannotBeInspected) {
  EXPECT_EQ(session_backend_identity(minutes_).value(), std::nullopt);
  // Broken JSON is treated differently by the two readers. Loading reports no session, so the user
  // can start over, while the identity query fails, because it cannot tell whose session the file
  // held.
  write_session_file("{not json");
  auto loaded = load_session(minutes_, kOwner);
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(*loaded);
  auto identity = session_backend_identity(minutes_);
  ASSERT_FALSE(identity);
  EXPECT_EQ(identity.error().code, "MINUTES_NATIVE_STORAGE");
  EXPECT_EQ(identity.error().message, "cannot inspect offline upload session");

  // Adding works on top of the broken file and replaces it, after which the identity can be read
  // again.
  auto session = added({audio("a.mp3", 4).string()});
  auto inspected = session_backend_identity(minutes_);
  ASSERT_TRUE(inspected && *inspected);
  EXPECT_EQ(**inspected, std::pair(std::string("wexel"), session.created_at));
}

// The file is the application's own: it is read whole, however long it has grown.
TEST_F(SessionTest, ASessionFileIsReadWholeWhateverItsLength) {
  auto session = added({audio("a.mp3", 4).string()});
  std::string text = minutes::records::to_indented_json(session);
  // The padding goes right after the opening brace as an extra first member, which keeps the JSON
  // valid. Loading has to skip the unknown key as well as read past 3 MiB.
  text.insert(text.find('{') + 1, "\"padding\": \"" + std::string(3 * 1024 * 1024, 'x') + "\",");
  write_session_file(text);
  // Makes sure the long text really reached the disk; otherwise the test could pass on a short
  // file.
  ASSERT_GT(fs::file_size(minutes_ / kSessionFileName), 3u * 1024 * 1024);

  auto loaded = load_session(minutes_, kOwner);
  ASSERT_TRUE(loaded) << loaded.error().message;
  ASSERT_TRUE(*loaded);
  EXPECT_EQ(base::json::to_json(**loaded), base::json::to_json(session));
  auto identity = session_backend_identity(minutes_);
  ASSERT_TRUE(identity && *identity);
  EXPECT_EQ(**identity, std::pair(std::string("wexel"), session.created_at));
}

TEST_F(SessionTest, ASessionFileThatIsNotUtf8IsAReadFailure) {
  auto session = added({audio("a.mp3", 4).string()});
  std::string text = minutes::records::to_indented_json(session);
  // The quotes are part of the search so that it hits the display name. The local path also ends
  // in a.mp3, but a slash stands before it there, not a quote.
  const std::string name = "\"a.mp3\"";
  // The byte 0xff never occurs in valid UTF-8. The hex escape ends at the dot, which is not a hex
  // digit.
  text.replace(text.find(name), name.size(), "\"a\xff.mp3\"");
  write_session_file(text);
  const std::string file = (minutes_ / kSessionFileName).string();

  auto loaded = load_session(minutes_, kOwner);
  // Unlike broken JSON, bad encoding is an error of the load itself, so add_files passes on a
  // storage failure instead of starting a fresh session over the file.
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().code, "MINUTES_NATIVE_STORAGE");
  EXPECT_EQ(loaded.error().message,
            "read offline upload session " + file + ": stream did not contain valid UTF-8");
  auto identity = session_backend_identity(minutes_);
  ASSERT_FALSE(identity);
  EXPECT_EQ(identity.error().message, "cannot inspect offline upload session");
  // Nothing is added on top of it.
  auto adding = add_files(minutes_, kOwner, {audio("b.mp3", 4).string()});
  ASSERT_FALSE(adding);
  EXPECT_EQ(adding.error().code, "MINUTES_NATIVE_STORAGE");
}

TEST_F(SessionTest, ADraftIsMergedWithoutUndoingAConfirmation) {
  // Three starting points for the merge: a confirmed file, one the service knows but has not
  // confirmed, and one with no file id yet.
  auto session = added({audio("a.mp3", 4).string(), audio("b.mp3", 4).string(), audio("c.mp3", 4).string()});
  session.files[0].file_id = "f-a";
  session.files[0].status = "confirmed";
  session.files[1].file_id = "f-b";
  session.files[1].error_code = "OLD";
  minutes::records::OfflineDraftDto draft{.draft_id = "d-1", .revision = 9, .status = "open", .files = {}};
  draft.files.push_back({.file_id = "f-a", .status = "failed", .name = {}, .content_type = {},
                         .duration_ms = 1200, .byte_length = {}, .error_code = "E1"});
  draft.files.push_back({.file_id = "f-b", .status = "ready", .name = {}, .content_type = {},
                         .duration_ms = {}, .byte_length = {}, .error_code = {}});
  draft.files.push_back({.file_id = "f-x", .status = "failed", .name = {}, .content_type = {},
                         .duration_ms = {}, .byte_length = {}, .error_code = {}});
  // Files are matched by file_id. The draft's f-x belongs to no local file and is ignored, and the
  // third local file has no id, so it stays as it was.
  apply_draft(session, draft);
  EXPECT_EQ(session.draft_id, "d-1");
  EXPECT_EQ(session.draft_revision, 9);
  // The draft calls this file failed, but a confirmation is final. Only the status is protected:
  // the duration and the error code are still taken from the draft.
  EXPECT_EQ(session.files[0].status, "confirmed");
  EXPECT_EQ(session.files[0].duration_ms, 1200);
  EXPECT_EQ(session.files[0].error_code, "E1");
  EXPECT_EQ(session.files[1].status, "ready");
  // The draft carries no error for this file, so the old code is cleared rather than kept.
  EXPECT_EQ(session.files[1].error_code, std::nullopt);
  EXPECT_EQ(session.files[2].status, "selected");
  // Confirmed, ready and selected together match none of the more specific rules, which leaves
  // "selected".
  EXPECT_EQ(session.status, "selected");

  // Called with true, the reset also drops the file id, so the file no longer refers to the one
  // the service holds.
  reset_file_for_upload(session, session.files[1].client_file_id, true);
  EXPECT_EQ(session.files[1].file_id, std::nullopt);
  EXPECT_EQ(session.files[1].status, "selected");
}

TEST_F(SessionTest, RemovingTheLastFileDeletesTheSessionFile) {
  auto session = added({audio("a.mp3", 4).string(), audio("b.mp3", 4).string()});
  const std::string first_save = session.updated_at;
  // An unknown id is not an error; it leaves both the list and the file on disk in place.
  ASSERT_TRUE(remove_local_file(minutes_, session, "no-such-file"));
  EXPECT_EQ(session.files.size(), 2u);
  EXPECT_TRUE(fs::exists(minutes_ / kSessionFileName));
  ASSERT_TRUE(remove_local_file(minutes_, session, session.files[0].client_file_id));
  EXPECT_EQ(load_session(minutes_, kOwner).value()->files.size(), 1u);
  // Index 0 again: the first removal took a.mp3 out of the list, so b.mp3 has moved up and is now
  // the last file.
  ASSERT_TRUE(remove_local_file(minutes_, session, session.files[0].client_file_id));
  EXPECT_FALSE(fs::exists(minutes_ / kSessionFileName));
  // Removing a session file that is already gone succeeds, so callers need not check for it first.
  EXPECT_TRUE(remove_session_file(minutes_));
}

TEST_F(SessionTest, CommandIdsAreMadeOnceAndKept) {
  std::optional<std::string> slot;
  // The first call fills the empty slot and later calls return what it holds. Sending a command
  // again therefore carries the same id, which is what lets a lost answer be repeated without a
  // second effect.
  const std::string id = ensure_command_id(slot);
  // 32 hex digits and 4 hyphens.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(ensure_command_id(slot), id);
  EXPECT_NE(new_uuid_v4(), id);
}

TEST(UploadCancellationTest, ARequestWithoutARunCancelsTheNextRunUnlessCleared) {
  // The cancellation state is shared by the whole process, not held in a fixture, so each part
  // here finishes its handle or clears the pending request before the next one relies on a known
  // state.
  request_upload_cancellation();
  // The pending request is handed to the run that begins next, which is therefore cancelled from
  // its start.
  UploadCancellation first = begin_upload_cancellation();
  EXPECT_TRUE(first.cancelled());
  finish_upload_cancellation(first);

  request_upload_cancellation();
  clear_pending_upload_cancellation();
  UploadCancellation second = begin_upload_cancellation();
  EXPECT_FALSE(second.cancelled());
  // A new run cancels the one still current; finishing the old handle leaves the new one.
  UploadCancellation third = begin_upload_cancellation();
  EXPECT_TRUE(second.cancelled());
  // The second handle is no longer the current one. If finishing it cleared the current run, the
  // request below would stay pending and never reach the third.
  finish_upload_cancellation(second);
  request_upload_cancellation();
  EXPECT_TRUE(third.cancelled());
  finish_upload_cancellation(third);
  // Leaves no request behind that would cancel a run in a later test.
  clear_pending_upload_cancellation();
}

TEST(UploadCancellationTest, AWaitingRunWakesWhenItIsCancelled) {
  base::Runtime runtime;
  // The run begins before the thread starts, so the request finds it as the current run.
  UploadCancellation handle = begin_upload_cancellation();
  std::thread canceller([] { request_upload_cancellation(); });
  // The request may arrive before or after the wait begins, and the wait must return in both
  // orders. A lost wake-up would show as a test that hangs here.
  base::testing::block_on(runtime, handle.wait());
  // A std::thread destroyed while still joinable ends the process, so it is joined before the test
  // returns.
  canceller.join();
  EXPECT_TRUE(handle.cancelled());
  finish_upload_cancellation(handle);
}

}  // namespace
}  // namespace minutes::upload
