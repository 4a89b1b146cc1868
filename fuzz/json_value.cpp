// Feeds arbitrary bytes to the JSON parser and to a record reader: nothing may crash, hang or
// leak, and whatever reads must write back to text that reads again to an equal value. The parser
// must also agree with the buffered reader (converted to a value): the same value, or the same
// error text and position.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/codec.hpp"
#include "base/json/content.hpp"
#include "base/json/reader.hpp"

namespace {

struct Item {
  std::string id;
  std::optional<std::string> name;
  std::vector<std::int64_t> counts;
  bool flag = false;
  std::optional<base::json::Value> extra;
};

}  // namespace

template <>
struct base::json::Codec<Item> : base::json::Record<Item> {
  static constexpr std::string_view name = "Item";
  static constexpr auto fields = std::tuple{
      field("id", &Item::id), field("name", &Item::name),
      field("counts", &Item::counts, omit_when_empty | defaulted),
      field("flag", &Item::flag, omit_when_false | defaulted),
      field("extra", &Item::extra, omit_when_absent)};
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  namespace bj = base::json;
  auto parsed = bj::parse(text);
  {
    bj::Reader r(text);
    bj::Content c;
    if (!bj::Content::read(r, c) || !r.finish()) {
      if (parsed || parsed.error().message != r.take_error().message) std::abort();
    } else if (!parsed || !(*parsed == c.to_value())) {
      std::abort();
    }
  }
  if (auto& v = parsed) {
    std::string out = v->to_string();
    auto again = bj::parse(out);
    if (!again || !(*again == *v)) std::abort();
    // A tree read from text, changed as a tree built by hand is changed, ends up the same, and
    // what is taken out of it stands on its own once the tree is gone.
    bj::Value built = *v;
    auto change = [](bj::Value& x, std::vector<bj::Value>& taken) {
      if (bj::Array* a = x.as_array()) {
        for (bj::Value& e : *a) taken.push_back(std::move(e));
        *a = bj::Array(taken);
        a->push_back(bj::Value("a string longer than fifteen bytes"));
        if (!a->empty()) a->erase(a->begin());
      } else if (x.is_object()) {
        for (const bj::Member& m : *x.as_object()) taken.push_back(m.value);
        x.set("~added", bj::Value("a string longer than fifteen bytes"));
        x.erase(x.as_object()->front().key.str());
      }
    };
    std::vector<bj::Value> from_read, from_built;
    change(*v, from_read);
    change(built, from_built);
    if (!(built == *v)) std::abort();
    parsed = bj::Value();
    if (from_read != from_built) std::abort();
  }
  if (auto item = bj::read<Item>(text)) {
    std::string out = bj::to_json(*item);
    auto again = bj::read<Item>(out);
    if (!again || bj::to_json(*again) != out) std::abort();
  }
  return 0;
}
