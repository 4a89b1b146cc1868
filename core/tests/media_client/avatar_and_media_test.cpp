// Avatar files and message media against the test homeserver's media routes.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "base/fs/fs.hpp"
#include "base/json/codec.hpp"
#include "base/runtime/spawn.hpp"
#include "client/testing/log_capture.hpp"
#include "fixture.hpp"
#include "matrix_core/media/avatar_files.hpp"
#include "matrix_core/media/forward_media.hpp"
#include "matrix_core/media/load_or_store.hpp"
#include "matrix_core/media/media_downloads.hpp"
#include "matrix_core/media/message_media.hpp"

namespace matrix_core::media {
namespace {

using testing::MediaFixture;
using Value = base::json::Value;

// Route patterns for requests(), which counts what the homeserver was asked. Avatar lookups show
// up under the thumbnail route, while images in messages are fetched whole from the download
// route, so a test can count one kind without the other.
constexpr const char* kThumbnails = ".*/thumbnail/.*";
constexpr const char* kDownloads = ".*/download/.*";

// The result of read_file is dereferenced unchecked, so the path must name a readable file. Assert
// that a path came back before calling this.
std::string read(const std::string& path) {
  return *base::fs::read_file(path);
}

// Builds a message whose only content is an image. The timestamp decides the dated folder the
// image is stored under: the default, 1'700'000'000'000 ms, is 14 November 2023 in UTC. File name
// and type are fixed here, and a test that looks the image up in the download index has to repeat
// both.
TimelineMessage image_message(std::string source, std::int64_t ts = 1'700'000'000'000) {
  TimelineMessage m;
  m.item_id = m.event_id = "$img";
  m.room_id = "!r:localhost";
  m.origin_server_ts = ts;
  content::Image image;
  image.media.source = std::move(source);
  image.media.filename = "cat.png";
  image.media.mimetype = "image/png";
  m.content = image;
  return m;
}

// Reads the field that resolution rewrites: an mxc URI before, a local path after success.
// std::get throws when the message holds anything but an image.
std::optional<std::string> image_source(const TimelineMessage& m) {
  return std::get<content::Image>(m.content).media.source;
}

// GoogleTest builds a new fixture object for each test, so the exact file and request counts below
// concern one test's own work and do not depend on the order of the tests.
class AvatarFileTest : public MediaFixture {};

TEST_F(AvatarFileTest, AnAvatarIsDownloadedOnceAndKeptUnderItsUri) {
  std::string uri = upload("avatar bytes");
  auto first = run(resolve_avatar_mxc(*store_, alice_, uri, "member"));
  ASSERT_TRUE(first);
  EXPECT_EQ(read(*first), "avatar bytes");
  EXPECT_EQ(std::filesystem::path(*first), store_->avatar_path_for(uri, avatar_format()));
  // Same store, URI and kind as before. Equal paths alone would also result from a second download
  // to the same place, so the request count below is what proves the reuse.
  auto second = run(resolve_avatar_mxc(*store_, alice_, uri, "member"));
  EXPECT_EQ(second, first);
  EXPECT_EQ(requests(kThumbnails), 1u) << "the stored file is found without a download";
  EXPECT_EQ(files().size(), 1u) << "no temporary file stays";
}

TEST_F(AvatarFileTest, OnlyARegularNonEmptyFileCountsAsStored) {
  std::string uri = upload("fresh");
  auto target = store_->avatar_path_for(uri, avatar_format());
  std::filesystem::create_directories(target.parent_path());
  // Opening the stream creates the file and closing it at once leaves zero bytes at the exact path
  // the avatar would take. A check for mere existence would return this file, and the read below
  // would give an empty string.
  std::ofstream(target).close();  // an empty file left by a crash
  auto path = run(resolve_avatar_mxc(*store_, alice_, uri, "member"));
  ASSERT_TRUE(path);
  EXPECT_EQ(read(*path), "fresh") << "downloaded again and replaced";

  std::string other = upload("other");
  auto folder = store_->avatar_path_for(other, avatar_format());
  // The avatar's own path becomes a directory here, not just its parent, so the finished download
  // has no place to go and the call has to report failure.
  std::filesystem::create_directories(folder);
  EXPECT_FALSE(run(resolve_avatar_mxc(*store_, alice_, other, "member")))
      << "a folder is no avatar, and cannot be replaced by one";
}

TEST_F(AvatarFileTest, FailedEmptyAndInvalidDownloadsLeaveNoFile) {
  EXPECT_FALSE(run(resolve_avatar_mxc(*store_, alice_, "https://example.org/a.png", "member")));
  EXPECT_FALSE(run(resolve_avatar_mxc(*store_, alice_, "mxc://localhost/missing", "member")));
  std::string empty = upload("");
  EXPECT_FALSE(run(resolve_avatar_mxc(*store_, alice_, empty, "member")));
  // The repeat shows that an empty answer is not remembered. At the homeserver the https address
  // adds no thumbnail request, the missing URI one and the empty upload two: 0 + 1 + 2 = 3.
  EXPECT_FALSE(run(resolve_avatar_mxc(*store_, alice_, empty, "member")));
  EXPECT_EQ(requests(kThumbnails), 3u) << "an empty answer is asked again next time";
  EXPECT_TRUE(files().empty());
}

// The error text is not simply the kind followed by "avatar": the kind "forward bundle" gives
// "forward avatar". The table therefore spells out both, and the record must carry the kind
// unchanged in its own field.
TEST_F(AvatarFileTest, AFailedDownloadIsLoggedOnceWithTheKindsErrorText) {
  struct Case {
    const char* kind;
    const char* error;
  };
  for (const Case& c : {Case{"member", "matrix error: member avatar: "},
                        Case{"room", "matrix error: room avatar: "},
                        Case{"forward bundle", "matrix error: forward avatar: "}}) {
    SCOPED_TRACE(c.kind);
    // The filter silences everything but warnings from the media module. The capture is created
    // inside the loop, so each case sees its own records only and the count of one holds for every
    // round.
    matrix_core::testing::LogCapture logs("off,matrix_core::media=warn");
    EXPECT_FALSE(run(resolve_avatar_mxc(*store_, alice_, "mxc://localhost/missing", c.kind)));
    auto lines = logs.lines_with("failed to resolve avatar");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.error), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(std::string("kind=\"") + c.kind + "\""), std::string::npos) << lines[0];
  }
}

