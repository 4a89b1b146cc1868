// The direct reads of bots, workspaces and categories against the test platform.
#include "matrix_core/platform_api/direct_reads.hpp"

#include "platform_api/platform_fixture.hpp"

namespace matrix_core::testing {
namespace {

using base::json::Value;
using testkit::Fault;
namespace pa = platform_api;

// Supplies bot records for the listing tests; the server, tokens, log and the run and sent helpers
// come from the fixture it extends.
class DirectReads : public PlatformFixture {
 protected:
  // The three basic members are set first and those of extra are laid over them, so a test can add
  // an icon or tags, or replace a default, without writing out the whole record.
  Value bot(std::string id, bool published, Value extra = Value::empty_object()) {
    Value b = Value::object(
        {{"id", Value(id)}, {"name", Value("Bot " + id)}, {"isPublished", Value(published)}});
    // An extra that is not an object adds nothing.
    if (const auto* members = extra.as_object()) {
      for (const auto& m : *members) b.set(m.key, m.value);
    }
    return b;
  }
};

TEST_F(DirectReads, BotsMergeOwnedAndMarketplaceListings) {
  // The tags mix a padded text, an empty one and a number: only "x" may survive, trimmed.
  platform_->add_bot(
      "OWNED",
      bot("a", true,
          Value::object({{"icon", "/icons/a.png"}, {"tags", Value::array({" x ", "", 5})}})));
  // Unpublished here but published in the marketplace below. The owned record must be dropped
  // before duplicates are matched, or it would also hide the marketplace one.
  platform_->add_bot("OWNED", bot("hidden", false));
  platform_->add_bot("OWNED",
                     bot("b", true, Value::object({{"icon", "ftp://files.example/b.png"}})));
  // Repeats an id that is already owned and published, so the merged list must keep the owned
  // entry and not show the bot twice.
  platform_->add_bot("MARKETPLACE", bot("a", true));
  platform_->add_bot("MARKETPLACE", bot("hidden", true));
  platform_->add_bot("MARKETPLACE", bot("m", true));
  auto bots = run(pa::direct_bots_list(*api_, "wexel"));
  ASSERT_TRUE(bots) << bots.error().display();
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& b : *bots) got.emplace_back(b.id, b.assistant_scope.value_or(""));
  // The order matters as well as the scope: owned bots come first, then what the marketplace adds.
  EXPECT_EQ(got,
            (std::vector<std::pair<std::string, std::string>>{
                {"a", "owned"}, {"b", "owned"}, {"hidden", "marketplace"}, {"m", "marketplace"}}));
  EXPECT_EQ((*bots)[0].avatar_url,
            std::optional<std::string>(platform_->api_base() + "icons/a.png"));
  EXPECT_EQ((*bots)[0].tags, std::vector<std::string>{"x"});
  // An ftp icon costs the bot its picture, not its place in the list.
  EXPECT_EQ((*bots)[1].avatar_url, std::nullopt);
  auto listings = sent("/api/v1/bots");
  ASSERT_EQ(listings.size(), 2u);
  // The queries are compared as a set, so the test does not depend on which of the two listings
  // reaches the server first.
  std::set<std::string> queries = {listings[0].query, listings[1].query};
  EXPECT_TRUE(queries.contains("page=1&pageSize=3000&usedOnly=false&scope=OWNED"));
  EXPECT_TRUE(queries.contains("page=1&pageSize=3000&usedOnly=false&scope=MARKETPLACE"));
}

TEST(BotIcons, IconsResolveAgainstTheApiBasesOriginAndBlankOnesNameNone) {
  // The base has a port and a path on purpose: the port must stay in the icon addresses and
  // /api/v2/ must not. So icons/a.png lands at the root of the origin, and ../icons/d.png cannot
  // climb above it.
  auto base = base::url::Url::parse("https://platform.example:8443/api/v2/");
  ASSERT_TRUE(base);
  struct Case {
    std::optional<std::string> icon;
    std::optional<std::string> avatar;
  };
  const Case cases[] = {
      {"icons/a.png", "https://platform.example:8443/icons/a.png"},
      {"../icons/d.png", "https://platform.example:8443/icons/d.png"},
      {" /icons/b.png ", "https://platform.example:8443/icons/b.png"},
      {"https://cdn.example/c.png", "https://cdn.example/c.png"},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
      {"data:image/png;base64,AAAA", std::nullopt},
  };
  // Calls the merge directly with one owned bot and an empty marketplace list, so no server is
  // needed and the icon is the only thing that varies.
  for (const auto& c : cases) {
    client::workspaces_direct::UpstreamBot bot;
    bot.id = "a";
    bot.name = "A";
    bot.is_published = true;
    bot.icon = c.icon;
    std::vector<client::workspaces_direct::UpstreamBot> owned;
    owned.push_back(std::move(bot));
    auto merged = pa::merge_bots(std::move(owned), {}, *base);
    // The bot itself has to remain even when its icon is unusable; the size is also checked before
    // the first element is read.
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].avatar_url, c.avatar) << c.icon.value_or("(none)");
  }
}

