// Writes the front end's contract module (frontend/src/api/contract.generated.ts) from the C++
// side: the command list with kinds and argument keys, the event catalogue and the error codes.
//
//   tovra_contract <out.ts>                      write the module
//   tovra_contract --check <checked-in.ts> <out.ts>
//                                                write it to <out.ts> and fail when the checked-in
//                                                copy differs
//
// The module is checked in; docs/ipc.md gives the command that regenerates it.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/events/events.hpp"
#include "app/ipc/contract.hpp"
#include "app/ipc_codecs/shell_payloads.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/error/core_error.hpp"

namespace {

constexpr std::string_view kRegenerate = "cmake --build build --target update_contract";

void quoted(std::string& out, std::string_view text) {
  out += '\'';
  for (char ch : text) {
    if (ch == '\'' || ch == '\\') out += '\\';
    out += ch;
  }
  out += '\'';
}

// The TypeScript type of a declared JSON type; an undeclared one is `unknown`.
std::string ts_type(std::string_view type) {
  if (type.ends_with("[]")) {
    type.remove_suffix(2);
    return "readonly " + ts_type(type) + "[]";
  }
  return std::string(type.empty() ? "unknown" : type);
}

// TypeScript interfaces of records, from their JSON key tables; a record that a field names is
// written before the record that names it.
class Interfaces {
 public:
  template <class R>
  std::string add() {
    using Codec = base::json::Codec<R>;
    std::string name(Codec::name);
    if (!written_.insert(name).second) return name;
    std::string body;
    constexpr std::size_t rows =
        base::json::detail::RowCount<std::remove_cvref_t<decltype(Codec::fields)>>::value;
    each_field<R>(body, std::make_index_sequence<rows>());
    out_ += "export interface " + name + " {\n" + body + "}\n\n";
    return name;
  }
  const std::string& text() const { return out_; }

 private:
  template <class T>
  struct Optional : std::false_type {};
  template <class X>
  struct Optional<std::optional<X>> : std::true_type {
    using Inner = X;
  };
  template <class T>
  struct List : std::false_type {};
  template <class X>
  struct List<std::vector<X>> : std::true_type {
    using Inner = X;
  };
  template <class T>
  struct Map : std::false_type {};
  template <class X>
  struct Map<std::map<std::string, X>> : std::true_type {
    using Inner = X;
  };

  template <class R, std::size_t... I>
  void each_field(std::string& body, std::index_sequence<I...>) {
    (field_line(body, base::json::detail::row_of<I>(base::json::Codec<R>::fields)), ...);
  }

  // One key of a record: a key left out when empty is optional; an optional member is null
  // when absent unless it is left out then.
  template <class F>
  void field_line(std::string& body, const F& row) {
    using M = typename F::Member;
    const bool omitted = row.options.has(base::json::kOmitWhenAbsent) ||
                         row.options.has(base::json::kOmitWhenEmpty) ||
                         row.options.has(base::json::kOmitWhenFalse);
    body += "  readonly ";
    body += row.key;
    body += omitted ? "?: " : ": ";
    if constexpr (Optional<M>::value) {
      body += type_of<typename Optional<M>::Inner>();
      if (!row.options.has(base::json::kOmitWhenAbsent)) body += " | null";
    } else {
      body += type_of<M>();
    }
    body += ";\n";
  }

  template <class T>
  std::string type_of() {
    if constexpr (std::is_same_v<T, std::string>) {
      return "string";
    } else if constexpr (std::is_same_v<T, bool>) {
      return "boolean";
    } else if constexpr (std::is_arithmetic_v<T>) {
      return "number";
    } else if constexpr (Optional<T>::value) {
      return type_of<typename Optional<T>::Inner>() + " | null";
    } else if constexpr (List<T>::value) {
      return "readonly " + type_of<typename List<T>::Inner>() + "[]";
    } else if constexpr (Map<T>::value) {
      return "Readonly<Record<string, " + type_of<typename Map<T>::Inner>() + ">>";
    } else if constexpr (requires {
                           base::json::Codec<T>::name;
                           base::json::Codec<T>::fields;
                         }) {
      return add<T>();
    } else if constexpr (base::json::detail::HasTexts<T>) {
      return "string";
    } else {
      return "unknown";
    }
  }