// The member list has a log message of its own that names the user. The two searched texts do not
// contain each other, so the last count really shows that the general record is not written as
// well.
TEST_F(AvatarFileTest, AMemberListAvatarThatFailsIsLoggedWithTheMembersUserId) {
  auto member = mxc::Event(*base::json::parse(
      R"({"type":"m.room.member","state_key":"@bob:localhost","sender":"@bob:localhost",)"
      R"("event_id":"$m","content":{"membership":"join","avatar_url":"mxc://localhost/missing"}})"));
  matrix_core::testing::LogCapture logs("off,matrix_core::media=warn");
  EXPECT_FALSE(run(resolve_member_list_avatar_file(*store_, alice_, member)));
  auto lines = logs.lines_with("failed to resolve member avatar");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"(user_id="@bob:localhost")"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("matrix error: member avatar: "), std::string::npos) << lines[0];
  EXPECT_EQ(logs.count("failed to resolve avatar"), 0u) << "one record per failure";

  std::string uri = upload("bob face");
  // The URI is spliced into the JSON text between two raw literals, which works as long as it has
  // no character that JSON would need escaped.
  auto pictured = mxc::Event(*base::json::parse(
      R"({"type":"m.room.member","state_key":"@bob:localhost","sender":"@bob:localhost",)"
      R"("event_id":"$n","content":{"membership":"join","avatar_url":")" +
      uri + R"("}})"));
  auto path = run(resolve_member_list_avatar_file(*store_, alice_, pictured));
  ASSERT_TRUE(path);
  EXPECT_EQ(read(*path), "bob face");
}

// Bob shares the fixture's room with Alice as a joined member, so no inviter is given there
// although Alice has an avatar by then. Only the second room, where he is invited and has not
// joined, yields one.
TEST_F(AvatarFileTest, InviterAvatarOnlyForInvitedRooms) {
  ASSERT_TRUE(set_avatar(alice_, upload("alice face")));
  EXPECT_FALSE(run(resolve_member_avatar(*store_, bob_, room()))) << "a joined room";

  auto invite_room = create_room(alice_, "Invite");
  ASSERT_TRUE(invite_room);
  ASSERT_TRUE(invite(alice_, *invite_room, "@bob:localhost"));
  // Bob's client learns of the invitation from a sync. Without this step it would not know the
  // room, and the lookup would have no inviter to find.
  sync(bob_);
  auto inviter = run(resolve_member_avatar(*store_, bob_, testkit::room_id(*invite_room)));
  ASSERT_TRUE(inviter);
  EXPECT_EQ(inviter->inviter_user_id, "@alice:localhost");
  EXPECT_EQ(read(inviter->path), "alice face");
}

