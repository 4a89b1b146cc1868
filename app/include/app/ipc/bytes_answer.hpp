#pragma once
// A command's answer that the page receives as raw bytes (an ArrayBuffer) rather than as JSON.
// The handler hands the bytes to its call (`Call::bytes_answer`) and answers this mark, which the
// dispatcher writes as null; the shell then resolves the call with the bytes.

#include <string>
#include <string_view>

#include "app/ipc/ts_types.hpp"
#include "base/json/codec.hpp"

namespace app::ipc {

struct BytesAnswer {
  friend bool operator==(const BytesAnswer&, const BytesAnswer&) = default;
};

template <>
struct TsName<BytesAnswer> {
  static constexpr std::string_view type = "ArrayBuffer";
};

}  // namespace app::ipc

template <>
struct base::json::Codec<app::ipc::BytesAnswer> {
  using M = app::ipc::BytesAnswer;
  static void write(std::string& out, const M&) { out += "null"; }
  static bool read(Reader& r, M&) {
    int c = r.peek_ws();
    if (c == 'n') {
      r.eat();
      return r.read_ident("ull");
    }
    if (c < 0) return r.fail_peek(Syntax::EofWhileParsingValue);
    return r.fail_invalid_type("unit variant BytesAnswer");
  }
  template <class N>
  static bool read_tree(TreeContext& ctx, const N& n, M&) {
    if (n.is_null()) return true;
    return ctx.fail(invalid_type(detail::unexpected_of(n), "unit variant BytesAnswer"));
  }
};
