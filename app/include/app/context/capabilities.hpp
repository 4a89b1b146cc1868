// Which pages may call which of the shell's own commands ("plugin:<component>|<command>"). The
// shell's guard asks `allowed` before every such call; the application's own IPC commands are
// screened elsewhere and are not in this table.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

enum class ExecutionContext { kLocal, kRemote };

struct Grant {
  ExecutionContext context = ExecutionContext::kLocal;
  std::vector<std::string> windows;   // label glob patterns
  std::vector<std::string> webviews;  // label glob patterns (none are used)
  std::optional<int> scope;           // command-scope number
};

struct UrlScope {
  std::vector<std::string> allow;  // URL glob patterns
  std::vector<std::string> deny;
};

struct Capabilities {
  std::map<std::string, std::vector<Grant>, std::less<>> allowed_commands;
  std::map<int, UrlScope> command_scopes;
  std::map<std::string, UrlScope, std::less<>> global_scopes;
  std::string remote_url_pattern;  // pages of remote grants must match it

  // True when the page at `page_url` (a URL or an origin) in the window `window_label` may call
  // `command` (the form "plugin:window|close").
  bool allowed(std::string_view window_label, std::string_view page_url,
               std::string_view command) const;

  // True when that page may open `target_url` with the opener: the call must be allowed and the
  // URL must match an allow entry of the matching grants' scopes or the opener's global scope,
  // and no deny entry.
  bool opener_url_allowed(std::string_view window_label, std::string_view page_url,
                          std::string_view target_url) const;
};

// A page the application serves itself: its own scheme "tovra:" or the "http://tovra.localhost"
// form of it.
bool is_app_page_url(std::string_view url);

// The permission table of this build. `wexel_web_origin` is the HTTPS origin the meeting window
// may open links below.
Capabilities make_capabilities(std::string_view wexel_web_origin);

inline constexpr std::string_view kAppScheme = "tovra";

}  // namespace app
