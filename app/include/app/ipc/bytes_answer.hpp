#pragma once
// A command's answer that the page receives as raw bytes (an ArrayBuffer) rather than as JSON.
// The handler hands the bytes to its call (`Call::bytes_answer`) and answers this mark, which the
// dispatcher writes as null; the shell then resolves the call with the bytes.

#include <string>
#include <string_view>

#include "app/ipc/ts_types.hpp"
#include "base/json/codec.hpp"
#include "base/json/null_unit.hpp"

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
struct base::json::Codec<app::ipc::BytesAnswer> : base::json::NullUnit<base::json::Codec<app::ipc::BytesAnswer>, app::ipc::BytesAnswer> {
  static constexpr std::string_view expected = "unit variant BytesAnswer";
};
