// Small readers of raw event JSON for the timeline model: typed members that are absent when the
// member is missing or of another type, and the relation an event declares.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json/value.hpp"

namespace mxc::ui::field {

// The member as a string; nullptr when `v` is null, not an object, or the member is no string.
const base::json::String* string(const base::json::Value* v, std::string_view key);
// The member as an object; nullptr otherwise.
const base::json::Value* object(const base::json::Value* v, std::string_view key);

// What an event's content.m.relates_to says.
struct Relation {
  enum class Kind { None, Replace, Annotation, Thread };
  Kind kind = Kind::None;
  // The edited or annotated event, or the thread root.
  std::string target;
  // Annotations: the reaction key.
  std::string key;
  std::optional<std::string> in_reply_to;
};

// A relation whose target is no valid event id counts as none.
Relation relation_of(const base::json::Value& event);

// The event a redaction names: top-level `redacts`, or content.redacts in newer room versions.
std::optional<std::string> redacts(const base::json::Value& event);

}  // namespace mxc::ui::field
