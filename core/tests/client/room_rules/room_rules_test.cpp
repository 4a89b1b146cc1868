/*
 * Checks the rules for rooms on plain values, with no server or client involved: JSON and structs
 * go in, and results or error texts come out. The first group follows a workspace binding from a
 * stored entry or from arguments through replacing, removing and writing it back into the room's
 * state. The others cover what a new room is created with, who can be removed when a room is
 * dissolved, avatar limits and message edits. Two small builders, for JSON values and for
 * bindings, supply most of the input.
 */
#include "matrix_core/client/room_rules/room_rules.hpp"

#include <gtest/gtest.h>

namespace matrix_core {
namespace {

using base::json::Value;

Value json(std::string_view text) {
  auto v = base::json::parse(text);
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not compile
  // in a function that returns one. A text that fails to parse is reported, and the test goes on
  // with a default Value.
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

RoomWorkspace ws(std::string id, std::optional<std::string> provider,
                 std::optional<std::string> tunnel = std::nullopt) {
  RoomWorkspace w;
  w.id = std::move(id);
  // The name is fixed and source_type stays unset, so a test that depends on either sets it
  // afterwards.
  w.name = "N";
  w.bridge_provider = std::move(provider);
  w.tunnel_id = std::move(tunnel);
  return w;
}

TEST(RoomWorkspaces, EntriesReadTrimmedWithEitherSpellingAndDeriveKindAndIdentity) {
  auto tunnel = read_room_workspace(json(R"({"id":"  w1 ","name":"One","tunnelId":"t9"})"));
  ASSERT_TRUE(tunnel);
  EXPECT_EQ(tunnel->id, "w1");
  EXPECT_EQ(workspace_kind(*tunnel), "tunnel");
  EXPECT_EQ(workspace_identity_key(*tunnel), "t9");
  // A blank "source_type" does not hide the other spelling: " " is passed over and "git" is taken
  // from "sourceType".
  auto camel =
      read_room_workspace(json(R"({"id":"w","name":"N","source_type":" ","sourceType":"git"})"));
  ASSERT_TRUE(camel);
  EXPECT_EQ(camel->source_type, "git");
  // The name is trimmed before it is checked, so two spaces count as no name and the whole entry
  // is rejected.
  EXPECT_FALSE(read_room_workspace(json(R"({"id":"w","name":"  "})")));
  EXPECT_FALSE(read_room_workspace(json(R"({})")));
  auto hosted = ws("w", "acme-bridge");
  EXPECT_EQ(workspace_kind(hosted), "hosted");
  // The identity of a hosted workspace is its provider without the "-bridge" ending; for the
  // tunnel above it is the tunnel id.
  EXPECT_EQ(workspace_identity_key(hosted), "acme");
}

TEST(RoomWorkspaces, ArgumentsBuildABindingOrFailWithTheirText) {
  auto built = room_workspace_from_args("w", " Name ", " /acme-bridge/ ", " ", "git", std::nullopt);
  // Two layers need checking: the outer one tells success from failure, the inner one whether
  // there is a binding. The provider loses its spaces and slashes, and the blank tunnel id counts
  // as absent.
  ASSERT_TRUE(built && *built);
  EXPECT_EQ((*built)->bridge_provider, "acme-bridge");
  EXPECT_EQ((*built)->name, "Name");
  EXPECT_FALSE((*built)->tunnel_id);
  EXPECT_EQ((*built)->source_type, "git");
  auto none =
      room_workspace_from_args("w", "n", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(none);
  // With no provider, tunnel or source named there is nothing to bind, which is a success with an
  // empty result and not an error.
  EXPECT_FALSE(*none);
  struct Case {
    const char* id;
    const char* name;
    const char* provider;
    // "//" is refused because nothing is left once the slashes are stripped, "a b" because of the
    // space inside, which trimming does not reach.
    const char* error;
  } cases[] = {{"  ", "n", "p", "invalid argument: workspace id is required"},
               {"w", " ", "p", "invalid argument: workspace name is required"},
               {"w", "n", "a b", "invalid argument: invalid bridge provider"},
               {"w", "n", "//", "invalid argument: invalid bridge provider"}};
  for (const auto& c : cases) {
    auto r = room_workspace_from_args(c.id, c.name, c.provider, std::nullopt, std::nullopt,
                                      std::nullopt);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().display(), c.error);
  }
}

TEST(RoomWorkspaces, UpsertKeepsOneBindingPerProviderInPlace) {
  auto a = ws("a", "q"), b = ws("b", "p"), c = ws("c", "p"), fresh = ws("new", "p");
  // Both "b" and "c" belong to provider "p". The new binding takes the place of "b", the first of
  // them, and "c" is dropped, which leaves "a" and "new".
  auto out = upsert_bridge_workspace({a, b, c}, fresh);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].id, "a");
  EXPECT_EQ(out[1].id, "new");
  // A binding without a provider replaces nothing and is appended.
  auto unowned = upsert_bridge_workspace({a}, ws("x", std::nullopt));
  ASSERT_EQ(unowned.size(), 2u);
  EXPECT_EQ(unowned[1].id, "x");
  auto first = upsert_bridge_workspace({b, a}, fresh);
  EXPECT_EQ(first[0].id, "new");
}

TEST(RoomWorkspaces, ARemovalLeavesCopiesOfTheBindingsItDoesNotMatchInTheirOrder) {
  const std::vector<RoomWorkspace> bindings = {ws("a", "p", "t"), ws("b", "q"), ws("a", "q")};
  struct Case {
    const char* name;
    // The initializers name fields, and C++ wants designators in declaration order, so
    // bridge_provider has to come before workspace_id.
    WorkspaceRemoval removal;
    std::vector<std::string> left;  // ids with providers, "<id>@<provider>"
  };
  const std::vector<Case> cases = {
      {"matches nothing", {.workspace_id = "x"}, {"a@p", "b@q", "a@q"}},
      {"no criteria match nothing", {}, {"a@p", "b@q", "a@q"}},
      {"one id under two providers", {.workspace_id = "a"}, {"b@q"}},
      {"one id under one provider", {.bridge_provider = "q", .workspace_id = "a"}, {"a@p", "b@q"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto left = workspaces_after_removal(bindings, c.removal);
    std::vector<std::string> ids;
    // "a" occurs under two providers, so the id alone would not show which of its bindings was
    // left.
    for (const auto& w : left) ids.push_back(w.id + "@" + w.bridge_provider.value_or(""));
    EXPECT_EQ(ids, c.left);
  }
  const std::vector<RoomWorkspace> one_id = {ws("a", "p"), ws("a", "q")};
  EXPECT_TRUE(workspaces_after_removal(one_id, {.workspace_id = "a"}).empty());
  // The result is a new list: removing every match must leave the caller's vector at its two
  // entries.
  EXPECT_EQ(one_id.size(), 2u);
  EXPECT_TRUE(workspaces_after_removal({}, {.workspace_id = "a"}).empty());
}

TEST(RoomWorkspaces, RemovalRequestsMatchByIdAndWhatElseTheyName) {
  auto w = ws("w", "p", "t");
  EXPECT_TRUE(workspace_matches_removal(w, {.workspace_id = " w "}));
  EXPECT_FALSE(workspace_matches_removal(w, {.workspace_id = "x"}));
  EXPECT_FALSE(workspace_matches_removal(w, {}));
  // The binding sets no source_type, yet "tunnel" matches it: the kind follows from its tunnel id.
  EXPECT_TRUE(workspace_matches_removal(
      w, {.bridge_provider = "p", .source_type = "tunnel", .tunnel_id = "t", .workspace_id = "w"}));
  EXPECT_FALSE(workspace_matches_removal(w, {.bridge_provider = "q", .workspace_id = "w"}));
  // Criteria are combined with "and": the tunnel and workspace ids agree, but the source id does
  // not, and that is enough to refuse.
  EXPECT_FALSE(
      workspace_matches_removal(w, {.source_id = "other", .tunnel_id = "t", .workspace_id = "w"}));
  EXPECT_TRUE(workspace_binding_matches(ws("w", "p"), ws(" w", "p")));
  EXPECT_FALSE(workspace_binding_matches(ws("w", "p"), ws("v", "p")));
  auto typed = ws("w", "q");
  typed.source_type = "git";
  auto other = ws("w", "p");
  other.source_type = "git";
  // The providers differ, "q" against "p", but with the same id and the same source type the two
  // still count as one binding.
  EXPECT_TRUE(workspace_binding_matches(typed, other));
}

TEST(RoomWorkspaces, RewritingTheStateKeepsForeignKeysAndDropsStaleOnes) {
  auto current = json(R"({"other":1,"workspaces":[
      {"id":"w","name":"Old","bridge_provider":"p","tunnelId":"stale","description":"D","x":true},
      {"id":"gone","name":"G"}]})");
  auto w = ws("w", "p");
  // Reused only when the identity matches: the entry's tunnel made it another one.
  auto fresh = room_bridge_workspace_state_content_with_existing(&current, {w});
  EXPECT_EQ(fresh,
            json(R"({"other":1,"workspaces":[{"id":"w","name":"N","bridge_provider":"p"}]})"));
  auto same = ws("w", "p");
  same.name = "New";
  auto matching = json(R"({"workspaces":[
      {"id":"w","name":"Old","bridgeProvider":"p","description":"D","x":true}]})");
  // Here both identities are "p", so the unknown "x" and the description survive. The name is
  // overwritten, and "bridgeProvider" gives way to "bridge_provider" so that the two spellings do
  // not stand side by side.
  auto kept = room_bridge_workspace_state_content_with_existing(&matching, {same});
  EXPECT_EQ(kept, json(R"({"workspaces":[{"id":"w","name":"New","description":"D","x":true,
                                           "bridge_provider":"p"}]})"));
  Value text("not an object");
  EXPECT_EQ(room_bridge_workspace_state_content_with_existing(&text, {w}),
            json(R"({"workspaces":[{"id":"w","name":"N","bridge_provider":"p"}]})"));
  EXPECT_EQ(room_bridge_workspace_state_content_with_existing(nullptr, {}),
            json(R"({"workspaces":[]})"));
}

