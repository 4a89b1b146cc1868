// The TypeScript names of records whose codec names would collide or are no identifiers: the
// instances of one record template, named apart by TsRecordName, and an enumeration's
// alternatives, whose codec names read "variant Enum::Alternative" for their error texts.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "app/ipc/ts_types.hpp"
#include "base/json/enums.hpp"

namespace app::ipc::record_names_test {

// Cat and Dog have the same single member on purpose: their shelves can then be told apart by name
// alone.
struct Cat {
  std::string name;
};
struct Dog {
  std::string name;
};
template <class Item>
struct Shelf {
  std::vector<Item> items;
};
// One alternative with a field and one without, because the two are declared differently: Loud as
// an interface, Quiet as an alias of an empty record.
struct Loud {
  std::string text;
};
struct Quiet {};
using Sound = std::variant<Loud, Quiet>;

}  // namespace app::ipc::record_names_test

namespace base::json {
namespace t = app::ipc::record_names_test;
template <>
struct Codec<t::Cat> : Record<t::Cat> {
  static constexpr std::string_view name = "Cat";
  static constexpr auto fields = Fields{field("name", &t::Cat::name)};
};
template <>
struct Codec<t::Dog> : Record<t::Dog> {
  static constexpr std::string_view name = "Dog";
  static constexpr auto fields = Fields{field("name", &t::Dog::name)};
};
// Each instance gets the same codec name, "Shelf", whatever its Item is. TypeScript declarations
// that used this name would collide for Shelf<Cat> and Shelf<Dog>, which is what the TsRecordName
// specialisation below prevents.
template <class Item>
struct Codec<t::Shelf<Item>> : Record<t::Shelf<Item>> {
  static constexpr std::string_view name = "Shelf";
  static constexpr auto fields = Fields{field("items", &t::Shelf<Item>::items)};
};
template <>
struct Codec<t::Loud> : Record<t::Loud> {
  // The space and the `::` cannot stand in a TypeScript identifier; the second test expects this
  // name to come out as `SoundLoud`.
  static constexpr std::string_view name = "variant Sound::Loud";
  static constexpr auto fields = Fields{field("text", &t::Loud::text)};
};
template <>
struct Codec<t::Quiet> : Record<t::Quiet> {
  static constexpr std::string_view name = "variant Sound::Quiet";
  static constexpr auto fields = Fields{};
};
template <>
struct Codec<t::Sound> : TaggedEnum<t::Sound> {
  static constexpr std::string_view name = "Sound";
  static constexpr std::string_view tag = "kind";
  // Texts belong to the variant's alternatives by position: "loud" is index 0, Loud, and "quiet"
  // is index 1, Quiet. Reordering the variant means reordering these too.
  static constexpr std::array<std::string_view, 2> texts = {"loud", "quiet"};
};
}  // namespace base::json

// Builds the name from the item's codec name, so Shelf<Cat> becomes "CatShelf". The specialisation
// has to stand before the first use that instantiates TsRecordName for a Shelf, hence its place
// ahead of the tests.
template <class Item>
struct app::ipc::TsRecordName<app::ipc::record_names_test::Shelf<Item>> {
  static std::string name() { return std::string(base::json::Codec<Item>::name) + "Shelf"; }
};

namespace app::ipc::record_names_test {
namespace {

TEST(TsRecordNames, InstancesOfATemplateAreDeclaredApart) {
  TsTypes types;
  EXPECT_EQ(types.type_of<Shelf<Cat>>(), "CatShelf");
  EXPECT_EQ(types.type_of<Shelf<Dog>>(), "DogShelf");
  // Asking again for a type already written returns the same name and adds no second declaration;
  // the text below holds CatShelf once. Each item type is declared ahead of the shelf that refers
  // to it.
  EXPECT_EQ(types.type_of<Shelf<Cat>>(), "CatShelf");
  EXPECT_EQ(types.declarations(),
            "export interface Cat {\n  readonly name: string;\n}\n\n"
            "export interface CatShelf {\n  readonly items: readonly Cat[];\n}\n\n"
            "export interface Dog {\n  readonly name: string;\n}\n\n"
            "export interface DogShelf {\n  readonly items: readonly Dog[];\n}\n\n");
}

// Asking for the variant alone also declares its alternatives, ahead of the union that names them.
// The tag is not part of SoundLoud or SoundQuiet; the union adds it to each by intersection.
TEST(TsRecordNames, AnAlternativeIsNamedAsOneIdentifier) {
  TsTypes types;
  EXPECT_EQ(types.type_of<Sound>(), "Sound");
  EXPECT_EQ(types.declarations(),
            "export interface SoundLoud {\n  readonly text: string;\n}\n\n"
            "export type SoundQuiet = Record<never, never>;\n\n"
            "export type Sound =\n"
            "  | ({ readonly kind: 'loud' } & SoundLoud)\n"
            "  | ({ readonly kind: 'quiet' } & SoundQuiet);\n\n");
}

}  // namespace
}  // namespace app::ipc::record_names_test
