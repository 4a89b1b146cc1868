// The typed contract's parts on a small set of records: the TypeScript the writer gives for each
// kind of field, the shape check that holds an answer to that type, and the reading of a request
// record from a call's arguments with the texts of arguments read by hand.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/entry/ipc.hpp"
#include "app/ipc/command_table.hpp"
#include "app/ipc/ts_shape.hpp"
#include "app/ipc/ts_types.hpp"
#include "base/json/enums.hpp"
#include "typed_command_info.hpp"

namespace app::ipc::typed_test {

enum class Tone { Calm, Loud };
// Has one field for each way a key can be written or left out; the flags in its codec below decide
// which applies.
struct Note {
  std::string text;
  std::optional<std::string> author;
  std::optional<std::uint32_t> edits;
  std::vector<std::string> tags;
  bool pinned = false;
  Tone tone = Tone::Calm;
  std::map<std::string, base::json::Value> extra;
};
struct Photo {
  std::string url;
};
// The catch-all alternative of Item: it has no fields, so it keeps nothing of a kind the codec
// does not know.
struct Other {};
using Item = std::variant<Note, Photo, Other>;
using Either = std::variant<Photo, std::string>;
struct Page {
  std::vector<Item> items;
  Either first;
};
// Puts Note inside an argument, so that the input form of a record can be compared with its output
// form.
struct Holder {
  std::optional<Note> note;
};
struct Request {
  std::string room_id;
  std::optional<std::string> filter;
  // The value a request keeps when `limit` is missing or null.
  std::uint32_t limit = 20;
  std::vector<std::string> tags;
};

}  // namespace app::ipc::typed_test

namespace base::json {
namespace t = app::ipc::typed_test;
template <>
struct Codec<t::Tone> : UnitEnum<t::Tone> {
  static constexpr std::string_view name = "Tone";
  static constexpr std::array texts = {text(t::Tone::Calm, "calm"), text(t::Tone::Loud, "loud")};
};
template <>
struct Codec<t::Note> : Record<t::Note> {
  using R = t::Note;
  static constexpr std::string_view name = "Note";
  // Without a flag a key is always written, so an absent `author` is null. The omit flags leave
  // the key out instead: `edits` when absent, `tags` when empty, `pinned` when false. `defaulted`
  // concerns reading and lets the key be missing; `extra` has only that flag, so it is required in
  // an answer but optional in an argument.
  static constexpr auto fields = Fields{
      field("text", &R::text),
      field("author", &R::author),
      field("edits", &R::edits, omit_when_absent),
      field("tags", &R::tags, omit_when_empty | defaulted),
      field("pinned", &R::pinned, omit_when_false | defaulted),
      field("tone", &R::tone),
      field("extra", &R::extra, defaulted),
  };
};
template <>
struct Codec<t::Photo> : Record<t::Photo> {
  using R = t::Photo;
  static constexpr std::string_view name = "Photo";
  static constexpr auto fields = Fields{field("url", &R::url)};
};
template <>
struct Codec<t::Other> : Record<t::Other> {
  static constexpr std::string_view name = "Other";
  static constexpr auto fields = Fields{};
};
template <>
struct Codec<t::Item> : TaggedEnum<t::Item> {
  static constexpr std::string_view name = "Item";
  static constexpr std::string_view tag = "kind";
  // Two texts for three alternatives: with `catch_all` the last alternative, Other, takes any
  // other kind. An item `{"kind":"poll"}` is therefore accepted, and its tag is typed as a plain
  // `string`.
  static constexpr std::array<std::string_view, 2> texts = {"note", "photo"};
  static constexpr bool catch_all = true;
};
// No tag is written, so the value's own form tells the alternatives apart: `{"url":"u"}` is a
// Photo and `"x"` is the string.
template <>
struct Codec<t::Either> : UntaggedEnum<t::Either> {
  static constexpr std::string_view name = "Either";
};
template <>
struct Codec<t::Page> : Record<t::Page> {
  using R = t::Page;
  static constexpr std::string_view name = "Page";
  static constexpr auto fields = Fields{field("items", &R::items), field("first", &R::first)};
};
template <>
struct Codec<t::Holder> : Record<t::Holder> {
  static constexpr std::string_view name = "Holder";
  static constexpr auto fields = Fields{field("note", &t::Holder::note)};
};
template <>
struct Codec<t::Request> : Record<t::Request> {
  using R = t::Request;
  static constexpr std::string_view name = "Request";
  // `filter` needs no `defaulted` to be left out, since a missing optional reads as null. `limit`
  // and `tags` are not optionals, so the flag is what lets a call omit them and get 20 and an
  // empty list.
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("filter", &R::filter),
      field("limit", &R::limit, defaulted),
      field("tags", &R::tags, defaulted),
  };
};
}  // namespace base::json