TEST_F(DirectReads, AFailedMarketplaceListingLeavesTheOwnedBotsAndARejectedTokenRepeatsBoth) {
  platform_->add_bot("OWNED", bot("a", true));
  platform_->add_bot("MARKETPLACE", bot("m", true));
  // Fetches a token up front, so that the listing below starts with one the platform has since
  // expired.
  ASSERT_TRUE(access("wexel"));
  platform_->expire_tokens();
  auto bots = run(pa::direct_bots_list(*api_, "wexel"));
  ASSERT_TRUE(bots) << bots.error().display();
  EXPECT_EQ(bots->size(), 2u);
  // Two listings, each sent twice: once with the rejected token and once with a new one.
  EXPECT_EQ(sent("/api/v1/bots").size(), 4u);

  // Only the marketplace query fails here, so the owned listing still answers and its bot is
  // returned alone.
  platform_->fail_query("scope=MARKETPLACE", 500, R"({"code":"DOWN"})");
  auto owned_only = run(pa::direct_bots_list(*api_, "wexel"));
  ASSERT_TRUE(owned_only) << owned_only.error().display();
  ASSERT_EQ(owned_only->size(), 1u);
  EXPECT_EQ((*owned_only)[0].id, "a");
  // The count covers the whole test so far. One line means that the rejected token in the first
  // read was not reported as a marketplace failure.
  EXPECT_EQ(log_.count("marketplace assistant listing failed; continuing with owned assistants"),
            1u);

  // The owned listing is the one the read cannot do without: its failure becomes the result
  // instead of a shorter list.
  platform_->fail_query("scope=OWNED", 503, R"({"code":"DOWN"})");
  auto failed = run(pa::direct_bots_list(*api_, "wexel"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().display().starts_with("matrix error: [503] GET "))
      << failed.error().display();
}

TEST_F(DirectReads, WorkspacePagesCarryTheQueryInOrderAndTheCallersMark) {
  // Ties alice_ to the platform id that createdBy holds; the mark is a comparison of these two
  // ids.
  platform_->set_platform_user(alice_, "pu-alice");
  platform_->add_workspace(
      Value::object(
          {{"id", "w/1"}, {"name", "Mine"}, {"createdBy", "pu-alice"}, {"category", "Design"}}),
      {"pu-alice"});
  // The three workspaces give the three outcomes of the mark: created by the caller, created by
  // someone else, and no creator recorded.
  platform_->add_workspace(
      Value::object(
          {{"id", "w2"}, {"name", "Theirs"}, {"createdBy", "pu-bob"}, {"category", "Design"}}),
      {"pu-alice"});
  platform_->add_workspace(
      Value::object({{"id", "w3"}, {"name", "Nobody's"}, {"category", "Design"}}), {"pu-alice"});

  // Sets category and uncategorized together. The query expected below holds only category=Design,
  // so a named category wins over the flag. It also shows can_edit sent as minRole=editor.
  pa::WorkspaceListRequest request{.permission_filter = "can_edit",
                                   .keyword = std::nullopt,
                                   .page = 1,
                                   .page_size = 10,
                                   .include_created_by = false,
                                   .category = "Design",
                                   .uncategorized = true};
  auto plain = run(pa::direct_workspaces_list(*api_, "wexel", request));
  ASSERT_TRUE(plain) << plain.error().display();
  ASSERT_EQ(plain->workspaces->size(), 3u);
  EXPECT_EQ((*plain->workspaces)[0].created_by_current_user, std::nullopt);
  EXPECT_EQ((*plain->workspaces)[0].browser_url, std::nullopt);
  EXPECT_EQ((*plain->workspaces)[0].source_type, std::optional<std::string>("wexel"));
  EXPECT_EQ((*plain->workspaces)[0].source_id, std::optional<std::string>("wexel"));
  // The caller's profile is needed only for the creator mark, so leaving the mark out must also
  // save this request.
  EXPECT_EQ(sent("/api/v1/profile").size(), 0u);
  EXPECT_EQ(sent("/api/v1/workspaces").back().query,
            "page=1&pageSize=10&minRole=editor&category=Design");

  // The second call changes two things at once, the flag and the platform name, and the checks
  // that follow cover the effects of both.
  request.include_created_by = true;
  auto marked = run(pa::direct_workspaces_list(*api_, "tovra", request));
  ASSERT_TRUE(marked) << marked.error().display();
  const auto& list = *marked->workspaces;
  EXPECT_EQ(list[0].created_by_current_user, std::optional<bool>(true));
  EXPECT_EQ(list[1].created_by_current_user, std::optional<bool>(false));
  // Without a creator the mark stays absent; false would claim that somebody else made the
  // workspace.
  EXPECT_EQ(list[2].created_by_current_user, std::nullopt);
  std::string origin = "http://127.0.0.1:" + std::to_string(platform_->server().port());
  // The slash in the id w/1 is escaped to %2F. Left as it is, it would split the id into two path
  // segments.
  EXPECT_EQ(list[0].browser_url, std::optional<std::string>(origin + "/workspaces/w%2F1"));
  EXPECT_EQ(marked->total, std::optional<std::uint64_t>(3));

  // Reuses the same request with one bad value, so the refusal can only come from the filter.
  request.permission_filter = "owner";
  auto refused = run(pa::direct_workspaces_list(*api_, "wexel", request));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::invalid_argument("invalid permission filter"));
}