class MessageMediaTest : public MediaFixture {};

TEST_F(MessageMediaTest, AnImageBecomesAPrivateFileAndIsFoundAgainWithoutADownload) {
  // Taken before any work and compared at the end, so the check is about the difference and opens
  // counted earlier do not matter.
  const std::uint64_t index_on_workers = media_downloads::download_index_opens_on_runtime_workers();
  std::string uri = upload("png bytes");
  auto m = image_message(uri);
  run(resolve_message_media(*store_, bob_, m));
  auto path = image_source(m);
  ASSERT_TRUE(path && path->starts_with(store_->root().string())) << path.value_or("none");
  EXPECT_EQ(read(*path), "png bytes");
  EXPECT_NE(path->find("message-media/2023/11/14"), std::string::npos) << "dated by the message";
  // The word struct is needed: a function named stat exists too and would otherwise hide the type.
  // Masking with 0777 drops the file type bits, leaving the permissions: 0600 is read and write
  // for the owner alone.
  struct stat st {};
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A new message with the same URI carries nothing over from the first one, so the path can only
  // come from what the store kept.
  auto again = image_message(uri);
  run(resolve_message_media(*store_, bob_, again));
  EXPECT_EQ(image_source(again), path);
  EXPECT_EQ(requests(kDownloads), 1u);
  EXPECT_EQ(files().size(), 1u) << "no part file stays";

  // This message already holds a local path from the call above. Resolving it again must not treat
  // that path as a source to fetch.
  run(resolve_message_media(*store_, bob_, again));
  EXPECT_EQ(image_source(again), path) << "a local path is left as it is";
  EXPECT_EQ(media_downloads::download_index_opens_on_runtime_workers(), index_on_workers)
      << "the download index is read and written on the blocking pool";
}

TEST_F(MessageMediaTest, ConcurrentResolutionsOfOneImageDownloadOnce) {
  std::string uri = upload("shared");
  // The delay keeps the first download under way while the second resolution starts. Without it
  // the first could finish early, and the second would simply find the stored file, leaving the
  // shared download untested.
  hs_->delay("GET", kDownloads, std::chrono::milliseconds(200));
  auto a = image_message(uri), b = image_message(uri);
  // The coroutine reaches a, b and the fixture through the closure's captures. The closure is a
  // temporary that lives to the end of this full expression, and run() blocks until the task ends,
  // so the captures stay valid. Calling the lambda first and running its task in a later statement
  // would leave them dangling.
  run([&]() -> base::Task<void> {
    auto ex = co_await asio::this_coro::executor;
    // Both resolutions are spawned before either is joined. Awaiting the first before spawning the
    // second would run them one after the other. Both are joined before the coroutine returns,
    // since they write into a and b.
    auto first = base::spawn(ex, resolve_message_media(*store_, bob_, a, nullptr));
    auto second = base::spawn(ex, resolve_message_media(*store_, bob_, b, nullptr));
    auto joining_first = first.join();
    co_await std::move(joining_first);
    auto joining_second = second.join();
    co_await std::move(joining_second);
  }());
  EXPECT_EQ(image_source(a), image_source(b));
  EXPECT_EQ(requests(kDownloads), 1u);
  EXPECT_EQ(files().size(), 1u);
}

