/*
 * Decides which log records pass, from a comma-separated list of directives such as
 * "info,mxc=debug". parse() turns the list into directives sorted by target length, longest first,
 * and level_for() relies on that order to let the first match win. A bare level becomes the
 * fallback for targets that no directive covers.
 */
#include "base/log/filter.hpp"

#include <algorithm>

#include "fmt/format.h"
#include "log/utf8.hpp"

namespace base::log {
namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  auto begin = text.find_first_not_of(kBlanks);
  // Without this check, text made up only of blanks would pass npos to substr, which throws.
  if (begin == std::string_view::npos) {
    return {};
  }
  auto end = text.find_last_not_of(kBlanks);
  return text.substr(begin, end - begin + 1);
}

// A target is one or more identifiers joined by "::".
bool valid_target(std::string_view target) {
  if (target.empty()) {
    return false;
  }
  std::size_t start = 0;
  for (;;) {
    auto sep = target.find("::", start);
    // After the last separator sep is npos and the part runs to the end. "a::b" gives "a" and "b";
    // "a::" ends in an empty part and is refused, as is a single ':' inside a part.
    auto part = target.substr(start, sep == std::string_view::npos ? sep : sep - start);
    if (part.empty()) {
      return false;
    }
    for (char c : part) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '_' || c == '-' || c == '.';
      if (!ok) {
        return false;
      }
    }
    if (sep == std::string_view::npos) {
      return true;
    }
    start = sep + 2;
  }
}

// "mxc" covers "mxc" and "mxc::client", not "mxcx".
bool covers(std::string_view directive_target, std::string_view target) {
  if (!target.starts_with(directive_target)) {
    return false;
  }
  return target.size() == directive_target.size() ||
         target.substr(directive_target.size()).starts_with("::");
}

}  // namespace

// Blank items are skipped, so "info,,mxc=debug" is accepted, but one malformed directive rejects
// the whole text.
std::expected<Filter, FilterParseError> Filter::parse(std::string_view text) {
  Filter filter;
  bool any = false;
  while (true) {
    auto comma = text.find(',');
    std::string_view item = trim(text.substr(0, comma));
    if (!item.empty()) {
      any = true;
      Directive directive;
      auto equals = item.find('=');
      // An item without '=' is all level and leaves the target empty, which marks the bare level;
      // "=debug" is refused because an explicit target can't be empty.
      std::string_view level_text = item;
      if (equals != std::string_view::npos) {
        std::string_view target = trim(item.substr(0, equals));
        level_text = trim(item.substr(equals + 1));
        if (!valid_target(target)) {
          return std::unexpected(FilterParseError{
              fmt::format("invalid log target \"{}\" in directive \"{}\"", target, item)});
        }
        directive.target = std::string(target);
      }
      auto level = parse_level_filter(level_text);
      if (!level) {
        return std::unexpected(FilterParseError{
            fmt::format("invalid log level \"{}\" in directive \"{}\"", level_text, item)});
      }
      directive.level = *level;
      // A later directive for the same target replaces the earlier one.
      std::erase_if(filter.directives_,
                    [&](const Directive& d) { return d.target == directive.target; });
      // Targets stay unique here: "info,debug" keeps only debug.
      filter.directives_.push_back(std::move(directive));
    }
    if (comma == std::string_view::npos) {
      break;
    }
    text.remove_prefix(comma + 1);
  }
  if (!any) {
    return std::unexpected(FilterParseError{"empty log filter"});
  }
  // "mxc::client" sorts ahead of "mxc", and the empty target goes last.
  std::stable_sort(
      filter.directives_.begin(), filter.directives_.end(),
      [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  filter.max_level_ = LevelFilter::kOff;
  for (const auto& directive : filter.directives_) {
    if (directive.target.empty()) {
      filter.fallback_ = directive.level;
    }
    // Ends as the smallest level of all the directives, which lets enabled() turn records away
    // before it searches the targets.
    filter.max_level_ = std::min(filter.max_level_, directive.level);
  }
  return filter;
}

Filter Filter::default_filter() {
  // Parsed once, on the first call. kDefaultFilter has to be valid filter text, since the result
  // is dereferenced directly.
  static const Filter kDefault = *parse(kDefaultFilter);
  return kDefault;
}

// An unset value, invalid UTF-8 and a parse error all lead to the default filter, and the parse
// error's text is dropped.
Filter Filter::from_env_value(const std::optional<std::string>& env_value) {
  if (env_value && is_valid_utf8(*env_value)) {
    if (auto parsed = parse(*env_value)) {
      return std::move(*parsed);
    }
  }
  return default_filter();
}

LevelFilter Filter::level_for(std::string_view target) const {
  for (const auto& directive : directives_) {
    if (directive.target.empty()) {
      break;  // sorted most specific first: the bare level comes last
    }
    // The first hit is the longest covering target, so "mxc::client::http" takes the level of
    // "mxc::client" over that of "mxc".
    if (covers(directive.target, target)) {
      return directive.level;
    }
  }
  return fallback_;
}

bool Filter::enabled(std::string_view target, Level level) const {
  if (!passes(level, max_level_)) {
    return false;
  }
  return passes(level, level_for(target));
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = detail::utf8_sequence_length(text, i);
    // A length of zero marks a bad sequence; stopping here also keeps the loop from standing
    // still.
    if (length == 0) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace base::log
