// The readers of the platform's answers behind the explorer's settings: odd answers give
// downloads allowed, no candidates and no environment, never a failure.

#include "matrix_core/platform_api/direct_file_settings.hpp"

#include <gtest/gtest.h>

#include "base/json/codec.hpp"

namespace {

namespace wfd = matrix_core::client::workspace_files_direct;
using base::json::Value;

// Dereferences the parse result unchecked, so each text passed in must be well-formed JSON. The
// odd answers below are odd in shape, not in syntax.
Value json(std::string_view text) {
  return *base::json::read<Value>(text);
}

// The outermost flag decides: a top-level true outranks a false under data. Only a boolean false
// forbids, so the text "no", a data member that is no object, or an array at the root leaves
// downloads allowed.
TEST(DirectFileSettings, DownloadsAreAllowedUnlessTheFirstPresentFlagSaysNo) {
  struct Case {
    const char* record;
    bool allowed;
  };
  const Case cases[] = {
      {R"({"downloadEnabled":false})", false},
      {R"({"data":{"downloadEnabled":false}})", false},
      {R"({"data":{"workspace":{"downloadEnabled":false}}})", false},
      {R"({"downloadEnabled":true,"data":{"downloadEnabled":false}})", true},
      {R"({"downloadEnabled":"no"})", true},
      {R"({"data":"x"})", true},
      {R"([false])", true},
      {R"({})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(wfd::workspace_download_allowed(json(c.record)), c.allowed) << c.record;
}

// The name falls back from the entry to its hostName and then to a fixed label, which is why c is
// called "h" while a and b share "Execution environment".
TEST(DirectFileSettings, CandidatesNeedAnIdAndAreOnlineOnlyWhenEnabledAndValid) {
  auto candidates = wfd::normalize_environment_candidates(json(
      R"({"data":{"list":[{"id":" a ","online":true},{"id":"b","online":true,"validationStatus":"INVALID"},)"
      R"({"id":"","name":"blank"},7,{"id":"c","hostName":"h","localPathSummary":"~/w"}]}})"));
  // Five entries go in and three come out: the blank id and the bare number 7 are dropped. The
  // assertion stops the test before the indexing below could run past the end.
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0].to_string(), R"({"id":"a","name":"Execution environment","online":true})");
  EXPECT_EQ(candidates[1].to_string(), R"({"id":"b","name":"Execution environment","online":false})");
  EXPECT_EQ(candidates[2].to_string(),
            R"({"hostName":"h","id":"c","localPathSummary":"~/w","name":"h","online":false})");
  // A list that is an object counts as no list, and the next line shows that a list is also found
  // without the data wrapper.
  EXPECT_TRUE(wfd::normalize_environment_candidates(json(R"({"list":{"id":"a"}})")).empty());
  EXPECT_EQ(wfd::normalize_environment_candidates(json(R"({"list":[{"id":"x"}]})")).size(), 1u);
}

TEST(DirectFileSettings, TheConversationsEnvironmentIsReadFromItsStatus) {
  struct Case {
    const char* status;
    std::optional<std::string> environment;
  };
  // The root may come from localPath or, when that is absent, from primaryWorkspaceRoot, as for
  // e2. A blank localPath does not fall back: the third case has "/w" and still names nothing.
  const Case cases[] = {
      {R"({"data":{"executionEnvironment":{"localPath":"/srv/e1","executionEnvironmentId":" e1 "}}})",
       "e1"},
      // An environment id without any root folder names no environment.
      {R"({"data":{"executionEnvironment":{"executionEnvironmentId":"e1"}}})", std::nullopt},
      {R"({"executionEnvironment":{"localPath":"  ","executionEnvironmentId":"e1"},)"
       R"("primaryWorkspaceRoot":"/w"})",
       std::nullopt},
      {R"({"executionEnvironment":null,"primaryWorkspaceRoot":"/w"})", std::nullopt},
      {R"({"executionEnvironment":{"executionEnvironmentId":"e2"},"primaryWorkspaceRoot":"/w"})",
       "e2"},
      {R"({"executionEnvironment":"e1"})", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wfd::conversation_environment_id(json(c.status)), c.environment) << c.status;
  }
}

}  // namespace