// In each of these cases the message keeps its mxc URI. The file check near the end covers all of
// them together, so a leftover from any one case fails the test there.
TEST_F(MessageMediaTest, FailuresKeepTheUriAndLeaveNothingBehind) {
  auto missing = image_message("mxc://localhost/missing");
  run(resolve_message_media(*store_, bob_, missing));
  EXPECT_EQ(image_source(missing), "mxc://localhost/missing");

  auto empty = image_message(upload(""));
  run(resolve_message_media(*store_, bob_, empty));
  EXPECT_TRUE(image_source(empty)->starts_with("mxc://"));

  auto huge = image_message(upload("small really"));
  // One byte above the limit, as declared by the message; the uploaded bytes are few. Only the
  // declared size can hold this download back, which is why the request count must not move.
  std::get<content::Image>(huge.content).media.size = kMaxTimelineImageBytes + 1;
  std::size_t before = requests(kDownloads);
  run(resolve_message_media(*store_, bob_, huge));
  EXPECT_TRUE(image_source(huge)->starts_with("mxc://"));
  EXPECT_EQ(requests(kDownloads), before) << "declared too large: not fetched";

  // A message given neither an image nor a forward bundle: resolution has nothing to do and must
  // simply return.
  TimelineMessage text;
  text.forward_bundle.reset();
  run(resolve_message_media(*store_, bob_, text));
  EXPECT_TRUE(files().empty());
  // Opens the index on the store's own folder to look behind the resolver. The request repeats the
  // URI, time, type and file name from image_message; with other values the lookup could come back
  // empty for the wrong reason.
  media_downloads::DownloadIndex index(store_->root());
  auto row = index.cached_path(media_downloads::DownloadRequest::create(
      "mxc://localhost/missing", media_store::MediaFormat::file(), missing.origin_server_ts,
      std::string("image/png"), std::string("cat.png")));
  // Two layers: the outer one says whether the lookup itself worked, the inner one holds a path if
  // one is recorded. A failed download must give a good lookup with no path.
  ASSERT_TRUE(row);
  EXPECT_FALSE(*row);
}

TEST_F(MessageMediaTest, AStoreThatCannotBeWrittenCleansUp) {
  std::string uri = upload("bytes");
  auto m = image_message(uri);
  // The dated folder is a file: the part file cannot be written there.
  auto dated = store_->root() / "objects" / "message-media" / "2023";
  // Only the parents are created as folders. The next line puts a regular file where the year
  // folder belongs, so no month or day folder can be made below it.
  std::filesystem::create_directories(dated.parent_path());
  std::ofstream(dated).put('x');
  run(resolve_message_media(*store_, bob_, m));
  EXPECT_EQ(image_source(m), uri);
  EXPECT_EQ(files().size(), 1u) << "only the obstacle itself";
  // With the obstacle gone, the same message and URI are tried again. Had the failed attempt left
  // its reservation in place, this call could not store the image and the source would still be
  // the URI.
  std::filesystem::remove(dated);
  run(resolve_message_media(*store_, bob_, m));
  EXPECT_NE(image_source(m), uri) << "the reservation was cancelled, a later try works";
}

// A store that is not enabled downloads nothing by itself: the image and the forward bundle stay
// as they came.
TEST_F(MessageMediaTest, AStoreNotEnabledLeavesTheMessageAsItIs) {
  // Same folder as the fixture's store, with only the flag different, so whatever stays undone
  // below is due to the flag.
  const media_store::MediaStore off(store_->root(), false);
  std::string uri = upload("png bytes");
  auto m = image_message(uri);
  ForwardBundleItem item;
  item.sender = "@carol:localhost";
  item.sender_avatar_url = upload("carol face");
  item.origin_server_ts = m.origin_server_ts;
  item.content = Value::object({{"body", Value("hi")}});
  m.forward_bundle = ForwardBundle{1, "t", {item}};
  run(resolve_message_media(off, bob_, m));
  EXPECT_EQ(image_source(m), uri);
  // With an enabled store, an avatar that cannot be stored is removed from the bundle. Here it has
  // to survive, since no attempt was made to store it.
  EXPECT_EQ(m.forward_bundle->items[0].sender_avatar_url, item.sender_avatar_url);
  EXPECT_EQ(requests(kDownloads), 0u);
  EXPECT_EQ(requests(kThumbnails), 0u);
  EXPECT_TRUE(files().empty());
}

