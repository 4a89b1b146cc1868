/*
 * Builds pieces of TypeScript type text: names, quoted literals, unions and the JsonValue
 * declaration. claim ties each name to an address that identifies its type, so a declaration is
 * written once, and two types wanting one name abort the process.
 */
#include "app/ipc/ts_types.hpp"

#include "app/ipc/typed_command.hpp"

#include <cstdio>
#include <cstdlib>

namespace app::ipc {

// True tells the caller to write the declaration now; false means the same type has already
// claimed it.
bool TsTypes::claim(const std::string& name, const void* id) {
  auto [it, fresh] = claimed_.try_emplace(name, id);
  if (fresh) return true;
  if (it->second != id) {
    std::fprintf(stderr, "two types write the TypeScript name %s\n", name.c_str());
    std::abort();
  }
  return false;
}

// Drops a leading "variant " and the colons, so "variant app::Foo" becomes "appFoo".
std::string TsTypes::identifier(std::string_view codec_name) {
  constexpr std::string_view kVariant = "variant ";
  if (codec_name.starts_with(kVariant)) codec_name.remove_prefix(kVariant.size());
  std::string out;
  out.reserve(codec_name.size());
  for (char ch : codec_name) {
    if (ch != ':') out += ch;
  }
  return out;
}

std::string TsTypes::json_value() {
  // Only the address matters: it is the identity claimed for this name.
  static const char id = 0;
  if (claim("JsonValue", &id)) {
    declare(
        "/** Any JSON value, as the back end passes it through. */\n"
        "export type JsonValue =\n"
        "  | null\n"
        "  | boolean\n"
        "  | number\n"
        "  | string\n"
        "  | readonly JsonValue[]\n"
        "  | { readonly [key: string]: JsonValue };\n\n");
  }
  return "JsonValue";
}

std::string TsTypes::quoted(std::string_view text) {
  std::string out = "'";
  for (char ch : text) {
    if (ch == '\'' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "'";
}

// A union gets brackets so that a suffix such as [] applies to all of it: without them, string |
// null followed by [] would make an array of null alone.
std::string TsTypes::element(std::string type) {
  if (type.find('|') == std::string::npos && type.find('&') == std::string::npos) return type;
  return "(" + type + ")";
}

// Repeats are dropped and the first order is kept: a, b, a gives 'a' | 'b'. An empty list gives
// never, the type without values.
std::string TsTypes::literal_union(const std::vector<std::string_view>& texts) {
  std::string out;
  std::set<std::string_view> seen;
  for (std::string_view text : texts) {
    if (!seen.insert(text).second) continue;
    if (!out.empty()) out += " | ";
    out += quoted(text);
  }
  return out.empty() ? "never" : out;
}

}  // namespace app::ipc

template struct base::json::Record<app::ipc::NoArgs>;
