// The published configuration as the front end receives it: checked addresses, cleaned
// identifier lists, commands, bridges and providers, and sections that end up empty dropped.
#include "matrix_core/tamsi_config/front_end_config.hpp"

#include <gtest/gtest.h>

#include "base/json/codec.hpp"

namespace matrix_core {
namespace {

using std::nullopt;

// A document that fails to parse is reported with its text, and the conversion then goes on with a
// default raw record, so the calling test still gets a configuration to check instead of stopping
// here.
TamsiConfig config_of(std::string_view document) {
  auto raw = read_raw_tamsi_config(document);
  EXPECT_TRUE(raw) << document;
  return front_end_tamsi_config(raw.value_or(RawTamsiConfig{}));
}

std::string json_of(std::string_view document) {
  return base::json::to_json(config_of(document));
}

TEST(FrontEndConfig, AddressesFollowTheirRules) {
  struct Case {
    const char* text;
    // The normalised address each of the three rules gives, or nullopt where that rule refuses the
    // text.
    std::optional<std::string> secure, service, url;
  };
  const Case cases[] = {
      {"https://meet.example:8443/", "https://meet.example:8443/", "https://meet.example:8443/",
       "https://meet.example:8443/"},
      {" https://meet.example ", "https://meet.example/", "https://meet.example/",
       "https://meet.example/"},
      {"http://meet.example/", nullopt, nullopt, nullopt},
      {"https://meet.example/room", nullopt, nullopt, "https://meet.example/room/"},
      {"https://meet.example/?q=1", nullopt, nullopt, nullopt},
      {"https://user@meet.example/", nullopt, nullopt, nullopt},
      {"http://192.168.1.5:8080", nullopt, "http://192.168.1.5:8080/", "http://192.168.1.5:8080/"},
      {"http://10.1.2.3/", nullopt, "http://10.1.2.3/", "http://10.1.2.3/"},
      {"http://172.16.0.1/", nullopt, "http://172.16.0.1/", "http://172.16.0.1/"},
      {"http://172.32.0.1/", nullopt, nullopt, nullopt},
      {"http://169.254.3.4/", nullopt, "http://169.254.3.4/", "http://169.254.3.4/"},
      {"http://127.0.0.1/", nullopt, "http://127.0.0.1/", "http://127.0.0.1/"},
      {"http://[::1]/", nullopt, "http://[::1]/", "http://[::1]/"},
      {"http://[fd12::1]/", nullopt, "http://[fd12::1]/", "http://[fd12::1]/"},
      {"http://[2001:db8::1]/", nullopt, nullopt, nullopt},
      {"http://localhost/", nullopt, nullopt, nullopt},
      {"  ", nullopt, nullopt, nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_secure_origin(c.text), c.secure) << c.text;
    EXPECT_EQ(normalize_minutes_origin(c.text), c.service) << c.text;
    EXPECT_EQ(normalize_service_url(c.text), c.url) << c.text;
  }
}

TEST(FrontEndConfig, ListsAreCleanedAndEmptySectionsDropped) {
  // The meeting address is plain http on a public name and the Minutes address has a path, so both
  // are refused and their sections go with them, even though meeting also sets seamless_login.
  auto config = config_of(R"({
    "tamsi_contacts_room_id": "  ",
    "meeting": {"base_url": "http://meet.example", "seamless_login": true},
    "analytics": {"base_url": "https://stats.example/collect"},
    "messenger": {"allowed_organization_ids": ["  "]},
    "tamsi": {"allowed_organization_ids": [" "]},
    "dingtalk": {"allowed_organization_ids": [" b", "a", "b", "", null]},
    "wexel": {"blocked_organization_ids": [" ", null]},
    "tovra": {},
    "minutes": {"base_url": "https://minutes.example/x"}
  })");
  EXPECT_FALSE(config.tamsi_contacts_room_id);
  EXPECT_FALSE(config.meeting);
  ASSERT_TRUE(config.analytics);
  EXPECT_EQ(base::json::to_json(*config.analytics),
            R"({"baseUrl":"https://stats.example/collect/"})");
  // Messenger and tamsi both get a list holding one blank entry, yet messenger stays with an empty
  // list while tamsi is dropped.
  ASSERT_TRUE(config.messenger);
  EXPECT_EQ(base::json::to_json(*config.messenger), R"({"allowedOrganizationIds":[]})");
  EXPECT_FALSE(config.tamsi);
  ASSERT_TRUE(config.dingtalk);
  // Entries are trimmed, blanks and nulls removed, repeats merged and the rest sorted: " b", "a",
  // "b", "", null becomes a, b.
  EXPECT_EQ(config.dingtalk->allowed_organization_ids, (std::vector<std::string>{"a", "b"}));
  // A block list was given here, so the section stays although cleaning leaves the list empty;
  // tovra, with no members at all, is dropped.
  ASSERT_TRUE(config.wexel);
  EXPECT_EQ(base::json::to_json(*config.wexel),
            R"({"allowedOrganizationIds":[],"blockedOrganizationIds":[],"workspaceBots":[]})");
  EXPECT_FALSE(config.tovra);
  EXPECT_FALSE(config.minutes);
}

TEST(FrontEndConfig, BridgesProvidersAndCommandsAreNormalised) {
  auto config = config_of(R"({
    "bridges": [{"id": " b1 ", "name": "One", "bot_prefixes": [" z", "", "a", "z", " "]},
                {"id": "b1", "name": "Again"}, {"id": "b2", "name": " "}],
    "workspaces": {"bridge_provider": {"id": "p9", "name": "Nine"},
                   "bridge_providers": [{"id": " p1", "name": "P"}, {"id": "p1", "name": "Q"},
                                        {"id": "p2"}],
                   "allow_public_workspace": false},
    "commands": {" /deploy ": {"name": " /ship ", "description": "  "}, "*": {},
                 "/": {"name": "x"}, "text": "not an object", "//build": {"description": " Build "}},
    "oidc_static_clients": {" web ": {"client_id": " abc "}, "blank": {"client_id": " "}}
  })");
  // The second entry repeats the trimmed id b1 and the third has a blank name, so only the first
  // bridge remains.
  ASSERT_EQ(config.bridges.size(), 1u);
  EXPECT_EQ(config.bridges[0].id, "b1");
  // Unlike the organization lists, prefixes keep the order of their first appearance, since z
  // stays before a.
  EXPECT_EQ(config.bridges[0].bot_prefixes, (std::vector<std::string>{"z", "a"}));
  ASSERT_TRUE(config.workspaces);
  // The list comes first and the single bridge_provider is added after it. The second p1 is a
  // repeat and p2 has no name, so p1 and p9 remain.
  ASSERT_EQ(config.workspaces->bridge_providers.size(), 2u);
  EXPECT_EQ(config.workspaces->bridge_providers[0].id, "p1");
  EXPECT_EQ(config.workspaces->bridge_providers[1].id, "p9");
  EXPECT_FALSE(config.workspaces->allow_public_workspace);
  // Keys and names lose outer blanks and leading slashes, so " /deploy " becomes deploy and
  // "//build" becomes build, which also serves as the missing name. The keys "*" and "/" and the
  // value that is not an object are dropped.
  EXPECT_EQ(
      base::json::to_json(config.commands),
      R"({"build":{"name":"build","description":"Build"},"deploy":{"name":"ship","description":null}})");
  // Only the client id is trimmed; the key keeps its blanks. A blank client id removes its entry.
  EXPECT_EQ(config.oidc_static_clients.to_string(), R"({" web ":{"clientId":"abc"}})");

  // Providers without a name, and no other provider: no workspaces section.
  EXPECT_FALSE(config_of(R"({"workspaces": {"bridge_providers": [{"id": "p"}]}})").workspaces);
  EXPECT_EQ(json_of("{}"), base::json::to_json(front_end_tamsi_config(RawTamsiConfig{})));
}

}  // namespace
}  // namespace matrix_core