// The stored image takes the file name its record gives, and none when it gives none: the body
// (the message's text) never names a file.
TEST_F(MessageMediaTest, AnImageIsNamedByItsFileNameAlone) {
  struct Case {
    std::optional<std::string> filename;
    std::string body;
  };
  // Moves each case on by 86'400'000 ms, one day: the images are dated 14, 15 and 16 November 2023
  // in UTC.
  std::int64_t day = 0;
  for (const Case& c : std::initializer_list<Case>{{"cat.png", "look at this"},
                                                   {std::nullopt, "holiday.png"},
                                                   {std::nullopt, ""}}) {
    std::string uri = upload("png bytes " + c.body);
    // A day of its own for each image, so that no stored name is taken already.
    auto m = image_message(uri, 1'700'000'000'000 + 86'400'000 * day++);
    m.body = c.body;
    std::get<content::Image>(m.content).media.filename = c.filename;
    run(resolve_message_media(*store_, bob_, m));
    auto path = image_source(m);
    ASSERT_TRUE(path && !path->starts_with("mxc://")) << c.body;
    // The expected name is computed from the record's file name alone. In the second case the body
    // looks like a file name, so a resolver that fell back to it would produce a different name
    // here. Only the last path component is compared.
    const auto expected = store_->message_media_path_for(uri, media_store::MediaFormat::file(),
                                                         m.origin_server_ts,
                                                         std::string("image/png"), c.filename);
    EXPECT_EQ(std::filesystem::path(*path).filename(), expected.filename()) << c.body;
  }
}

// Each thumbnail download writes a temporary file of its own: what stands at another name beside
// the target (here a folder where a fixed "<name>.tmp" would go) neither stops it nor is used.
TEST_F(MessageMediaTest, AThumbnailIsWrittenUnderATemporaryNameOfItsOwn) {
  // Nothing is uploaded under this URI. The bytes come from the download step passed in below, so
  // the test exercises the storing alone.
  const std::string uri = "mxc://localhost/thumb";
  const media_store::ThumbnailSettings settings{"scale", 64, 64, false};
  media_downloads::StoredMediaRequest request{uri, 1'700'000'000'000, std::string("image/png"),
                                              std::nullopt, std::nullopt};
  const auto target = store_->message_media_path_for(
      uri, media_store::MediaFormat::thumbnail_of(settings), request.created_at_ms,
      request.mime_type, request.file_name);
  // Swaps the target's extension for tmp, giving the neighbouring name a fixed scheme would use.
  // Creating a folder inside it also creates the target's parent, and being non-empty it cannot be
  // removed by a plain remove.
  auto fixed = target;
  fixed.replace_extension("tmp");
  std::filesystem::create_directories(fixed / "inside");
  // The lambda is a coroutine without captures, so its task does not depend on how long the
  // closure object lives.
  media_downloads::DownloadStep download = []() -> base::Task<CoreResult<std::string>> {
    co_return std::string("thumb bytes");
  };
  auto stored = run(media_downloads::load_or_store_thumbnail(*store_, request, settings, download));
  // The outer result carries an error, the inner one may be without a path. Both are checked
  // before the double dereference.
  ASSERT_TRUE(stored) << stored.error().display();
  ASSERT_TRUE(*stored);
  EXPECT_EQ(std::filesystem::path(**stored), target);
  EXPECT_EQ(read(**stored), "thumb bytes");
  std::vector<std::string> beside;
  for (const auto& entry : std::filesystem::directory_iterator(target.parent_path())) {
    beside.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no fixed order, hence the sort. The two names differ only in their
  // extension, and the expected list has the target first, which is right while its extension
  // sorts before tmp, as png does.
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{target.filename().string(),
                                              fixed.filename().string()}))
      << "no temporary file stays";
}

class ForwardMediaTest : public MediaFixture {};

ForwardBundleItem bundle_item(std::optional<std::string> avatar, Value content,
                              std::int64_t ts = 1'700'000'000'000) {
  ForwardBundleItem item;
  item.sender = "@carol:localhost";
  item.sender_avatar_url = std::move(avatar);
  item.origin_server_ts = ts;
  item.content = std::move(content);
  return item;
}

// A complete image message that the collectors accept. The tests below make their variants by
// removing or replacing single keys, so each variant differs from a valid content in one known
// respect.
Value image_content(const std::string& uri) {
  return Value::object({{"msgtype", Value("m.image")},
                        {"body", Value("pic")},
                        {"url", Value(uri)},
                        {"filename", Value("pic.png")},
                        {"info", Value::object({{"mimetype", Value("image/png")}})}});
}