TEST(RoomWorkspaces, AStoredEventWithoutContentCountsAsNone) {
  struct Case {
    std::string event;
    std::optional<std::string> content;
  };
  const Case cases[] = {
      {R"({"type":"tamsi.workspaces","content":{"workspaces":[],"x":1}})",
       R"({"workspaces":[],"x":1})"},
      {R"({"type":"tamsi.workspaces","content":"odd"})", R"("odd")"},
      {R"({"type":"tamsi.workspaces","workspaces":[{"id":"w1","name":"Docs"}]})", std::nullopt},
      {R"(["content"])", std::nullopt},
  };
  for (const auto& c : cases) {
    auto event = base::json::parse(c.event);
    ASSERT_TRUE(event) << c.event;
    // Null means no content. A "workspaces" list at the event's top level is not taken for
    // content, nor is an array that contains the word. Content of the wrong type, such as "odd",
    // is still returned and left to the rewriting step.
    const Value* content = stored_workspaces_content(*event);
    EXPECT_EQ(content ? std::optional<std::string>(content->to_string()) : std::nullopt, c.content)
        << c.event;
  }
  // Content that is not an object is written over from an empty object.
  const Value odd("odd");
  EXPECT_EQ(room_bridge_workspace_state_content_with_existing(&odd, {}).to_string(),
            R"({"workspaces":[]})");
}