  std::set<std::string> written_;
  std::string out_;
};

// A list of names as a constant array and the union type of its elements.
void name_list(std::string& out, std::string_view doc, std::string_view constant,
               std::string_view type, const std::vector<std::string_view>& names) {
  out += "/** ";
  out += doc;
  out += " */\nexport const ";
  out += constant;
  out += " = [\n";
  for (std::string_view name : names) {
    out += "  ";
    quoted(out, name);
    out += ",\n";
  }
  out += "] as const;\n\nexport type ";
  out += type;
  out += " = (typeof ";
  out += constant;
  out += ")[number];\n";
}

std::string module_text() {
  using app::ipc::contract::kCommands;
  std::string out;
  out += "// Generated from the back end's contract (app/include/app/ipc/contract.hpp, the event\n";
  out +=
      "// catalogue and the core's error kinds) by tools/contract. Do not edit: regenerate with\n";
  out += "//   ";
  out += kRegenerate;
  out += "\n\n";

  out += "export interface CommandInfo {\n";
  out += "  /** Runs on the back end's main thread instead of as a task. */\n";
  out += "  readonly sync: boolean;\n";
  out += "  readonly args: readonly string[];\n";
  out += "}\n\n";
  out +=
      "/** Every command of the back end, with its kind and the keys of its argument object. */\n";
  out += "export const kBackendCommands = {\n";
  for (const auto& c : kCommands) {
    out += "  ";
    out += c.name;
    out += ": { sync: ";
    out += c.kind == app::ipc::contract::Kind::Sync ? "true" : "false";
    out += ", args: [";
    bool first = true;
    app::ipc::contract::for_each_arg(c, [&](std::string_view key) {
      if (!first) out += ", ";
      first = false;
      quoted(out, key);
    });
    out += "] },\n";
  }
  out += "} as const satisfies Record<string, CommandInfo>;\n\n";
  out += "export type CommandName = keyof typeof kBackendCommands;\n";
  out += "\n/** The JSON type of each argument key, where the back end's reader declares it. */\n";
  out += "export interface CommandArgTypes {\n";
  for (const auto& c : kCommands) {
    out += "  ";
    out += c.name;
    out += ": {";
    bool first = true;
    app::ipc::contract::for_each_typed_arg(c, [&](std::string_view key, std::string_view type) {
      out += first ? " " : "; ";
      first = false;
      out += key;
      out += ": ";
      out += ts_type(type);
    });
    // A command without arguments takes an empty object and nothing else.
    out += first ? " [key: string]: never };\n" : " };\n";
  }
  out += "}\n\n";
  out += "/** The argument keys of command `C`, in the order of the API object's parameters. */\n";
  out +=
      "export type CommandArgKeys<C extends CommandName> = (typeof "
      "kBackendCommands)[C]['args'][number];\n\n";

  std::vector<std::string_view> events(app::events::kCatalogue.begin(),
                                       app::events::kCatalogue.end());
  name_list(out, "Every event name the back end emits.", "kBackendEventNames", "BackendEventName",
            events);

  using Kind = matrix_core::CoreError::Kind;
  std::vector<std::string_view> codes;
  for (auto k = static_cast<unsigned>(Kind::NotLoggedIn); k <= static_cast<unsigned>(Kind::Other);
       ++k) {
    codes.push_back(matrix_core::CoreError::code_of(static_cast<Kind>(k)));
  }
  out += "\n";
  Interfaces records;
  // The events whose payload is a record; the others carry payloads the pages read themselves.
  const std::vector<std::pair<std::string_view, std::string>> payloads = {
      {app::events::kUpdateStateChanged, records.add<app::ipc::UpdateState>()},
  };
  out += records.text();
  out += "/** The payload of each event, where the back end writes it from a record. */\n";
  out += "export interface BackendEventPayloads {\n";
  for (std::string_view name : app::events::kCatalogue) {
    std::string type = "unknown";
    for (const auto& [event, record] : payloads) {
      if (event == name) type = record;
    }
    out += "  ";
    quoted(out, name);
    out += ": " + type + ";\n";
  }
  out += "}\n\n";
  name_list(out,
            "Every error code of the back end's error objects, in the order of the core's kinds.",
            "kBackendErrorCodes", "BackendErrorCode", codes);
  return out;
}

bool write_file(const char* path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "tovra_contract: cannot write %s\n", path);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string text = module_text();
  if (argc == 2) return write_file(argv[1], text) ? 0 : 1;
  if (argc == 4 && std::string_view(argv[1]) == "--check") {
    if (!write_file(argv[3], text)) return 1;
    std::ifstream in(argv[2], std::ios::binary);
    std::string checked_in((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && !in) checked_in.clear();
    if (checked_in != text) {
      std::fprintf(stderr,
                   "frontend/src/api/contract.generated.ts is out of date: run %.*s\n"
                   "(the module as the back end's contract gives it is %s)\n",
                   static_cast<int>(kRegenerate.size()), kRegenerate.data(), argv[3]);
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "usage: tovra_contract <out.ts> | --check <checked-in.ts> <out.ts>\n");
  return 2;
}
