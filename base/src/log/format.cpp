/*
 * Turns a log event into one line of text and holds helpers that make other text fit to log.
 * format_line builds the line from left to right in a single string: time, level, target, message,
 * then key=value fields. append_time and append_escaped append to that string in place, and
 * ValueWriter renders the field values. Colour codes go around the parts when the caller asks for
 * them; color_enabled derives that choice from an environment value. Nothing is kept between
 * calls.
 */
#include "base/log/format.hpp"

#include <ctime>

#include "base/log/filter.hpp"
#include "fmt/format.h"
#include "log/utf8.hpp"

namespace base::log {
namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kItalic = "\x1b[3m";

std::string_view level_color(Level level) {
  switch (level) {
    case Level::kTrace:
      return "\x1b[35m";
    case Level::kDebug:
      return "\x1b[34m";
    case Level::kInfo:
      return "\x1b[32m";
    case Level::kWarn:
      return "\x1b[33m";
    case Level::kError:
      return "\x1b[31m";
  }
  // Reached only by a value outside the enum, which then prints uncoloured.
  return "";
}

void append_time(std::string& out, std::chrono::system_clock::time_point time) {
  // Rounding down keeps the microseconds non-negative before 1970: 1.5 s before the epoch becomes
  // -2 s plus 500000 us and prints as 23:59:58.500000.
  auto seconds = std::chrono::floor<std::chrono::seconds>(time);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time - seconds).count();
  std::time_t t = std::chrono::system_clock::to_time_t(seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z",
                 tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                 micros);
}

// Control characters (which could break the line or smuggle terminal escapes into it) become
// visible escapes; so do bytes that are not UTF-8. With `quoted`, quote and backslash too.
void append_escaped(std::string& out, std::string_view text, bool quoted) {
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = detail::utf8_sequence_length(text, i);
    if (length == 0) {
      fmt::format_to(std::back_inserter(out), "\\x{{{:02x}}}", c);
      // Skips one byte and not the whole broken sequence, so valid text behind it survives: the
      // bytes E2 82 61 become \x{e2}\x{82}a.
      ++i;
      continue;
    }
    if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // C1 control characters U+0080 to U+009F.
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}",
                     static_cast<unsigned char>(text[i + 1]));
      i += 2;
      continue;
    }
    if (length > 1) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      case '"':
        out += quoted ? "\\\"" : "\"";
        break;
      case '\\':
        out += quoted ? "\\\\" : "\\";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
}

// Visitor for a field's value that appends to the caller's string through a reference. Text is
// quoted and escaped, so the string "true" can be told from the boolean true.
struct ValueWriter {
  std::string& out;
  void operator()(std::string_view text) const {
    out += '"';
    append_escaped(out, text, true);
    out += '"';
  }
  void operator()(std::int64_t number) const {
    fmt::format_to(std::back_inserter(out), "{}", number);
  }
  void operator()(std::uint64_t number) const {
    fmt::format_to(std::back_inserter(out), "{}", number);
  }
  void operator()(double number) const { fmt::format_to(std::back_inserter(out), "{}", number); }
  void operator()(bool value) const { out += value ? "true" : "false"; }
  void operator()(std::monostate) const { out += "none"; }
};

}  // namespace

std::string format_line(const Event& event, bool color) {
  std::string out;
  // A size estimate that saves reallocations, not a limit: escapes and colour codes may push the
  // line past it.
  out.reserve(96 + event.message.size() + event.fields.size() * 24);
  if (color) {
    out += kDim;
  }
  append_time(out, event.time);
  if (color) {
    out += kReset;
  }
  out += ' ';
  if (color) {
    out += level_color(event.level);
  }
  // Padded to the five letters of the longest names, so INFO and WARN get a leading space and the
  // targets line up.
  fmt::format_to(std::back_inserter(out), "{:>5}", level_name(event.level));
  if (color) {
    out += kReset;
  }
  out += ' ';
  if (color) {
    out += kDim;
  }
  out += event.target;
  out += ':';
  if (color) {
    out += kReset;
  }
  if (!event.message.empty()) {
    out += ' ';
    append_escaped(out, event.message, false);
  }
  for (const Field& field : event.fields) {
    out += ' ';
    if (color) {
      out += kItalic;
    }
    out += field.key;
    if (color) {
      out += kReset;
      out += kDim;
    }
    out += '=';
    if (color) {
      out += kReset;
    }
    std::visit(ValueWriter{out}, field.value);
  }
  out += '\n';
  return out;
}

// Replaces each line break character with a space one for one, so the length is unchanged and
// "\r\n" becomes two spaces.
std::string single_line(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\r' || c == '\n') {
      c = ' ';
    }
  }
  return out;
}

std::string redact_url(std::string_view url) {
  std::string out;
  std::size_t pos = 0;
  std::size_t authority_start = std::string_view::npos;

  auto colon = url.find(':');
  bool has_scheme = colon != std::string_view::npos && colon > 0 &&
                    ((url[0] >= 'a' && url[0] <= 'z') || (url[0] >= 'A' && url[0] <= 'Z'));
  // A scheme is a letter followed by letters, digits, '+', '-' or '.'; the loop ends at the first
  // other character, and the text then counts as having no scheme.
  for (std::size_t i = 0; has_scheme && i < colon; ++i) {
    char c = url[i];
    has_scheme = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '+' || c == '-' || c == '.';
  }
  if (has_scheme && url.substr(colon + 1).starts_with("//")) {
    authority_start = colon + 3;
  } else if (url.starts_with("//")) {
    authority_start = 2;
  }
  if (authority_start != std::string_view::npos) {
    auto authority_end = url.find_first_of("/?#\\", authority_start);
    if (authority_end == std::string_view::npos) {
      authority_end = url.size();
    }
    std::string_view authority = url.substr(authority_start, authority_end - authority_start);
    // The last '@' counts, so a password that itself contains '@' is removed whole: "u:p@q@host"
    // leaves "host".
    auto at = authority.rfind('@');
    out.append(url.substr(0, authority_start));
    out.append(at == std::string_view::npos ? authority : authority.substr(at + 1));
    pos = authority_end;
  }
  std::string_view rest = url.substr(pos);
  out.append(rest.substr(0, rest.find_first_of("?#")));
  return out;
}

bool color_enabled(const std::optional<std::string>& no_color_value) {
  if (!no_color_value || no_color_value->empty()) {
    return true;
  }
  // Only a NO_COLOR that is real text turns colour off.
  return !is_valid_utf8(*no_color_value);
}

}  // namespace base::log