TEST(RoomCreation, InviteesAndLocalpartsBecomeUserIds) {
  // Trimming comes before the duplicate check, so " @a:x " is the second "@a:x" and is dropped
  // along with the blank entry. First appearances keep their order.
  auto invitees = normalize_invitees({"@a:x", " @a:x ", "", "@b:x"});
  ASSERT_TRUE(invitees);
  EXPECT_EQ(*invitees, (std::vector<std::string>{"@a:x", "@b:x"}));
  // One malformed id fails the whole list; the valid "@a:x" is not returned by itself.
  auto bad = normalize_invitees({"@a:x", "nobody"});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().display().starts_with("invalid argument: user id: "))
      << bad.error().display();
  EXPECT_EQ(parse_user_id("  ").error().display(), "invalid argument: user id is required");
  EXPECT_EQ(user_id_for_localpart("@bob", "x.org"), "@bob:x.org");
  EXPECT_EQ(user_id_for_localpart(" bob ", "x.org"), "@bob:x.org");
  // The leading "@" is optional and removed first, which leaves an empty localpart here.
  EXPECT_EQ(user_id_for_localpart("@", "x").error().display(),
            "invalid argument: user id localpart is required");
  EXPECT_EQ(user_id_for_localpart("bob:y", "x").error().display(),
            "invalid argument: user id localpart must not include a server name");
  EXPECT_FALSE(normalize_group_room_name("  "));
  EXPECT_EQ(normalize_group_room_name(" Team "), "Team");
}

