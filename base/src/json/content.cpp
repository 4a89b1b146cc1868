/*
 * Converts between Content and Value in both directions and fills a Content straight from a
 * Reader. Both conversions build a new tree, going one call deeper per level of nesting, and
 * append elements and members in their existing order. Reading is left to the shared tree reader,
 * with InputOrderMembers as its member policy.
 */
#include "base/json/content.hpp"

#include "tree_read.hpp"

namespace base::json {

Value Content::to_value() const {
  // The accessors below are dereferenced unchecked because each case has just established the
  // kind.
  switch (kind()) {
    case Kind::Null: return Value();
    case Kind::Bool: return Value(*as_bool());
    case Kind::U64: return Value(*as_u64());
    case Kind::I64: return Value(*as_neg());
    case Kind::F64: return Value(*as_double());
    case Kind::String: return Value(*as_string());
    case Kind::Array: {
      Array a;
      a.reserve(as_array()->size());
      for (const Content& c : *as_array()) a.push_back(c.to_value());
      return Value(std::move(a));
    }
    case Kind::Object: {
      Object o;
      o.reserve(as_object()->size());
      for (const ContentMember& m : *as_object()) o.push_back(Member{m.key, m.value.to_value()});
      return Value(std::move(o));
    }
  }
  // Reached only if kind() gives a value outside the listed ones.
  return Value();
}

Content Content::from_value(const Value& v) {
  Content c;
  switch (v.kind()) {
    // A fresh Content already stands for null, so there is nothing to assign.
    case Kind::Null: break;
    case Kind::Bool: c.data_ = *v.as_bool(); break;
    case Kind::U64: c.data_ = *v.as_u64(); break;
    case Kind::I64: c.data_ = *v.as_i64(); break;
    case Kind::F64: c.data_ = *v.as_f64(); break;
    case Kind::String: c.data_ = v.as_string()->str(); break;
    case Kind::Array: {
      Items items;
      for (const Value& e : *v.as_array()) items.push_back(from_value(e));
      c.data_ = std::move(items);
      break;
    }
    case Kind::Object: {
      Members members;
      for (const Member& m : *v.as_object()) members.push_back({m.key.str(), from_value(m.value)});
      c.data_ = std::move(members);
      break;
    }
  }
  return c;
}

bool Content::read(Reader& r, Content& out) {
  return tree_read::read_tree<Content, tree_read::InputOrderMembers>(r, out);
}

}  // namespace base::json
