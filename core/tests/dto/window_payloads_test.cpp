/*
 * Checks how three JSON payload types are read and written back. A table row pairs an input text
 * with the JSON that comes out again, or with the message a refused input gives, marked by a
 * leading "error: ". The tables read through std::optional, so a JSON null is a valid value there,
 * while the read_parsed calls take the bare type. The last lines check which alias policy applies
 * when none is given.
 */
#include "matrix_core/dto/window_payloads.hpp"

#include <gtest/gtest.h>

#include "dto/codec_check.hpp"

namespace matrix_core {
namespace {

using testing::check_cases;
using testing::read_parsed;

// Absent nullable keys come back as explicit nulls and the unknown key `other` is dropped. The
// array form is positional and needs all ten elements, so three fail even though they cover the
// three required fields.
TEST(MediaPreviewOpenWith, ReadAndWrittenBackWithAllTenKeys) {
  check_cases<std::optional<MediaPreviewOpenWith>>({
      {"null", "null"},
      {R"({"provider":"p","workspaceId":"w","path":"a/b.png","roomId":null,"other":1})",
       R"({"provider":"p","workspaceId":"w","path":"a/b.png","roomId":null,"conversationId":null,"sourceType":null,"sourceId":null,"tunnelId":null,"source":null,"executionEnvironmentId":null})"},
      {R"(["p","w","x","!r","c","st","si","t","s","e"])",
       R"({"provider":"p","workspaceId":"w","path":"x","roomId":"!r","conversationId":"c","sourceType":"st","sourceId":"si","tunnelId":"t","source":"s","executionEnvironmentId":"e"})"},
      {R"(["p","w","x"])",
       "error: invalid length 3, expected struct MediaPreviewOpenWith with 10 elements"},
      {R"({"provider":"p","path":"x"})", "error: missing field `workspaceId`"},
      {R"({"workspaceId":"w"})", "error: missing field `provider`"},
      {R"({"provider":"p","workspaceId":"w","path":"x","roomId":5})",
       "error: invalid type: integer `5`, expected a string"},
      {R"({"provider":null})", "error: invalid type: null, expected a string"},
      {"true", "error: invalid type: boolean `true`, expected struct MediaPreviewOpenWith"},
  });
}

TEST(CodeViewBridgeWorkspacePayload, ObjectOrThreeStrings) {
  check_cases<std::optional<CodeViewBridgeWorkspacePayload>>({
      {"null", "null"},
      {R"(["w","Work","local"])", R"({"id":"w","name":"Work","bridgeProvider":"local"})"},
      {R"({"bridgeProvider":"local","name":"Work","id":"w"})",
       R"({"id":"w","name":"Work","bridgeProvider":"local"})"},
      {R"(["w","Work"])",
       "error: invalid length 2, expected struct CodeViewBridgeWorkspacePayload with 3 elements"},
      {R"({"id":"w"})", "error: missing field `name`"},
      {R"("w")",
       "error: invalid type: string \"w\", expected struct CodeViewBridgeWorkspacePayload"},
  });
  // Too many elements give another message than too few: two elements report "invalid length 2",
  // four ask for "fewer elements".
  EXPECT_EQ(read_parsed<CodeViewBridgeWorkspacePayload>(R"(["w","Work","local","x"])"),
            "error: invalid length 4, expected fewer elements in array");
}

TEST(WorkspaceAliasPolicy, TextsAndAbsence) {
  // The map form {"none":null} is accepted but written back as the plain string.
  check_cases<std::optional<WorkspaceAliasPolicy>>({
      {R"("reuse")", R"("reuse")"},
      {R"("reclaim")", R"("reclaim")"},
      {R"({"none":null})", R"("none")"},
      {"null", "null"},
      {R"("None")", "error: unknown variant `None`, expected one of `reuse`, `reclaim`, `none`"},
      {R"({"none":true})", "error: invalid type: boolean `true`, expected unit variant"},
  });
  // The map form needs exactly one key, so no key and two keys fail with the same message.
  EXPECT_EQ(read_parsed<WorkspaceAliasPolicy>("{}"),
            "error: invalid value: map, expected map with a single key");
  EXPECT_EQ(read_parsed<WorkspaceAliasPolicy>(R"({"none":null,"reuse":null})"),
            "error: invalid value: map, expected map with a single key");
  EXPECT_EQ(read_parsed<WorkspaceAliasPolicy>("3"),
            "error: invalid type: integer `3`, expected string or map");
  // An absent policy means Reuse, whereas an explicit None stays None, so the two must not be
  // merged.
  EXPECT_EQ(effective_alias_policy(std::nullopt), WorkspaceAliasPolicy::Reuse);
  EXPECT_EQ(effective_alias_policy(WorkspaceAliasPolicy::None), WorkspaceAliasPolicy::None);
}

}  // namespace
}  // namespace matrix_core