TEST(ForwardTargetsTest, NestedAvatarsAndImagesAreNamedByPointers) {
  auto nested = Value::object(
      {{"msgtype", Value("m.text")},
       {"body", Value("fwd")},
       {"tamsi.forward_bundle",
        Value::object({{"items", Value::array({Value::object({
                                                   {"sender", Value("@d:x")},
                                                   {"senderAvatarUrl", Value("mxc://x/d")},
                                                   {"originServerTs", Value(1.5)},
                                                   {"content", image_content("mxc://x/img")},
                                               }),
                                               Value("not an item")})}})}});
  std::vector<ForwardAvatarTarget> avatars;
  // The second argument is the pointer to the content being searched, and the targets' pointers
  // extend it: "/items/0/content" grows by "/tamsi.forward_bundle/items/0/senderAvatarUrl". The
  // plain string in the items array is passed over without a target.
  collect_forward_avatar_targets(nested, "/items/0/content", {0}, avatars);
  ASSERT_EQ(avatars.size(), 1u);
  EXPECT_EQ(avatars[0].path, "/items/0/content/tamsi.forward_bundle/items/0/senderAvatarUrl");
  EXPECT_EQ(avatars[0].uri, "mxc://x/d");
  std::vector<ForwardMediaTarget> images;
  // Unlike an avatar target, which points at the URI field, an image target points at the whole
  // content object, because the resolved path is added there under a key of its own. The 77 is the
  // enclosing time that stands in for an unusable one.
  collect_forward_media_targets(nested, "/items/0/content", {0}, 77, images);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].path, "/items/0/content/tamsi.forward_bundle/items/0/content");
  EXPECT_EQ(images[0].created_at_ms, 77) << "a fraction is no timestamp: the enclosing one";
  EXPECT_EQ(images[0].mime_type, "image/png");
  EXPECT_EQ(images[0].file_name, "pic.png");

  auto file = Value::object({{"msgtype", Value("m.file")}, {"url", Value("mxc://x/f")}});
  // Emptied before each collection, so the count below belongs to this content alone. The file
  // message has an mxc URL, yet its msgtype rules it out.
  images.clear();
  collect_forward_media_targets(file, "/items/0/content", {0}, 0, images);
  EXPECT_TRUE(images.empty());

  // An image without its text is no image content; one at a web address is still a target,
  // which its resolution refuses.
  struct Case {
    Value content;
    std::size_t targets;
  };
  Value bodiless = image_content("mxc://x/img");
  bodiless.erase("body");
  const Case cases[] = {{bodiless, 0u}, {image_content("https://example.org/a.png"), 1u}};
  for (const auto& c : cases) {
    images.clear();
    collect_forward_media_targets(c.content, "/items/0/content", {0}, 0, images);
    EXPECT_EQ(images.size(), c.targets) << c.content.to_string();
  }
}

