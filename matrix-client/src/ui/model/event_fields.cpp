/*
 * Reads typed members out of raw event JSON and turns m.relates_to into a Relation. The two
 * lookups accept a null value and answer null for a missing or mistyped member, so they can be
 * nested along a path with one check at the end. relation_of and redacts build on them and take an
 * id only if it parses as an event id.
 */
#include "event_fields.hpp"

#include "mxc/types/ids.hpp"

namespace mxc::ui::field {

using base::json::Value;

const base::json::String* string(const Value* v, std::string_view key) {
  if (!v) return nullptr;
  const Value* m = v->find(key);
  return m ? m->as_string() : nullptr;
}

const Value* object(const Value* v, std::string_view key) {
  if (!v) return nullptr;
  const Value* m = v->find(key);
  return m && m->is_object() ? m : nullptr;
}

namespace {

bool valid_event_id(const base::json::String* id) {
  return id && EventId::parse(*id).has_value();
}

}  // namespace

Relation relation_of(const Value& event) {
  Relation r;
  const Value* rel = object(object(&event, "content"), "m.relates_to");
  if (!rel) return r;
  if (const auto* reply = string(object(rel, "m.in_reply_to"), "event_id");
      valid_event_id(reply)) {
    r.in_reply_to = *reply;
  }
  const auto* type = string(rel, "rel_type");
  const auto* target = string(rel, "event_id");
  // This return keeps an in_reply_to found above, so a plain reply comes back with kind None and
  // in_reply_to set.
  if (!type || !valid_event_id(target)) return r;
  if (*type == "m.replace") {
    r.kind = Relation::Kind::Replace;
  } else if (*type == "m.annotation") {
    const auto* key = string(rel, "key");
    if (!key) return r;
    r.kind = Relation::Kind::Annotation;
    r.key = *key;
  } else if (*type == "m.thread") {
    r.kind = Relation::Kind::Thread;
    // A thread reply's m.in_reply_to is the fallback for clients without threads, unless it
    // says it is a real reply.
    const Value* falling = rel->find("is_falling_back");
    if (falling && falling->as_bool() && *falling->as_bool()) r.in_reply_to.reset();
  } else {
    // An unknown rel_type leaves kind None and target empty.
    return r;
  }
  r.target = *target;
  return r;
}

std::optional<std::string> redacts(const Value& event) {
  const auto* top = string(&event, "redacts");
  if (valid_event_id(top)) return *top;
  const auto* in_content = string(object(&event, "content"), "redacts");
  if (valid_event_id(in_content)) return *in_content;
  return std::nullopt;
}

}  // namespace mxc::ui::field
