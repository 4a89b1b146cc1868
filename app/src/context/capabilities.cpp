/*
 * Decides which window, showing which page, may call which command, and which addresses it may
 * hand to the opener. make_capabilities fills a map from command key to grants, plus the URL
 * scopes that grants refer to by number. allowed looks up the command and accepts it if one grant
 * fits both the window label and the page address. opener_url_allowed repeats that test for the
 * open_url command, then checks the target address against the allow and deny patterns it has
 * gathered. Whatever has no matching grant is refused.
 */
#include "app/context/capabilities.hpp"

#include <utility>

#include "app/context/window_kinds.hpp"
#include "base/text/glob.hpp"
#include "base/url/url.hpp"

namespace app {
namespace {


struct ComponentCommands {
  std::string_view component;
  std::vector<std::string_view> commands;
};

// Every command the application windows may call: the default sets of the shell core and the
// few plugin permissions the pages need.
const std::vector<ComponentCommands>& app_window_commands() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. make_capabilities turns each pair into a key such as "plugin:dialog|open"; a command
  // not listed here gets no grant for the application's own windows.
  static const std::vector<ComponentCommands> kCommands = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version", "shell_version"}},
      {"clipboard-manager", {"write_image", "write_text"}},
      {"deep-link", {"get_current"}},
      {"dialog", {"open"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"global-shortcut", {"register"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "set_webview_focus", "webview_position",
        "webview_size"}},
      {"window",
       {"activity_name",
        "available_monitors",
        "close",
        "current_monitor",
        "cursor_position",
        "destroy",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "minimize",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "scene_identifier",
        "start_dragging",
        "theme",
        "title",
        "toggle_maximize"}},
  };
  return kCommands;
}

// Ties the meeting grant to its entry in command_scopes; both sides must use the same number, or
// the lookup in opener_url_allowed finds no patterns for the grant.
constexpr int kMeetingOpenerScope = 1;

// A local grant ignores remote_pattern and accepts only the application's own pages. Any other
// grant needs an address that parses and has a non-empty host before the pattern is tried.
bool page_matches(const Grant& grant, std::string_view page_url, std::string_view remote_pattern) {
  if (grant.context == ExecutionContext::kLocal) return is_app_page_url(page_url);
  auto parsed = base::url::Url::parse(page_url);
  if (!parsed || !parsed->has_host() || parsed->hostname().empty()) return false;
  // Compare with the scheme in its parsed, lower-case form so that "HTTPS://Host" matches
  // "https://*".
  std::string normalized =
      std::string(parsed->scheme()) + ":" + std::string(page_url.substr(page_url.find(':') + 1));
  return base::text::glob_match(remote_pattern, normalized);
}

// One matching pattern is enough, and a grant with no window patterns matches no window.
bool window_matches(const Grant& grant, std::string_view label) {
  for (const auto& pattern : grant.windows) {
    if (base::text::glob_match(pattern, label)) return true;
  }
  return false;
}

bool any_match(const std::vector<std::string>& patterns, std::string_view text) {
  for (const auto& p : patterns) {
    if (base::text::glob_match(p, text)) return true;
  }
  return false;
}

}  // namespace

// Accepts two spellings of an application page: the application scheme itself, or plain http on
// the host made of that scheme name plus ".localhost". Either one is refused if it carries
// credentials, and so is an address that does not parse.
bool is_app_page_url(std::string_view url) {
  auto parsed = base::url::Url::parse(url);
  if (!parsed) return false;
  if (parsed->scheme() == kAppScheme) return !parsed->has_credentials();
  return parsed->scheme() == "http" && parsed->has_host() && !parsed->has_credentials() &&
         parsed->hostname() == std::string(kAppScheme) + ".localhost";
}