TEST(RoomCreation, EncryptionStateAndCustomStateEvents) {
  EXPECT_TRUE(encryption_initial_state(false).empty());
  auto state = encryption_initial_state(true);
  ASSERT_EQ(state.size(), 1u);
  // 604800000 ms is 7 × 24 × 3600 × 1000, one week. The key rotates after that time or after 100
  // messages, whichever comes first.
  EXPECT_EQ(state[0], json(R"({"type":"m.room.encryption","content":{
      "algorithm":"m.megolm.v1.aes-sha2","rotation_period_ms":604800000,
      "rotation_period_msgs":100},"state_key":""})"));
  auto custom = custom_initial_state_event("tamsi.workspaces", "", json(R"({"workspaces":[]})"));
  ASSERT_TRUE(custom);
  EXPECT_EQ(*custom,
            json(R"({"type":"tamsi.workspaces","state_key":"","content":{"workspaces":[]}})"));
}

TEST(RoomCreation, WorkspaceAliasesDependOnKindProviderAndIdOnly) {
  auto w = ws("w1", "acme");
  auto plain = workspace_group_alias_localpart(w);
  EXPECT_TRUE(plain.starts_with("ws-"));
  // Three characters for "ws-" and 32 hex digits.
  EXPECT_EQ(plain.size(), 3u + 32u);
  EXPECT_EQ(plain.find_first_not_of("0123456789abcdef", 3), std::string::npos);
  auto slashed = ws(" w1 ", " /acme/ ");
  EXPECT_EQ(workspace_group_alias_localpart(slashed), plain);
  w.source_type = " WeXeL ";
  EXPECT_TRUE(workspace_group_alias_localpart(w).starts_with("wexel-ws-"));
  // The longer prefix has nine characters and the plain one three. Past them the digits are equal,
  // so the source type changes the prefix and not the digits.
  EXPECT_EQ(workspace_group_alias_localpart(w).substr(9), plain.substr(3));
  // The source type has to match as a whole: one letter more falls back to the plain prefix.
  w.source_type = "wexels";
  EXPECT_TRUE(workspace_group_alias_localpart(w).starts_with("ws-"));
  w.source_type = "tovra";
  EXPECT_TRUE(workspace_group_alias_localpart(w).starts_with("tovra-ws-"));
  EXPECT_NE(workspace_group_alias_localpart(ws("w2", "acme")), plain);
}

TEST(RoomDissolve, MembersSplitIntoRemovableAndBlockingByTheKickRule) {
  auto pl = json(R"({"users":{"@me:x":100,"@peer:x":100,"@mod:x":50}})");
  // "@me:x" and "@peer:x" stand at 100, "@mod:x" at 50, and users not listed at the default of 0.
  // Kicking requires a level above the target's, so an equal one blocks.
  mxc::PowerLevels levels(&pl, std::string("10"), {"@me:x"});
  auto member = [&](const char* user, const char* membership, const char* name = nullptr) {
    auto content = Value::object({{"membership", membership}});
    if (name) content.set("displayname", name);
    return candidate_from_member(
        mxc::Event(Value::object(
            {{"type", "m.room.member"}, {"state_key", user}, {"content", std::move(content)}})),
        levels);
  };
  // The own user is in neither list, since leaving needs no kick. Members who left, are banned or
  // have an unknown membership are skipped too, while an invited guest counts as removable.
  auto [removable, blocking] = partition_dissolve_candidates(
      "@me:x", levels,
      {member("@me:x", "join"), member("@peer:x", "join", "Peer"), member("@mod:x", "join"),
       member("@guest:x", "invite"), member("@gone:x", "leave"), member("@bad:x", "ban"),
       member("@odd:x", "x.custom")});
  std::vector<std::string> removed;
  for (const auto& m : removable) removed.push_back(m.user_id);
  EXPECT_EQ(removed, (std::vector<std::string>{"@mod:x", "@guest:x"}));
  ASSERT_EQ(blocking.size(), 1u);
  EXPECT_EQ(blocking[0].display_name, "Peer");
  EXPECT_EQ(blocking[0].power_level, 100);
  EXPECT_EQ(dissolve_member(member("@odd:x", "x.custom")).membership, RoomMembership::Unknown);
  EXPECT_EQ(dissolve_member_json(removable[0]),
            json(R"({"userId":"@mod:x","displayName":null,"membership":"join","powerLevel":50})"));

  auto blank = blocking[0];
  blank.user_id = "@blank:x";
  blank.display_name = "  ";
  // A display name of spaces would leave a gap in the message, so the user id is shown instead.
  EXPECT_EQ(blocked_message({blocking[0], blank}),
            "other administrators must leave or be demoted first: Peer, @blank:x");
  // The second argument lists the members already expected. Of "@mod:x" and "@guest:x" the guest
  // is new in the first call, and both are in the second.
  EXPECT_EQ(unexpected_dissolve_members(removable, {"@mod:x"}).size(), 1u);
  EXPECT_EQ(unexpected_dissolve_members(removable, {}).size(), 2u);
}

