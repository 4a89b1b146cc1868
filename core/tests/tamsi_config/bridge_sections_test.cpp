/*
 * Reads configuration documents and checks their workspaces and bridges sections by writing them
 * back as JSON. The sections helper turns a body into one string, holding either both sections or
 * the error, and each Case pins that string in full. Errors carry a line and column, so changing
 * even the spacing of a body can change what is expected.
 */
#include "matrix_core/tamsi_config/bridge_sections.hpp"

#include <gtest/gtest.h>

#include <string>

#include "matrix_core/tamsi_config/raw_tamsi_config.hpp"

namespace {

using matrix_core::read_raw_tamsi_config;

// The `workspaces` and `bridges` sections of a document, written back, or the error.
std::string sections(std::string_view body) {
  auto cfg = read_raw_tamsi_config(body);
  // An error in either section fails the whole document, so nothing of the other section is shown.
  if (!cfg) return "error: " + cfg.error().message;
  std::string out = "workspaces=";
  // An absent workspaces key stays distinguishable from a section filled with defaults and prints
  // as unset. An absent bridges key simply gives an empty list.
  if (cfg->workspaces) {
    base::json::write(*cfg->workspaces, out);
  } else {
    out += "unset";
  }
  out += " bridges=";
  base::json::write(cfg->bridges, out);
  return out;
}

// The name must be unique within the suite, since it becomes part of the test name.
struct Case {
  const char* name;
  const char* body;
  const char* expected;
};

// Null is accepted for a provider, an id or a name, and means unset. It fails for a flag, a list
// or a bot prefix, even though leaving out a flag or list gives its default: true for both flags,
// empty for the lists.
class BridgeSections : public testing::TestWithParam<Case> {};

// Columns count from 1 and point at the last character read: in {"bridges":null} the null fills
// columns 12 to 15, so the error says 15.
TEST_P(BridgeSections, GiveSectionsOrError) {
  EXPECT_EQ(sections(GetParam().body), GetParam().expected);
}

// In array form, trailing fields with defaults may be left out: five workspace elements pass
// because only the two flags are missing, but four fail. A bridge likewise needs id and name but
// not bot_prefixes, and a provider needs both its elements. Repeated ids in a list are kept as
// separate entries, whereas a repeated id key inside one provider is an error.
INSTANTIATE_TEST_SUITE_P(
    Read, BridgeSections,
    testing::Values(
        Case{"OnlyPublicWorkspaceFalse", R"({"workspaces":{"allow_public_workspace":false}})",
             R"(workspaces={"bridge_provider":null,"bridge_providers":[],"wexel_provider":null,)"
             R"("tovra_provider":null,"tamsi_provider":null,"allow_developer_image_profile":true,)"
             R"("allow_public_workspace":false} bridges=[])"},
        Case{"NullFlagFails", R"({"workspaces":{"allow_public_workspace":null}})",
             "error: invalid type: null, expected a boolean at line 1 column 44"},
        Case{"NullProviderIsUnsetTextFails", R"({"workspaces":{"wexel_provider":"w"}})",
             "error: invalid type: string \"w\", expected struct RawBridgeProviderConfig at line "
             "1 column 35"},
        Case{
            "ProvidersKeepRepetitions",
            R"({"workspaces":{"wexel_provider":null,"bridge_providers":[{"id":"p","name":"P"},{"id":"p"}]}})",
            R"(workspaces={"bridge_provider":null,"bridge_providers":[{"id":"p","name":"P"},)"
            R"({"id":"p","name":null}],"wexel_provider":null,"tovra_provider":null,)"
            R"("tamsi_provider":null,"allow_developer_image_profile":true,)"
            R"("allow_public_workspace":true} bridges=[])"},
        Case{
            "EmptyBridgeAndRepeatedBridge", R"({"bridges":[{},{"id":"b"},{"id":"b"}]})",
            R"(workspaces=unset bridges=[{"id":null,"name":null,"bot_prefixes":[]},)"
            R"({"id":"b","name":null,"bot_prefixes":[]},{"id":"b","name":null,"bot_prefixes":[]}])"},
        Case{"NullBridgeElementFails", R"({"bridges":[null]})",
             "error: invalid type: null, expected struct RawTamsiBridgeConfig at line 1 column 16"},
        Case{"NullBotPrefixFails", R"({"bridges":[{"id":"b","bot_prefixes":["@a",null]}]})",
             "error: invalid type: null, expected a string at line 1 column 47"},
        Case{"NullBotPrefixesFails", R"({"bridges":[{"bot_prefixes":null}]})",
             "error: invalid type: null, expected a sequence at line 1 column 32"},
        Case{"NullBridgesFails", R"({"bridges":null})",
             "error: invalid type: null, expected a sequence at line 1 column 15"},
        Case{"DuplicateProviderId", R"({"workspaces":{"tamsi_provider":{"id":"a","id":"b"}}})",
             "error: duplicate field `id` at line 1 column 46"},
        Case{
            "ArrayForms",
            R"({"workspaces":[null,[["p","P"]],null,null,["t",null]],"bridges":[["b",null]]})",
            R"(workspaces={"bridge_provider":null,"bridge_providers":[{"id":"p","name":"P"}],)"
            R"("wexel_provider":null,"tovra_provider":null,"tamsi_provider":{"id":"t","name":null},)"
            R"("allow_developer_image_profile":true,"allow_public_workspace":true} )"
            R"(bridges=[{"id":"b","name":null,"bot_prefixes":[]}])"},
        Case{"ShortWorkspacesArray", R"({"workspaces":[null,[],null,null]})",
             "error: invalid length 4, expected struct RawTamsiWorkspacesConfig with 7 elements "
             "at line 1 column 33"},
        Case{"ShortBridgeArray", R"({"bridges":[["b"]]})",
             "error: invalid length 1, expected struct RawTamsiBridgeConfig with 3 elements at "
             "line 1 column 17"},
        Case{"ShortProviderArray", R"({"workspaces":{"bridge_provider":["p"]}})",
             "error: invalid length 1, expected struct RawBridgeProviderConfig with 2 elements at "
             "line 1 column 38"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
