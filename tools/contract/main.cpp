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

#include "app/commands/account_keys/organization_contract.hpp"
#include "app/commands/meeting/meeting_contract.hpp"
#include "app/commands/minutes/minutes_contract.hpp"
#include "app/commands/settings/notification_settings_contract.hpp"
#include "app/commands/settings/settings_contract.hpp"
#include "app/event_sink/event_payloads.hpp"
#include "app/events/deep_link_payload.hpp"
#include "app/events/events.hpp"
#include "app/ipc/contract.hpp"
#include "app/ipc/ts_types.hpp"
#include "app/ipc_codecs/account_results.hpp"
#include "app/ipc_codecs/shell_event_payloads.hpp"
#include "app/ipc_codecs/shell_payloads.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/platform_api/workspace_files.hpp"
#include "minutes/recorder_sync/state.hpp"
#include "minutes/service/minutes_error_codes.hpp"
#include "typed_command_info.hpp"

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
  // The typed commands give their argument and result types from their records.
  app::ipc::TsTypes records;
  std::map<std::string_view, std::pair<std::string, std::string>> typed;
  for (const auto& command : tovra_contract::typed_command_infos()) {
    std::string args;
    std::string result;
    command.write_types(records, args, result);
    typed.emplace(command.name, std::make_pair(std::move(args), std::move(result)));
  }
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
    if (auto it = typed.find(c.name); it != typed.end()) {
      out += ": " + it->second.first + ";\n";
      continue;
    }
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
  out += "/** The value each command answers with (`unknown` where it is not typed yet). */\n";
  out += "export interface CommandResultTypes {\n";
  for (const auto& c : kCommands) {
    auto it = typed.find(c.name);
    out += "  ";
    out += c.name;
    out += ": ";
    out += it != typed.end() ? it->second.second : std::string("unknown");
    out += ";\n";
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
  // The events whose payload is a record; the others carry payloads the pages read themselves.
  std::vector<std::pair<std::string_view, std::string>> payloads = {
      {app::events::kUpdateStateChanged, records.type_of<app::ipc::UpdateState>()},
      {app::events::kSessionChanged, records.type_of<matrix_core::LoginStateDto>()},
      {app::events::kDeepLinkNavigationRequested,
       records.type_of<app::events::DeepLinkNavigationPayload>()},
  };
  auto add_payload = [&](auto event) {
    using P = typename decltype(event)::Payload;
    if constexpr (std::is_void_v<P>) {
      payloads.emplace_back(event.name, "null");
    } else {
      payloads.emplace_back(event.name, records.type_of<P>());
    }
  };
  app::event_sink::for_each_event_payload(add_payload);
  app::ipc::for_each_event_payload(add_payload);
  app::commands::settings_contract::for_each_event_payload(add_payload);
  app::commands::notification_settings_contract::for_each_event_payload(add_payload);
  app::commands::organization_contract::for_each_event_payload(add_payload);
  app::commands::minutes_contract::for_each_event_payload(add_payload);
  app::commands::meeting_contract::for_each_event_payload(add_payload);
  out += records.declarations();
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
  out += "\n";
  name_list(out,
            "Every code the native side of the minutes commands puts in their error objects; the "
            "minutes service's own codes pass through besides them.",
            "kMinutesErrorCodes", "MinutesErrorCode",
            {minutes::kMinutesErrorCodes.begin(), minutes::kMinutesErrorCodes.end()});
  std::vector<std::string_view> sync_codes;
  using SyncCode = minutes::recorder_sync::RecorderSyncErrorCode;
  for (auto c = static_cast<unsigned>(SyncCode::RecorderNotConnected);
       c <= static_cast<unsigned>(SyncCode::SyncCancelled); ++c) {
    sync_codes.push_back(minutes::recorder_sync::as_str(static_cast<SyncCode>(c)));
  }
  out += "\n";
  name_list(out,
            "Every code of a recording pen sync's failures: of a batch's files and of the sync "
            "commands' error objects.",
            "kRecorderSyncErrorCodes", "RecorderSyncErrorCode", sync_codes);
  std::vector<std::string_view> file_codes;
  namespace files = matrix_core::client::workspace_files_direct;
  using FileKind = files::WorkspaceFileFailureKind;
  for (auto k = static_cast<unsigned>(FileKind::OutsideWorkspace);
       k <= static_cast<unsigned>(FileKind::SymlinkDirectory); ++k) {
    file_codes.push_back(files::failure_code(static_cast<FileKind>(k)));
  }
  out += "\n";
  name_list(out,
            "Every code the back end puts in the body of a refused workspace file request (the "
            "body's \"code\" member).",
            "kWorkspaceFileErrorCodes", "WorkspaceFileErrorCode", file_codes);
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