TEST(RoomDissolve, APrivilegedCreatorOutranksEveryLevel) {
  auto pl = json(R"({"users":{"@me:x":100}})");
  // From room version 12 a creator ranks above any number in the power levels, so a level of 100
  // does not suffice to remove "@founder:x", who is not listed among the users at all.
  mxc::PowerLevels levels(&pl, std::string("12"), {"@founder:x"});
  auto founder =
      candidate_from_member(mxc::Event(json(R"({"type":"m.room.member","state_key":"@founder:x",
                          "content":{"membership":"join"}})")),
                            levels);
  EXPECT_FALSE(founder.power_level);
  auto [removable, blocking] = partition_dissolve_candidates("@me:x", levels, {founder});
  EXPECT_TRUE(removable.empty());
  ASSERT_EQ(blocking.size(), 1u);
  // The candidate has no number for its level, and the blocking entry needs one, so the largest
  // 64-bit integer stands for "above every level".
  EXPECT_EQ(blocking[0].power_level, std::numeric_limits<std::int64_t>::max());
}

TEST(AvatarUploads, AreImagesOfOneByteToTenMebibytes) {
  // The limit itself is still accepted; the table below adds one byte and is refused.
  EXPECT_EQ(validate_avatar_upload(kMaxAvatarBytes, "image/png"), "image/png");
  EXPECT_EQ(validate_avatar_upload(10, "Image/PNG"), "image/png");
  struct Case {
    std::size_t size;
    const char* mime;
    const char* error;
  } cases[] = {
      {0, "image/png", "invalid argument: avatar image is empty"},
      {kMaxAvatarBytes + 1, "image/png",
       "invalid argument: avatar image must be 10 MiB or smaller"},
      {10, "application/pdf", "invalid argument: unsupported avatar mime type: application/pdf"},
  };
  for (const auto& c : cases) {
    auto r = validate_avatar_upload(c.size, c.mime);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().display(), c.error);
  }
  // A text that is no MIME type gets another message than a well-formed but unsupported one.
  auto garbage = validate_avatar_upload(10, "not a type");
  ASSERT_FALSE(garbage);
  EXPECT_TRUE(garbage.error().display().starts_with("invalid argument: avatar mime type: "));
}

TEST(Replacements, OnlyAnEditOfThatEventIsOne) {
  EXPECT_TRUE(is_direct_replacement_source(
      json(R"({"content":{"m.relates_to":{"rel_type":"m.replace","event_id":"$e"}}})"), "$e"));
  // Both parts must agree: this is an edit, but of another event, and the next case names the
  // right event in a thread relation.
  EXPECT_FALSE(is_direct_replacement_source(
      json(R"({"content":{"m.relates_to":{"rel_type":"m.replace","event_id":"$f"}}})"), "$e"));
  EXPECT_FALSE(is_direct_replacement_source(
      json(R"({"content":{"m.relates_to":{"rel_type":"m.thread","event_id":"$e"}}})"), "$e"));
  EXPECT_FALSE(is_direct_replacement_source(json(R"("text")"), "$e"));
}

}  // namespace
}  // namespace matrix_core
