// The full reasoning behind an agent's message, as the agent's bridge answers it: the text, where
// it belongs, and any further data of the bridge carried unchanged to the front end.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json/codec.hpp"

namespace matrix_core {

struct ReasoningDetailResponse {
  std::string text;
  std::optional<std::string> reasoning_id;
  std::optional<std::string> conversation_id;
  std::optional<std::string> room_id;
  std::optional<std::string> thread_root_event_id;
  // Any JSON value; a null is no metadata.
  std::optional<base::json::Value> metadata;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
};

}  // namespace matrix_core

// Only an object is accepted (no positional form). Its members are taken in whole first and then
// sorted into the fields, so every member value, known or not, counts against the nesting limit.
template <>
struct base::json::Codec<matrix_core::ReasoningDetailResponse>
    : base::json::Record<matrix_core::ReasoningDetailResponse> {
  using R = matrix_core::ReasoningDetailResponse;
  static constexpr std::string_view name = "ReasoningDetailResponse";
  static constexpr auto fields = Fields{
      field("text", &R::text),
      field("reasoningId", &R::reasoning_id),
      field("conversationId", &R::conversation_id),
      field("roomId", &R::room_id),
      field("threadRootEventId", &R::thread_root_event_id),
      field("metadata", &R::metadata),
      field("createdAt", &R::created_at),
      field("updatedAt", &R::updated_at),
  };

  static bool read(Reader& r, R& out) {
    int c = r.peek_ws();
    if (c != '{') {
      if (c < 0) return r.fail_peek(Syntax::EofWhileParsingValue);
      return r.fail_invalid_type(expecting());
    }
    Content content;
    if (!Content::read(r, content)) return false;
    TreeContext ctx;
    ctx.buffered = true;
    if (!read_tree(ctx, content, out)) return r.fail(std::move(*ctx.error));
    return true;
  }
  template <class N>
  static bool read_tree(TreeContext& ctx, const N& n, R& out) {
    if (auto* members = detail::members_of(n)) return read_members<N>(ctx, *members, out);
    return ctx.fail(invalid_type(detail::unexpected_of(n), expecting()));
  }
};
extern template struct base::json::Record<matrix_core::ReasoningDetailResponse>;