namespace app::ipc {
namespace {

using namespace typed_test;

// The order of the expected text matters: a type is declared after the types it uses, in the order
// its fields reach them. Page leads to Item, then Note, whose `tone` and `extra` bring Tone and
// JsonValue to the top.
TEST(TypedContract, WritesEachKindOfFieldAsTheCodecWritesIt) {
  TsTypes types;
  EXPECT_EQ(types.type_of<Page>(), "Page");
  // The brackets are needed because `[]` binds tighter than `|` in TypeScript: `Tone | null[]`
  // would mean a Tone or an array of nulls. Tone is already declared through Page, so this call
  // adds no declaration.
  EXPECT_EQ(types.type_of<std::vector<std::optional<Tone>>>(), "readonly (Tone | null)[]");
  EXPECT_EQ(types.declarations(),
            "export type Tone = 'calm' | 'loud';\n\n"
            "/** Any JSON value, as the back end passes it through. */\n"
            "export type JsonValue =\n  | null\n  | boolean\n  | number\n  | string\n"
            "  | readonly JsonValue[]\n  | { readonly [key: string]: JsonValue };\n\n"
            "export interface Note {\n"
            "  readonly text: string;\n"
            "  readonly author: string | null;\n"
            "  readonly edits?: number;\n"
            "  readonly tags?: readonly string[];\n"
            "  readonly pinned?: boolean;\n"
            "  readonly tone: Tone;\n"
            "  readonly extra: Readonly<Record<string, JsonValue>>;\n"
            "}\n\n"
            "export interface Photo {\n  readonly url: string;\n}\n\n"
            "export type Other = Record<never, never>;\n\n"
            "export type Item =\n"
            "  | ({ readonly kind: 'note' } & Note)\n"
            "  | ({ readonly kind: 'photo' } & Photo)\n"
            "  | ({ readonly kind: string } & Other);\n\n"
            "export type Either =\n  | Photo\n  | string;\n\n"
            "export interface Page {\n"
            "  readonly items: readonly Item[];\n"
            "  readonly first: Either;\n"
            "}\n\n");
  // The argument object is written inline. Its own keys are all required, even the defaulted
  // `limit` and `tags`; only records nested in an argument get optional keys.
  EXPECT_EQ(types.argument_object<Request>(),
            "{ roomId: string; filter: string | null; limit: number; tags: readonly string[] }");
  // A record an argument holds is written as the reader takes it: keys that may be left out are
  // optional there.
  const std::size_t before = types.declarations().size();
  // Note is already declared as an answer type, yet the argument needs a second interface,
  // NoteInput, because the reader takes more than the writer gives: `author` may be missing and
  // `edits` may be null. Tone and JsonValue are the same in both directions and are not declared
  // again, as the text added after `before` shows.
  EXPECT_EQ(types.argument_object<Holder>(), "{ note: NoteInput | null }");
  EXPECT_EQ(types.declarations().substr(before),
            "export interface NoteInput {\n"
            "  readonly text: string;\n"
            "  readonly author?: string | null;\n"
            "  readonly edits?: number | null;\n"
            "  readonly tags?: readonly string[];\n"
            "  readonly pinned?: boolean;\n"
            "  readonly tone: Tone;\n"
            "  readonly extra?: Readonly<Record<string, JsonValue>>;\n"
            "}\n\n");
}

// ts_mismatch gives nullopt for an answer that fits, otherwise one text with the path to the
// place, such as `.items[0].text`. The texts are compared exactly, so both the path and the
// wording are held.
TEST(TypedContract, ShapeCheckNamesTheFirstPlaceAnAnswerLeavesItsType) {
  struct Case {
    const char* answer;
    std::optional<std::string> mismatch;
  };
  // For the renamed key the unknown `href` is reported, not the missing `url`, so an object's
  // unknown keys are looked at first. A null `edits` fails although the C++ field is optional,
  // because the answer type is `edits?: number`. The number 7 fits neither alternative of `first`
  // and is reported with the string's text.
  const Case cases[] = {
      {R"({"items":[{"kind":"note","text":"a","author":null,"tone":"calm","extra":{}},)"
       R"({"kind":"photo","url":"u"},{"kind":"poll"}],"first":"x"})",
       std::nullopt},
      {R"({"items":[],"first":{"url":"u"}})", std::nullopt},
      // A renamed key: the type does not name it, and the key it replaced is missing.
      {R"({"items":[{"kind":"photo","href":"u"}],"first":"x"})",
       "at `.items[0]`: key `href` is not in Photo"},
      {R"({"items":[{"kind":"note","author":null,"tone":"calm","extra":{}}],"first":"x"})",
       "at `.items[0].text`: missing key"},
      {R"({"items":[{"kind":"note","text":"a","author":null,"edits":null,"tone":"calm",)"
       R"("extra":{}}],"first":"x"})",
       "at `.items[0].edits`: null where the key is left out when absent"},
      {R"({"items":[{"kind":"note","text":"a","author":null,"tone":"shout","extra":{}}],)"
       R"("first":"x"})",
       "at `.items[0].tone`: `shout` is not a text of Tone"},
      {R"({"items":[{"kind":"note","text":1,"author":null,"tone":"calm","extra":{}}],)"
       R"("first":"x"})",
       "at `.items[0].text`: not a string"},
      {R"({"items":{},"first":"x"})", "at `.items`: not an array"},
      {R"({"items":[],"first":7})", "at `.first`: not a string"},
  };
  for (const auto& c : cases) {
    auto value = base::json::read<base::json::Value>(c.answer);
    ASSERT_TRUE(value) << c.answer;
    EXPECT_EQ(ts_mismatch<Page>(*value), c.mismatch) << c.answer;
  }
  // The shape check for a command without a result accepts a default-constructed Value.
  EXPECT_EQ(ts_shape_check<void>(base::json::Value()), std::nullopt);
}

// Each payload is read into a Request and written back as JSON, so the defaults that were filled
// in become visible. Keys the record does not name, such as `other`, are ignored.
TEST(TypedContract, RequestsReadWithTheTextsOfArgumentsReadByHand) {
  struct Case {
    const char* payload;
    std::string expected;  // the record as JSON, or "error: ..."
  };
  // Ends with an open backquote, so each expected error continues with the key's name and closes
  // the quote itself.
  const std::string prefix = "error: invalid args `";
  // Null means different things by field: for `filter` it is the value, for `limit` it gives the
  // default 20, and for `roomId` it is a type error, with another text than a missing key. A
  // number of the wrong sign is an invalid value, not an invalid type: -1 is an integer but
  // outside u32.
  const Case cases[] = {
      {R"({"roomId":"!r","filter":null})",
       R"({"roomId":"!r","filter":null,"limit":20,"tags":[]})"},
      {R"({"roomId":"!r","filter":"f","limit":3,"tags":["a"],"other":1})",
       R"({"roomId":"!r","filter":"f","limit":3,"tags":["a"]})"},
      {R"({"roomId":"!r","limit":null})", R"({"roomId":"!r","filter":null,"limit":20,"tags":[]})"},
      {R"({})", prefix + "roomId` for command `cmd`: command cmd missing required key roomId"},
      {R"({"roomId":null})",
       prefix + "roomId` for command `cmd`: invalid type: null, expected a string"},
      {R"({"roomId":"!r","filter":3})",
       prefix + "filter` for command `cmd`: invalid type: integer `3`, expected a string"},
      {R"({"roomId":"!r","limit":-1})",
       prefix + "limit` for command `cmd`: invalid value: integer `-1`, expected u32"},
  };
  for (const auto& c : cases) {
    Args args("cmd", shell::Payload::from_json(c.payload));
    auto request = decode_request<Request>(args);
    EXPECT_EQ(request ? base::json::to_json(*request) : "error: " + request.error(), c.expected)
        << c.payload;
  }
  Args bytes("cmd", shell::Payload::from_bytes({1, 2}));
  auto request = decode_request<Request>(bytes);
  // A payload of bytes has no keys to read, so decoding stops at the record's first field,
  // `roomId`. The expected text comes from reading that same key by hand, which holds the two ways
  // of reading to one wording without spelling it out here.
  auto by_hand = Args("cmd", shell::Payload::from_bytes({1, 2})).required<std::string>("roomId");
  ASSERT_FALSE(request);
  EXPECT_EQ(request.error(), by_hand.error());
}

// The served table registers exactly the typed commands the contract list declares, each with
// the types the list gives it: the contract module is written from the list.
TEST(TypedContract, ServedTableRegistersTheDeclaredTypedCommands) {
  auto table = build_command_table();
  // Maps each declared name to the address that stands for its types. The check works by
  // elimination: names are struck out as the table is walked, and what remains was never served.
  std::map<std::string, const void*> declared;
  for (const auto& command : tovra_contract::typed_command_infos()) {
    // emplace keeps the first entry and returns false in `second` when the name is already there,
    // which is how a double declaration is noticed.
    EXPECT_TRUE(declared.emplace(std::string(command.name), command.tag).second)
        << command.name << " declared twice";
  }
  for (const auto& [name, kind] : table->entries()) {
    const CommandEntry* entry = table->find(name);
    auto it = declared.find(name);
    // A command without a tag is untyped and must not be in the list. If it is, its name also
    // stays in the map and is reported again by the last loop.
    if (!entry->typed_tag) {
      EXPECT_EQ(it, declared.end()) << name << " is declared typed but registered untyped";
      continue;
    }
    // ASSERT, because the iterator is dereferenced and erased below, and neither is allowed on
    // end().
    ASSERT_NE(it, declared.end()) << name << " is registered typed but not in the contract list";
    // Tags are compared as addresses, so equal names are not enough: the command must be
    // registered with the very tag the list holds.
    EXPECT_EQ(entry->typed_tag, it->second) << name << " is served with other types than declared";
    // Erasing does not disturb the loop, which walks the table's entries and not this map.
    declared.erase(it);
  }
  for (const auto& [name, tag] : declared) ADD_FAILURE() << name << " is declared but not served";
}

}  // namespace
}  // namespace app::ipc