TEST_F(DirectReads, CategoriesCountEveryPageUpToTheTotal) {
  // The 250 workspaces split as follows: 0 and 1 are Design, one of them padded; 2 is blank; the
  // odd numbers from 3 to 249 make 124 Ops; the even ones from 4 to 248 make 123 Dev.
  for (int i = 0; i < 250; ++i) {
    std::string category = i == 0   ? "Design"
                           : i == 1 ? " Design "
                           : i == 2 ? ""
                           : i % 2  ? "Ops"
                                    : "Dev";
    platform_->add_workspace(Value::object({{"id", Value("w" + std::to_string(i))},
                                            {"name", Value("W")},
                                            {"category", Value(category)}}),
                             {alice_});
  }
  auto facets = run(pa::direct_workspace_categories(*api_, "wexel", std::nullopt, std::nullopt));
  ASSERT_TRUE(facets) << facets.error().display();
  // One request cannot hold them all: the read must go on through three pages before it has seen
  // the stated total of 250.
  EXPECT_EQ(sent("/api/v1/workspaces").size(), 3u);
  ASSERT_EQ(facets->categories.size(), 3u);
  // The categories come by falling count, 124, 123, 2, and not by name or first appearance.
  EXPECT_EQ(facets->categories[0].name, "Ops");
  EXPECT_EQ(facets->categories[0].count, 124u);
  EXPECT_EQ(facets->categories[1].name, "Dev");
  EXPECT_EQ(facets->categories[1].count, 123u);
  EXPECT_EQ(facets->categories[2].name, "Design");
  // Both spellings count as one category, so names are trimmed before they are counted.
  EXPECT_EQ(facets->categories[2].count, 2u);
  EXPECT_EQ(facets->uncategorized, 1u);
  EXPECT_EQ(facets->total, 250u);

  // Forgets the three earlier requests, so that the count below belongs to the second read alone.
  platform_->server().clear_requests();
  // This answer states no total. The read must then stop after the page it has, and the workspace
  // without a category member counts as uncategorized, just like the blank one above.
  platform_->server().fail_route(
      "GET", "/api/v1/workspaces",
      Fault::respond(200, R"({"data":{"list":[{"id":"x","name":"X"}]}})"), 1);
  auto no_total = run(pa::direct_workspace_categories(*api_, "wexel", std::nullopt, std::nullopt));
  ASSERT_TRUE(no_total);
  EXPECT_EQ(sent("/api/v1/workspaces").size(), 1u);
  EXPECT_EQ(no_total->uncategorized, 1u);
}

}  // namespace
}  // namespace matrix_core::testing
