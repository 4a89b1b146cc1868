/*
 * Pins the exact JSON text of the configuration records, from an empty configuration to a largely
 * filled one, and of two small audio types. Each test builds its values in code and compares the
 * whole text, so key order and the choice between null, an empty list and a left-out key are fixed
 * together. The tests only write and share no state.
 */
#include "matrix_core/dto/config_sections.hpp"

#include <gtest/gtest.h>

namespace matrix_core {
namespace {

using base::json::to_json;

// The empty configuration: every section absent, every list empty, both maps empty.
TEST(TamsiConfig, KeysInOrderWithEmptySections) {
  TamsiConfig config;
  EXPECT_EQ(
      to_json(config),
      R"({"tamsiContactsRoomId":null,"meeting":null,"minutes":null,"analytics":null,"messenger":null,"wexel":null,"tovra":null,"tamsi":null,"dingtalk":null,"oidcStaticClients":{},"bridges":[],"workspaces":null,"commands":{}})");
}

TEST(TamsiConfig, SectionsFixedHere) {
  TamsiConfig config;
  config.tamsi_contacts_room_id = "!c:x";
  // An unset organization list leaves its key out of this section. The minutes section nested
  // under tovra below sets an empty list and gets [], so unset and empty stay distinguishable.
  config.minutes =
      MinutesSection{.base_url = "https://m", .allowed_organization_ids = std::nullopt};
  config.meeting = MeetingSection{"https://meet", true};
  config.analytics = AnalyticsSection{"https://stats/"};
  config.messenger = OrganizationSection{{"o"}};
  // A present but empty blocked list is written as [], while the tovra section, which does not set
  // it, gets null. The unset minutes leave no key here, unlike the top-level minutes, which would
  // be null.
  config.wexel = PlatformSection{.allowed_organization_ids = {"o"},
                                 .blocked_organization_ids = std::vector<std::string>{},
                                 .workspace_bots = {"bot"},
                                 .minutes = std::nullopt};
  PlatformSection tovra;
  tovra.minutes = MinutesSection{.base_url = "https://t",
                                 .allowed_organization_ids = std::vector<std::string>{}};
  config.tovra = tovra;
  // A present section with nothing in it is written as an object with an empty list; null is kept
  // for a section that is not set.
  config.tamsi = OrganizationSection{};
  config.dingtalk = OrganizationSection{{"o1", "o2"}};
  config.bridges = {BridgeConfig{"b", "Bridge", {}}, BridgeConfig{"c", "C", {"@c_", "@d_"}}};
  // A default section still writes all seven keys: the single providers as null, the provider list
  // empty and both permissions false.
  config.workspaces = WorkspacesSection{};
  // Given as ship, then b, and written in key order as b, then ship. A missing description stays
  // as null.
  config.commands = {{"ship", TamsiCommandConfig{"ship", "Ships it"}},
                     {"b", TamsiCommandConfig{"b", std::nullopt}}};
  EXPECT_EQ(
      to_json(config),
      R"({"tamsiContactsRoomId":"!c:x","meeting":{"baseUrl":"https://meet","seamlessLogin":true},"minutes":{"baseUrl":"https://m"},"analytics":{"baseUrl":"https://stats/"},"messenger":{"allowedOrganizationIds":["o"]},"wexel":{"allowedOrganizationIds":["o"],"blockedOrganizationIds":[],"workspaceBots":["bot"]},"tovra":{"allowedOrganizationIds":[],"blockedOrganizationIds":null,"workspaceBots":[],"minutes":{"baseUrl":"https://t","allowedOrganizationIds":[]}},"tamsi":{"allowedOrganizationIds":[]},"dingtalk":{"allowedOrganizationIds":["o1","o2"]},"oidcStaticClients":{},"bridges":[{"id":"b","name":"Bridge","botPrefixes":[]},{"id":"c","name":"C","botPrefixes":["@c_","@d_"]}],"workspaces":{"bridgeProvider":null,"bridgeProviders":[],"wexelProvider":null,"tovraProvider":null,"tamsiProvider":null,"allowDeveloperImageProfile":false,"allowPublicWorkspace":false},"commands":{"b":{"name":"b","description":null},"ship":{"name":"ship","description":"Ships it"}}})");
}

TEST(WorkspacesSection, Providers) {
  // Designated initializers have to follow the declaration order of the members, so reordering the
  // struct stops this from compiling. The single bridge provider and the provider list are written
  // separately even though both hold p, and the quote in the second name is escaped.
  WorkspacesSection ws{.bridge_provider = BridgeProviderConfig{"p", "P"},
                       .bridge_providers = {{"p", "P"}, {"q", "Q\""}},
                       .wexel_provider = BridgeProviderConfig{"w", "W"},
                       .tovra_provider = std::nullopt,
                       .tamsi_provider = BridgeProviderConfig{"t", "T"},
                       .allow_developer_image_profile = true,
                       .allow_public_workspace = false};
  EXPECT_EQ(
      to_json(ws),
      R"({"bridgeProvider":{"id":"p","name":"P"},"bridgeProviders":[{"id":"p","name":"P"},{"id":"q","name":"Q\""}],"wexelProvider":{"id":"w","name":"W"},"tovraProvider":null,"tamsiProvider":{"id":"t","name":"T"},"allowDeveloperImageProfile":true,"allowPublicWorkspace":false})");
}

// Each side is null on its own when it has no device, so both keys are present in either case.
TEST(SystemAudioSnapshot, DevicesOrNull) {
  EXPECT_EQ(system_audio_snapshot_json({}), R"({"input":null,"output":null})");
  EXPECT_EQ(system_audio_snapshot_json({.input = AudioDevice{"Mic"}, .output = std::nullopt}),
            R"({"input":{"name":"Mic"},"output":null})");
}

// The list keeps the given order, and names of two words are written with an underscore.
TEST(TranscriptSource, TextsOrNull) {
  EXPECT_EQ(to_json(std::optional<TranscriptSource>{}), "null");
  EXPECT_EQ(to_json(std::vector<TranscriptSource>{
                TranscriptSource::Mixed, TranscriptSource::Microphone,
                TranscriptSource::SystemAudio, TranscriptSource::RecordingPen}),
            R"(["mixed","microphone","system_audio","recording_pen"])");
}

}  // namespace
}  // namespace matrix_core
