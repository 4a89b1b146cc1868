// Joining the search service's hits with their senders' profiles, and the error of a service
// that does not answer the search path.
#include <gtest/gtest.h>

#include "matrix_core/client/ui_facade/message_search.hpp"

namespace matrix_core::message_search {
namespace {

// Checks the join of search hits with sender profiles, and the mapping of a service's status to an
// error kind, with plain values and no homeserver. The helper gives each hit the timestamp 42 and
// the type m.text, which the first test expects back unchanged. It dereferences the parsed event
// id unchecked, so callers have to pass a well-formed one such as "$1".
PendingSearchResult pending(std::string event_id, std::string sender, std::string body) {
  SearchServiceResult hit;
  // Copied and not moved, because the return statement parses the same string again.
  hit.event_id = event_id;
  hit.sender = std::move(sender);
  hit.origin_server_ts = 42;
  hit.body = std::move(body);
  hit.msgtype = "m.text";
  return PendingSearchResult{*mxc::EventId::parse(event_id), std::move(hit)};
}

TEST(SearchResults, HitsKeepTheirOrderAndDuplicatesAndTakeTheirSendersProfile) {
  std::vector<PendingSearchResult> hits;
  hits.push_back(pending("$1", "@bob:x", "one"));
  hits.push_back(pending("$2", "@carol:x", "two"));
  // Equal to the first hit: a join that dropped repeats would give three results instead of four.
  hits.push_back(pending("$1", "@bob:x", "one"));
  // The profiles have no entry for dave, so his hit has to come through with neither name nor
  // avatar.
  hits.push_back(pending("$3", "@dave:x", "three"));
  const std::unordered_map<std::string, media::SenderProfile> profiles = {
      {"@bob:x", {.display_name = "Bob", .avatar_path = std::nullopt}},
      {"@carol:x", {.display_name = std::nullopt, .avatar_path = "/media/carol.png"}},
  };
  auto results = into_search_results(std::move(hits), profiles);
  // Asserted before the loop, which indexes the results by the length of the expected list.
  ASSERT_EQ(results.size(), 4u);
  const std::vector<std::tuple<std::string, std::optional<std::string>, std::optional<std::string>>>
      want = {{"$1", "Bob", std::nullopt},
              {"$2", std::nullopt, "/media/carol.png"},
              {"$1", "Bob", std::nullopt},
              {"$3", std::nullopt, std::nullopt}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(results[i].event_id, std::get<0>(want[i]));
    EXPECT_EQ(results[i].sender_display_name, std::get<1>(want[i]));
    EXPECT_EQ(results[i].sender_avatar_url, std::get<2>(want[i]));
    EXPECT_EQ(results[i].origin_server_ts, 42);
    EXPECT_EQ(results[i].msgtype, "m.text");
  }
  EXPECT_EQ(results[3].body, "three");
  EXPECT_EQ(results[3].sender, "@dave:x");
  EXPECT_TRUE(into_search_results({}, profiles).empty());
}

TEST(SearchResults, AnAbsentServiceIsUnavailable) {
  // Both statuses are tried with a JSON error body and with an empty one, so the kind must not
  // depend on a readable body.
  for (std::uint16_t status : {404, 405}) {
    EXPECT_EQ(map_search_service_error(status, R"({"errcode":"M_UNRECOGNIZED"})").kind(),
              CoreError::Kind::MessageSearchUnavailable);
    EXPECT_EQ(map_search_service_error(status, "").kind(),
              CoreError::Kind::MessageSearchUnavailable);
  }
}

}  // namespace
}  // namespace matrix_core::message_search