// The image test is the message schema's: an encrypted file is a source only with its key
// material, and wins over a plain address beside it; a content the schema does not read is none.
TEST(ForwardTargetsTest, OnlyAContentThatReadsAsAnImageMessageIsATarget) {
  // Builds an encrypted file entry with its key, iv and hashes. Erasing "key" from the result
  // gives the incomplete entry used in the refused cases.
  auto whole_file = [](const std::string& uri) {
    return Value::object(
        {{"url", Value(uri)},
         {"key", Value::object({{"kty", Value("oct")},
                                {"key_ops", Value::array({Value("encrypt"), Value("decrypt")})},
                                {"alg", Value("A256CTR")},
                                {"k", Value("qcHVMSgYg-71CauWBezXI5qkaRb0LuIy-Wx5kIaHMIA")},
                                {"ext", Value(true)}})},
         {"iv", Value("X85+XgHN+HEAAAAAAAAAAA")},
         {"hashes", Value::object({{"sha256", Value("n1ihl5Vk9bhZmsmpSYIUoBqw1XhAVjMOrAyXbnXKMKY")}})},
         {"v", Value("v2")}});
  };
  // This helper and the next take the content by value and return the changed copy, so the cases
  // can be built from shared values without affecting one another.
  auto with = [](Value content, std::string_view key, Value v) {
    content.set(key, std::move(v));
    return content;
  };
  auto without = [](Value content, std::string_view key) {
    content.erase(key);
    return content;
  };
  Value encrypted = without(image_content(""), "url");
  encrypted.set("file", whole_file("mxc://x/secret"));
  Value keyless_file = whole_file("mxc://x/secret");
  keyless_file.erase("key");
  struct Case {
    const char* name;
    Value content;
    std::optional<std::string> uri;  // the target's source, none for no target
    bool encrypted;
  };
  // A keyless file beside a good url gives no target at all: there is no falling back to the url.
  // The last two rows have a usable source, but a wrong type in info or in the mentions makes the
  // whole content unreadable, not just that field.
  const Case cases[] = {
      {"plain", image_content("mxc://x/img"), "mxc://x/img", false},
      {"encrypted", encrypted, "mxc://x/secret", true},
      {"file beside url", with(image_content("mxc://x/img"), "file", whole_file("mxc://x/secret")),
       "mxc://x/secret", true},
      {"file without key", with(without(image_content(""), "url"), "file", keyless_file),
       std::nullopt, false},
      {"keyless file beside url", with(image_content("mxc://x/img"), "file", keyless_file),
       std::nullopt, false},
      {"no source", without(image_content(""), "url"), std::nullopt, false},
      {"non-text mimetype",
       with(image_content("mxc://x/img"), "info", Value::object({{"mimetype", Value(true)}})),
       std::nullopt, false},
      {"bad mention",
       with(image_content("mxc://x/img"), "m.mentions",
            Value::object({{"user_ids", Value::array({Value("not a user")})}})),
       std::nullopt, false},
  };
  for (const auto& c : cases) {
    std::vector<ForwardMediaTarget> images;
    collect_forward_media_targets(c.content, "/items/0/content", {0}, 0, images);
    if (!c.uri) {
      EXPECT_TRUE(images.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(images.size(), 1u) << c.name;
    EXPECT_EQ(images[0].source.uri, *c.uri) << c.name;
    EXPECT_EQ(images[0].source.encrypted_file.has_value(), c.encrypted) << c.name;
  }
}

// Follows avatars and images through two levels, the bundle's own items and a bundle nested in the
// content of the second item. The three outer avatars take three different ways: stored, left
// alone because the address is no mxc URI, and removed because the download failed.
TEST_F(ForwardMediaTest, BundleAvatarsAndImagesBecomeLocalFiles) {
  std::string avatar = upload("carol face");
  std::string nested_avatar = upload("dave face");
  std::string image = upload("forwarded png");
  auto nested =
      Value::object({{"msgtype", Value("m.text")},
                     {"body", Value("fwd")},
                     {"tamsi.forward_bundle",
                      Value::object({{"title", Value("t")},
                                     {"version", Value(std::uint64_t{1})},
                                     {"items", Value::array({Value::object({
                                                   {"sender", Value("@dave:localhost")},
                                                   {"senderAvatarUrl", Value(nested_avatar)},
                                                   {"content", image_content(image)},
                                               })})}})}});
  TimelineMessage m;
  m.forward_bundle = ForwardBundle{1,
                                   "t",
                                   {bundle_item(avatar, Value::object({{"body", Value("hi")}})),
                                    bundle_item("https://example.org/a.png", nested),
                                    bundle_item("mxc://localhost/gone", Value::empty_object())}};
  run(resolve_message_media(*store_, bob_, m));
  const auto& items = m.forward_bundle->items;
  ASSERT_TRUE(items[0].sender_avatar_url);
  EXPECT_EQ(read(*items[0].sender_avatar_url), "carol face");
  EXPECT_EQ(items[1].sender_avatar_url, "https://example.org/a.png") << "not an mxc URI";
  EXPECT_FALSE(items[2].sender_avatar_url) << "an avatar that could not be stored goes";

  // The nested bundle stays raw JSON, so its results are read by key from the content of the outer
  // item. The lookups are dereferenced unchecked and rely on resolution keeping the structure
  // built above.
  const auto& inner = *items[1].content.find("tamsi.forward_bundle")->find("items");
  const auto& element = (*inner.as_array())[0];
  // The nested avatar's URI is overwritten in place by the local path. The image is handled
  // differently: its url keeps the mxc source, and the path goes into a separate key beside it.
  EXPECT_EQ(read(*element.find("senderAvatarUrl")->as_string()), "dave face");
  const auto* content = element.find("content");
  EXPECT_EQ(*content->find("url")->as_string(), image) << "the source stays";
  const auto* resolved = content->find(kResolvedMediaSourceKey);
  ASSERT_TRUE(resolved && resolved->as_string());
  EXPECT_EQ(read(*resolved->as_string()), "forwarded png");
}

}  // namespace
}  // namespace matrix_core::media