bool Capabilities::allowed(std::string_view window_label, std::string_view page_url,
                           std::string_view command) const {
  auto it = allowed_commands.find(command);
  if (it == allowed_commands.end()) return false;
  for (const auto& grant : it->second) {
    // Both tests must hold for the same grant; a window matched by one grant and a page matched by
    // another do not add up to permission.
    if (window_matches(grant, window_label) && page_matches(grant, page_url, remote_url_pattern)) {
      return true;
    }
  }
  return false;
}

bool Capabilities::opener_url_allowed(std::string_view window_label, std::string_view page_url,
                                      std::string_view target_url) const {
  auto it = allowed_commands.find("plugin:opener|open_url");
  if (it == allowed_commands.end()) return false;
  // Patterns are pooled over all grants that match, so the result does not depend on the order of
  // the grants. A grant without a scope, or with a number that command_scopes lacks, still counts
  // as granted but adds no patterns.
  std::vector<std::string> allow, deny;
  bool granted = false;
  for (const auto& grant : it->second) {
    if (!window_matches(grant, window_label) ||
        !page_matches(grant, page_url, remote_url_pattern)) {
      continue;
    }
    granted = true;
    if (grant.scope) {
      if (auto s = command_scopes.find(*grant.scope); s != command_scopes.end()) {
        allow.insert(allow.end(), s->second.allow.begin(), s->second.allow.end());
        deny.insert(deny.end(), s->second.deny.begin(), s->second.deny.end());
      }
    }
  }
  if (!granted) return false;
  if (auto g = global_scopes.find("opener"); g != global_scopes.end()) {
    allow.insert(allow.end(), g->second.allow.begin(), g->second.allow.end());
    deny.insert(deny.end(), g->second.deny.begin(), g->second.deny.end());
  }
  // Patterns name lower-case schemes; a URL's scheme is case-insensitive.
  auto parsed = base::url::Url::parse(target_url);
  if (!parsed) return false;
  // Only the scheme is replaced: "MAILTO:Ann" becomes "mailto:Ann", and the text after the first
  // colon keeps its case.
  std::string normalized = std::string(parsed->scheme()) + ":" +
                           std::string(target_url.substr(target_url.find(':') + 1));
  // A deny match beats any allow match, and an empty allow list refuses everything.
  return any_match(allow, normalized) && !any_match(deny, normalized);
}

// Expects an origin that has already been checked, as build_app_context does, because the text
// goes straight into an allow pattern.
Capabilities make_capabilities(std::string_view wexel_web_origin) {
  Capabilities caps;
  caps.remote_url_pattern = "https://*";
  Grant local;
  local.context = ExecutionContext::kLocal;
  // The windows of the application's own pages; a family's pattern ends in "-*".
  for (const WindowKind& kind : window_kinds()) {
    if (kind.app_page) local.windows.push_back(std::string(kind.label) + (kind.family ? "*" : ""));
  }
  for (const auto& [component, commands] : app_window_commands()) {
    for (auto command : commands) {
      // Each command gets its own copy of the finished grant, so local must be complete before
      // this loop; later changes to it would not reach the map.
      caps.allowed_commands[std::string("plugin:") + std::string(component) + "|" +
                            std::string(command)]
          .push_back(local);
    }
  }

  Grant meeting;
  meeting.context = ExecutionContext::kRemote;
  meeting.windows = {"tamsi-meeting"};
  meeting.scope = kMeetingOpenerScope;
  // The loop above has already put the local grant under this key, so open_url ends up with two
  // grants: one for the application's windows and this one for the meeting window on remote pages.
  caps.allowed_commands["plugin:opener|open_url"].push_back(std::move(meeting));

  std::string origin(wexel_web_origin);
  while (origin.ends_with('/')) origin.pop_back();
  caps.command_scopes[kMeetingOpenerScope] = UrlScope{{origin + "/*"}, {}};
  caps.global_scopes["opener"] = UrlScope{{"mailto:*", "tel:*", "http://*", "https://*"}, {}};
  return caps;
}

}  // namespace app
