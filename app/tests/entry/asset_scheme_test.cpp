// The asset scheme: local files inside the asset scope of the local data folder, and nothing else.

#include "app/entry/asset_scheme.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "base/url/percent_encoding.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;

// The variable at the front stands for the local data folder. The callers pass that folder
// separately, and in_asset_scope takes paths already relative to it.
const std::vector<std::string> kScope = {"$APPLOCALDATA/accounts/**/media-store/**",
                                         "$APPLOCALDATA/minutes-audio/**"};

class AssetSchemeTest : public ::testing::Test {
 protected:
  // Two of the files lie inside the scope and two outside it. The outside ones really exist, so a
  // 404 for them comes from the scope and not from a missing file. The test name in the folder
  // keeps the tests of this fixture apart.
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("asset-scheme-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    write("accounts/a1/media-store/avatars/me.png", "PNGDATA");
    write("accounts/a1/session.json", "{\"token\":\"secret\"}");
    write("minutes-audio/m1/part-0.wav", "RIFFWAVE");
    write("elsewhere/x.png", "X");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Binary mode keeps the bytes exactly as given, which the range test relies on when it counts
  // offsets.
  void write(const std::string& relative, const std::string& text) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }
  // The path of an "asset://localhost/..." address, as the front end builds it.
  std::string address(const fs::path& file) const {
    // The whole absolute path becomes one encoded segment after the slash: /tmp/x is asked for as
    // /%2Ftmp%2Fx. The slashes inside it are encoded too.
    return "/" + base::url::percent_encode(file.string(), base::url::kComponentSet);
  }
  shell::SchemeResponse get(const std::string& path, std::string method = "GET") const {
    shell::SchemeRequest request;
    request.method = std::move(method);
    request.path = path;
    return asset_response(request, root_, kScope);
  }

  fs::path root_;
};

TEST_F(AssetSchemeTest, ServesFilesInsideTheScopeWithTheirType) {
  auto avatar = get(address(root_ / "accounts/a1/media-store/avatars/me.png"));
  EXPECT_EQ(avatar.status, 200);
  EXPECT_EQ(avatar.mime, "image/png");
  EXPECT_EQ(std::string(avatar.body.begin(), avatar.body.end()), "PNGDATA");
  auto audio = get(address(root_ / "minutes-audio/m1/part-0.wav"));
  EXPECT_EQ(audio.status, 200);
  EXPECT_EQ(audio.mime, "audio/wav");
}

TEST_F(AssetSchemeTest, RefusesEverythingOutsideTheScope) {
  // The link lies inside the media store but leads to the account folder. By its text the path
  // through it fits the pattern, so it is refused only if links are resolved first.
  fs::create_directory_symlink(root_ / "accounts/a1", root_ / "accounts/a1/media-store/up");
  // In order: a file beside the store, a climb with two dots, the link, a file outside both
  // patterns, a folder, a missing file, a relative path, and a real file name followed by a NUL
  // byte. All get the same 404, so the answer does not tell a forbidden file from a missing one.
  for (const std::string& path : {
           address(root_ / "accounts/a1/session.json"),
           address(root_ / "accounts/a1/media-store/../session.json"),
           address(root_ / "accounts/a1/media-store/up/session.json"),
           address(root_ / "elsewhere/x.png"),
           address(root_ / "accounts/a1/media-store"),
           address(root_ / "accounts/a1/media-store/missing.png"),
           std::string("/accounts%2Fa1%2Fmedia-store%2Favatars%2Fme.png"),
           address(root_ / "accounts/a1/media-store/avatars/me.png") + "%00.txt",
       }) {
    EXPECT_EQ(get(path).status, 404) << path;
  }
}

TEST_F(AssetSchemeTest, AnswersRangesAndOnlyReads) {
  shell::SchemeRequest request;
  request.path = address(root_ / "minutes-audio/m1/part-0.wav");
  // Both ends of a range count: in RIFFWAVE the offsets 4 to 7 are the last four bytes, WAVE.
  request.headers.emplace_back("Range", "bytes=4-7");
  auto part = asset_response(request, root_, kScope);
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(std::string(part.body.begin(), part.body.end()), "WAVE");
  // The path is the one that was just served, so it is the method alone that is refused.
  EXPECT_EQ(get(request.path, "POST").status, 405);
}

TEST(AssetScope, MatchesItsPatterns) {
  EXPECT_TRUE(in_asset_scope("accounts/a/media-store/x.png", kScope));
  // The double star spans more than one folder, here a/b.
  EXPECT_TRUE(in_asset_scope("accounts/a/b/media-store/t/x.png", kScope));
  EXPECT_TRUE(in_asset_scope("minutes-audio/x.wav", kScope));
  EXPECT_FALSE(in_asset_scope("accounts/a/x.png", kScope));
  // The closing double star needs something below the folder; the folder itself does not match.
  EXPECT_FALSE(in_asset_scope("minutes-audio", kScope));
  EXPECT_FALSE(in_asset_scope("media-store/x.png", kScope));
  // The text fits the pattern, yet two dots could lead out of the store, so such a path never
  // matches.
  EXPECT_FALSE(in_asset_scope("accounts/a/media-store/../x", kScope));
}

TEST(AssetScheme, AnswersFromTheBlockingPool) {
  auto runtime = std::make_shared<base::Runtime>();
  auto handler = asset_scheme_handler(runtime, fs::temp_directory_path(), kScope);
  struct Caught : shell::SchemeResponder::Sink {
    // A promise takes one value only, so a second answer would throw. A failure is stored as -1,
    // which no HTTP status can equal.
    std::promise<int> status;
    void respond(shell::SchemeResponse r) override { status.set_value(r.status); }
    void fail(std::string) override { status.set_value(-1); }
  };
  auto sink = std::make_shared<Caught>();
  // The future is taken before the handler runs, since the answer may come from another thread at
  // any moment after that.
  auto answer = sink->status.get_future();
  shell::SchemeRequest request;
  request.path = "/%2Fetc%2Fpasswd";
  handler(request, shell::SchemeResponder(sink));
  // The wait has a limit, so an answer that never comes fails the test and does not hang the
  // suite.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(answer.get(), 404);
  runtime->shutdown();
}

}  // namespace
}  // namespace app
