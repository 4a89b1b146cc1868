/*
 * Pins the JSON text of cards and their parts: actions, input schemas, form fields, results,
 * content blocks and suggestions. Records are built in code, written with to_json and compared
 * whole, so a changed key order or a null in place of a left-out key makes a test fail. Reading is
 * checked only for the result status, through check_cases, because its reader accepts more texts
 * than the writer gives. The tests share two small helpers and no state.
 */
#include "matrix_core/dto/bot_card.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "dto/codec_check.hpp"

namespace matrix_core {
namespace {

using base::json::to_json;

// What a writer produced, and what it should have produced.
using Written = std::pair<std::string, std::string_view>;

// The loop goes on after a mismatch, since EXPECT_EQ does not return. Failures are all reported
// from this one place, so the printed texts have to identify the row.
void expect_written(std::initializer_list<Written> cases) {
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// Fills just the members whose keys are written in each case and leaves disabled reason, style and
// object reference unset. A test that sets one of those therefore sees exactly that key added. The
// action starts out enabled, so a test for a disabled one has to clear the flag.
TimelineCardAction action(std::string id, TimelineCardInputSchema schema) {
  TimelineCardAction a;
  a.action_id = std::move(id);
  a.label = "Go";
  a.input_schema = std::move(schema);
  a.enabled = true;
  return a;
}

TEST(TimelineCard, EmptyCardWritesEmptyListsAndNulls) {
  TimelineCard card;
  card.title = "Deploy?";
  TimelineCard with_empty_ref = card;
  // A reference that is present but has nothing set leaves out both of its keys and gives {},
  // which stays distinct from the null of an unset reference.
  with_empty_ref.action_ref = TimelineCardActionRef{};
  expect_written({
      {to_json(card),
       R"({"title":"Deploy?","blocks":[],"actions":[],"actionRef":null,"idempotencyKey":null,)"
       R"("assignee":null,"result":null})"},
      {to_json(with_empty_ref),
       R"({"title":"Deploy?","blocks":[],"actions":[],"actionRef":{},"idempotencyKey":null,)"
       R"("assignee":null,"result":null})"},
  });
}

TEST(TimelineCard, FilledCardKeepsTableOrder) {
  TimelineCard card;
  card.title = "Release \"v2\"\t\x1f/ü";
  card.blocks = {{content_block::Markdown{"**Ready**"}}, {content_block::Divider{}}};
  card.actions = {action("approve", input_schema::None{})};
  // The context is free-form JSON. Its keys come out sorted, "a" before "z", although they are
  // given the other way round, while the array keeps its order. The parse result is dereferenced
  // without a check, so the literal has to stay valid JSON.
  card.action_ref =
      TimelineCardActionRef{"task:7", *base::json::parse(R"({"z":[1,-2,0.5],"a":{"y":null}})")};
  card.idempotency_key = "idem-1";
  card.assignee = "@a:x";
  // The completion time is signed; -5 is written as it stands.
  card.result = TimelineCardResult{TimelineCardResultStatus::Confirmed, "@b:x", "Bea", -5};
  EXPECT_EQ(to_json(card),
            R"({"title":"Release \"v2\"\t\u001f/ü","blocks":[{"type":"markdown",)"
            R"("markdown":"**Ready**"},{"type":"divider"}],"actions":[{"actionId":"approve",)"
            R"("label":"Go","inputSchema":{"type":"none"},"enabled":true}],)"
            R"("actionRef":{"objectRef":"task:7","context":{"a":{"y":null},"z":[1,-2,0.5]}},)"
            R"("idempotencyKey":"idem-1","assignee":"@a:x","result":{"status":"confirmed",)"
            R"("operator":"@b:x","operatorDisplayName":"Bea","completedAt":-5}})");
}

// The disabled reason, the style and the object reference are left out one by one when unset: the
// second row sets only the style and gets only that key. The enabled flag is written whether true
// or false.
TEST(TimelineCardAction, InputSchemasAndOmittedKeys) {
  TimelineCardAction disabled = action("drop", input_schema::None{});
  disabled.enabled = false;
  disabled.disabled_reason = "already dropped";
  disabled.style = TimelineCardActionStyle::Destructive;
  disabled.object_ref = "obj-1";
  TimelineCardAction primary = action("ok", input_schema::None{});
  primary.style = TimelineCardActionStyle::Primary;
  expect_written({
      {to_json(disabled),
       R"({"actionId":"drop","label":"Go","inputSchema":{"type":"none"},"enabled":false,)"
       R"("disabledReason":"already dropped","style":"destructive","objectRef":"obj-1"})"},
      {to_json(primary),
       R"({"actionId":"ok","label":"Go","inputSchema":{"type":"none"},"enabled":true,)"
       R"("style":"primary"})"},
  });

  // Filled by position. The placeholder, description and default value are texts with different
  // contents, so two of them being swapped would show in the expected output.
  const TimelineFormField field{"env",
                                "Environment",
                                TimelineFormFieldType::Select,
                                true,
                                "pick",
                                {"dev", "prod"},
                                "where to deploy",
                                "dev"};
  // The default-constructed schemas pin the defaults: text is single-line and not required, choice
  // is single-select without a free answer. An unset placeholder of a text schema leaves its key
  // out, but the unset description of an option is written as null, and so is the unset
  // placeholder of a form field.
  expect_written({
      {to_json(TimelineCardInputSchema{input_schema::Text{}}),
       R"({"type":"text","multiline":false,"required":false})"},
      {to_json(TimelineCardInputSchema{input_schema::Text{true, "Why?", true}}),
       R"({"type":"text","multiline":true,"placeholder":"Why?","required":true})"},
      {to_json(TimelineCardInputSchema{input_schema::Choice{}}),
       R"({"type":"choice","multiSelect":false,"options":[],"allowOther":false})"},
      {to_json(TimelineCardInputSchema{
           input_schema::Choice{true, {{"A", std::nullopt}, {"B", "second"}}, true}}),
       R"({"type":"choice","multiSelect":true,"options":[{"label":"A","description":null},)"
       R"({"label":"B","description":"second"}],"allowOther":true})"},
      {to_json(TimelineCardInputSchema{input_schema::Form{}}), R"({"type":"form","fields":[]})"},
      {to_json(TimelineCardInputSchema{input_schema::Form{{field}}}),
       R"({"type":"form","fields":[{"name":"env","label":"Environment","fieldType":"select",)"
       R"("required":true,"placeholder":"pick","options":["dev","prod"],)"
       R"("description":"where to deploy","defaultValue":"dev"}]})"},
  });
}

// A form field writes its whole set of keys: the unset texts are null and the missing options are
// an empty list.
TEST(TimelineFormField, NullsAndEveryFieldType) {
  TimelineFormField f{"n", "N", TimelineFormFieldType::Text, false, {}, {}, {}, {}};
  EXPECT_EQ(to_json(f),
            R"({"name":"n","label":"N","fieldType":"text","required":false,"placeholder":null,)"
            R"("options":[],"description":null,"defaultValue":null})");
  // The enumerators are listed by hand, so a new field type is not covered until a row is added
  // here.
  const std::pair<TimelineFormFieldType, std::string_view> types[] = {
      {TimelineFormFieldType::Text, R"("text")"},
      {TimelineFormFieldType::Number, R"("number")"},
      {TimelineFormFieldType::Select, R"("select")"},
      {TimelineFormFieldType::Textarea, R"("textarea")"},
      {TimelineFormFieldType::Email, R"("email")"},
      {TimelineFormFieldType::Password, R"("password")"},
  };
  for (const auto& [type, text] : types) EXPECT_EQ(to_json(type), text);
}

// The operator, the display name and the completion time leave no key when unset. The reading
// cases show that matching is case-sensitive, so "Confirmed" becomes "other", and that an object
// with one unknown key is accepted as "other" too. The unknown text itself is not kept, because
// writing the value back gives only "other".
TEST(TimelineCardResult, OnlyStatusWhenNothingElseIsKnown) {
  const std::pair<TimelineCardResultStatus, std::string_view> statuses[] = {
      {TimelineCardResultStatus::Confirmed, R"({"status":"confirmed"})"},
      {TimelineCardResultStatus::Rejected, R"({"status":"rejected"})"},
      {TimelineCardResultStatus::Submitted, R"({"status":"submitted"})"},
      {TimelineCardResultStatus::Other, R"({"status":"other"})"},
  };
  for (const auto& [status, text] : statuses) {
    EXPECT_EQ(to_json(TimelineCardResult{status, {}, {}, {}}), text);
  }
  // A status text the card content gives beyond the known three is shown as "other".
  testing::check_cases<TimelineCardResultStatus>({
      {R"("submitted")", R"("submitted")"},
      {R"("expired")", R"("other")"},
      {R"("Confirmed")", R"("other")"},
      {R"({"expired":null})", R"("other")"},
  });
}

TEST(TimelineContentBlock, EveryKindAndNesting) {
  using Block = TimelineContentBlock;
  // Only the row with an address gets an "href" key, after its value type; the three rows with
  // nullopt leave it out.
  const Block fields{content_block::Fields{{
      {"Branch", "main", TimelineContentFieldValueType::Text, std::nullopt},
      {"PR", "#12", TimelineContentFieldValueType::Link, "https://x/pr/12"},
      {"File", "src/a.cpp", TimelineContentFieldValueType::Path, std::nullopt},
      {"State", "green", TimelineContentFieldValueType::Badge, std::nullopt},
  }}};
  // Built from the inside out: a note in a collapsible, and that collapsible beside a divider in
  // an outer one. Each level must run through the same block writer again, so the inner blocks
  // carry their own "type" and the sibling order is kept.
  const Block inner{content_block::Collapsible{"Inner", {{content_block::Note{"careful"}}}}};
  const Block outer{content_block::Collapsible{"Outer", {inner, {content_block::Divider{}}}}};
  // The optional members of an image are left out independently, so a height of 40 can appear
  // without a width. A height of 0 is a present value and is written, and the width covers the
  // full unsigned 64-bit range. A line break inside a note is written as the escape \n.
  expect_written({
      {to_json(Block{content_block::Markdown{"# Hi"}}), R"({"type":"markdown","markdown":"# Hi"})"},
      {to_json(fields),
       R"({"type":"fields","fields":[{"label":"Branch","value":"main","valueType":"text"},)"
       R"({"label":"PR","value":"#12","valueType":"link","href":"https://x/pr/12"},)"
       R"({"label":"File","value":"src/a.cpp","valueType":"path"},)"
       R"({"label":"State","value":"green","valueType":"badge"}]})"},
      {to_json(Block{content_block::Fields{}}), R"({"type":"fields","fields":[]})"},
      {to_json(Block{content_block::Divider{}}), R"({"type":"divider"})"},
      {to_json(Block{content_block::Collapsible{"Empty", {}}}),
       R"({"type":"collapsible","summary":"Empty","blocks":[]})"},
      {to_json(outer),
       R"({"type":"collapsible","summary":"Outer","blocks":[{"type":"collapsible",)"
       R"("summary":"Inner","blocks":[{"type":"note","markdown":"careful"}]},{"type":"divider"}]})"},
      {to_json(Block{content_block::Image{"mxc://x/1", {}, {}, {}, {}}}),
       R"({"type":"image","mxcUri":"mxc://x/1"})"},
      {to_json(Block{content_block::Image{"mxc://x/1", 18446744073709551615u, 0, "LEHV6n", "a"}}),
       R"({"type":"image","mxcUri":"mxc://x/1","width":18446744073709551615,"height":0,)"
       R"("blurhash":"LEHV6n","alt":"a"})"},
      {to_json(Block{content_block::Image{"mxc://x/1", {}, 40, {}, "alt"}}),
       R"({"type":"image","mxcUri":"mxc://x/1","height":40,"alt":"alt"})"},
      {to_json(Block{content_block::Note{"line\nnext"}}),
       R"({"type":"note","markdown":"line\nnext"})"},
  });
}

// Absent suggestions are null, but a present record without items still writes its two identifiers
// and an empty list. Each item becomes an object with an "action" key, and the items are not
// sorted: Yes, No, Later stays in that order.
TEST(TimelineSuggestions, NullOrItemsInOrder) {
  expect_written({
      {to_json(std::optional<TimelineSuggestions>{}), "null"},
      {to_json(TimelineSuggestions{"$e", "@h:x", {}}),
       R"({"forEventId":"$e","initialHumanSender":"@h:x","items":[]})"},
      {to_json(TimelineSuggestions{"$e", "@h:x", {{"Yes"}, {"No"}, {"Later"}}}),
       R"({"forEventId":"$e","initialHumanSender":"@h:x","items":[{"action":"Yes"},)"
       R"({"action":"No"},{"action":"Later"}]})"},
  });
}

}  // namespace
}  // namespace matrix_core
