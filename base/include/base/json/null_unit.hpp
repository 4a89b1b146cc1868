#pragma once
// The codec of a marker type: written as null and read only from null. `Self` (the codec that
// derives from it) names the type for the error of any other value, as
// `static constexpr std::string_view expected = "unit variant Name";`.

#include <string>

#include "base/json/codec.hpp"

namespace base::json {

template <class Self, class M>
struct NullUnit {
  static void write(std::string& out, const M&) { out += "null"; }
  static bool read(Reader& r, M&) {
    int c = r.peek_ws();
    if (c == 'n') {
      r.eat();
      return r.read_ident("ull");
    }
    if (c < 0) return r.fail_peek(Syntax::EofWhileParsingValue);
    return r.fail_invalid_type(Self::expected);
  }
  template <class N>
  static bool read_tree(TreeContext& ctx, const N& n, M&) {
    if (n.is_null()) return true;
    return ctx.fail(invalid_type(detail::unexpected_of(n), Self::expected));
  }
};

}  // namespace base::json
