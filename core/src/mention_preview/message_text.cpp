/*
 * Reduces message bodies to plain text for previews and removes the quote that replies carry.
 * preview_text prefers the HTML form, falls back to the body, read as Markdown if asked, and
 * passes the result to the mention renderer. Markdown goes through markdown_lines for block syntax
 * and then inline_plain_text for each line outside a code block; HTML is handled by one scan in
 * html_plain_text. is_reply and the two strip functions are separate steps that preview_text does
 * not call.
 */
#include "matrix_core/mention_preview/message_text.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/text/text.hpp"
#include "matrix_core/mention_preview/mention_preview.hpp"

namespace matrix_core::message_text {
namespace {

constexpr std::string_view kReplyOpen = "<mx-reply>";
constexpr std::string_view kReplyClose = "</mx-reply>";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// prefix must already be lower case, since just the text is folded. Folding covers ASCII letters
// and leaves other bytes alone.
bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

// `needle` is lower case and short, so the scan stays linear in `text`.
std::size_t find_ci(std::string_view text, std::string_view needle, std::size_t from = 0) {
  if (needle.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    if (starts_with_ci(text.substr(i), needle)) return i;
  }
  return std::string_view::npos;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_ascii_punct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void append_utf8(std::string& out, std::uint32_t cp) {
  // Zero, surrogates and values above the Unicode range become U+FFFD, so a numeric reference
  // cannot put a NUL or invalid UTF-8 into the output. A valid 0x1F600 takes the last branch and
  // gives F0 9F 98 80.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A character reference at the start of `text` ("&amp;", "&#39;", "&#x1F600;"): its length and
// text, or nothing. Only the references message bodies commonly carry are known by name.
std::optional<std::pair<std::size_t, std::string>> character_reference(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kNamed{{
      {"amp", "&"},
      {"lt", "<"},
      {"gt", ">"},
      {"quot", "\""},
      {"apos", "'"},
      {"nbsp", " "},
      {"hellip", "\xE2\x80\xA6"},
  }};
  if (text.size() < 3 || text[0] != '&') return std::nullopt;
  std::size_t end = text.find(';', 1);
  // A semicolon further away than this belongs to other text, and the '&' is then left as it
  // stands.
  if (end == std::string_view::npos || end > 12) return std::nullopt;
  std::string_view name = text.substr(1, end - 1);
  if (name.size() > 1 && name[0] == '#') {
    bool hex = name[1] == 'x' || name[1] == 'X';
    std::string_view digits = name.substr(hex ? 2 : 1);
    // Eight digits are the most that fit: FFFFFFFF just fills 32 bits, so cp cannot overflow in
    // the loop. "&#39;" gives 3 * 10 + 9 = 39, an apostrophe, with length 5.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t cp = 0;
    for (char c : digits) {
      std::uint32_t d;
      if (is_digit(c)) {
        d = static_cast<std::uint32_t>(c - '0');
      } else if (hex && lower(c) >= 'a' && lower(c) <= 'f') {
        d = static_cast<std::uint32_t>(lower(c) - 'a' + 10);
      } else {
        return std::nullopt;
      }
      cp = cp * (hex ? 16 : 10) + d;
    }
    std::string out;
    append_utf8(out, cp);
    return std::make_pair(end + 1, std::move(out));
  }
  for (const auto& [n, value] : kNamed) {
    if (name == n) return std::make_pair(end + 1, std::string(value));
  }
  return std::nullopt;
}

// ---- Markdown, block level ----

struct Line {
  std::string_view text;
  bool verbatim = false;  // the inside of a code block
};

// Counts spaces but not tabs, and takes no more than the limit: a line indented by four spaces
// keeps one.
std::string_view drop_indent(std::string_view s, std::size_t most = 3) {
  std::size_t n = 0;
  while (n < most && n < s.size() && s[n] == ' ') ++n;
  return s.substr(n);
}

// "```" or "~~~" (or longer): the fence's character and length.
std::optional<std::pair<char, std::size_t>> fence_of(std::string_view s) {
  if (s.empty() || (s[0] != '`' && s[0] != '~')) return std::nullopt;
  std::size_t n = 0;
  while (n < s.size() && s[n] == s[0]) ++n;
  if (n < 3) return std::nullopt;
  // A backtick later on the line means inline code such as "```a```", not the start of a block.
  // Tilde fences have no such limit.
  if (s[0] == '`' && s.substr(n).find('`') != std::string_view::npos) return std::nullopt;
  return std::make_pair(s[0], n);
}

// Needs three or more of one mark, with blanks allowed between: "- - -" counts, while "--" and
// "-*-" do not.
bool is_thematic_break(std::string_view s) {
  char mark = 0;
  std::size_t count = 0;
  for (char c : s) {
    if (c == ' ' || c == '\t') continue;
    if (c != '-' && c != '*' && c != '_') return false;
    if (mark && c != mark) return false;
    mark = c;
    ++count;
  }
  return count >= 3;
}

// Finds lines that draw a rule and hold no words: "===" under a heading, or "|---|:--|" under a
// table's head. A table rule needs both a pipe and a dash, so ordinary table rows are kept.
bool is_setext_or_table_rule(std::string_view s) {
  std::string_view t = base::text::trim(s);
  if (t.empty()) return false;
  bool all_equals = true, table = t.find('|') != std::string_view::npos;
  bool dash = false;
  for (char c : t) {
    if (c != '=') all_equals = false;
    if (c == '-') dash = true;
    if (c != '|' && c != '-' && c != ':' && c != ' ') table = false;
  }
  return all_equals || (table && dash);
}

// Removes one bullet or number and then a task box: "- [x] ship" gives "ship" and "12) go" gives
// "go". The space after the marker is required, so "2.5 km" is returned unchanged, as is a number
// of more than nine digits.
std::string_view drop_list_marker(std::string_view s) {
  std::string_view rest;
  if (s.size() >= 2 && (s[0] == '-' || s[0] == '*' || s[0] == '+') && s[1] == ' ') {
    rest = s.substr(2);
  } else {
    std::size_t n = 0;
    while (n < s.size() && n < 9 && is_digit(s[n])) ++n;
    if (n == 0 || n + 1 >= s.size() || (s[n] != '.' && s[n] != ')') || s[n + 1] != ' ') return s;
    rest = s.substr(n + 2);
  }
  rest = drop_indent(rest);
  if (rest.size() >= 4 && rest[0] == '[' && (rest[1] == ' ' || lower(rest[1]) == 'x') &&
      rest[2] == ']' && rest[3] == ' ') {
    rest = rest.substr(4);
  }
  return rest;
}

// "## Plan ##" gives "Plan". "#tag" is returned unchanged because no blank follows the mark, and
// "# C#" gives "C#" because its last '#' has no blank before it.
std::string_view drop_heading(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && s[n] == '#') ++n;
  if (n == 0 || n > 6 || (n < s.size() && s[n] != ' ' && s[n] != '\t')) return s;
  std::string_view rest = base::text::trim(s.substr(n));
  // A closing run of '#' after a space goes too.
  std::size_t end = rest.size();
  while (end > 0 && rest[end - 1] == '#') --end;
  if (end == 0) return {};
  if (end < rest.size() && (rest[end - 1] == ' ' || rest[end - 1] == '\t')) {
    rest = base::text::trim(rest.substr(0, end));
  }
  return rest;
}

// Splits the source into lines and strips the block syntax from each. Fence lines and rules leave
// no entry at all, whereas an empty line does, and markdown_plain_text relies on that to find
// paragraph breaks.
std::vector<Line> markdown_lines(std::string_view md) {
  std::vector<Line> lines;
  std::optional<std::pair<char, std::size_t>> fence;
  std::size_t pos = 0;
  while (pos <= md.size()) {
    std::size_t eol = md.find('\n', pos);
    std::string_view line = md.substr(pos, eol == std::string_view::npos ? md.size() - pos : eol - pos);
    // One past the end marks the last line as done. The loop runs while pos <= md.size(), so a
    // text ending in a newline still yields its final empty line.
    pos = eol == std::string_view::npos ? md.size() + 1 : eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view s = drop_indent(line);
    if (fence) {
      auto closing = fence_of(s);
      // The closing fence must use the same character, be at least as long and have nothing after
      // it. Until then lines are kept whole, indent included, and an unclosed fence makes the rest
      // of the text verbatim.
      if (closing && closing->first == fence->first && closing->second >= fence->second &&
          base::text::is_blank(s.substr(closing->second))) {
        fence.reset();
      } else {
        lines.push_back({line, true});
      }
      continue;
    }
    if (auto opening = fence_of(s)) {
      fence = opening;
      continue;
    }
    // Nested quotes are peeled one mark at a time, so "> > hi" becomes "hi" before the other
    // checks see the line.
    while (!s.empty() && s[0] == '>') {
      s.remove_prefix(1);
      if (!s.empty() && s[0] == ' ') s.remove_prefix(1);
      s = drop_indent(s);
    }
    // Must come before the list marker is dropped, or "* * *" would be taken for a list item and
    // leave "* *" behind.
    if (is_thematic_break(s) || is_setext_or_table_rule(s)) continue;
    s = drop_heading(s);
    s = drop_list_marker(s);
    lines.push_back({s, false});
  }
  return lines;
}

// ---- Markdown, inline ----

// The output of one line with the marks that turned out to be syntax taken out at the end.
struct Output {
  std::string text;
  std::vector<bool> gone;
  void put(char c) {
    text += c;
    gone.push_back(false);
  }
  void put(std::string_view s) {
    for (char c : s) put(c);
  }
  void drop(std::size_t at, std::size_t n) {
    for (std::size_t i = at; i < at + n; ++i) gone[i] = true;
  }
  void finish_into(std::string& out) const {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (!gone[i]) out += text[i];
    }
  }
};

// As pairs match, an opener gives up marks from its right end and a closer from its left, so the
// marks still free stay next to each other.
struct Delimiter {
  std::size_t at;     // first mark in the output
  std::size_t count;  // marks not matched yet
};

struct Bracket {
  std::size_t at;    // the '[' in the output
  std::size_t bang;  // the '!' of an image, or npos
};

// For every position, the next position at or after it holding `c` (npos when none).
std::vector<std::size_t> next_positions(std::string_view s, char c) {
  // The extra last entry stays npos, so looking up the position just past the end is valid;
  // inline_plain_text does so for a line ending in "](". Filling the table once from the back
  // spares a new search for each bracket or tag.
  std::vector<std::size_t> next(s.size() + 1, std::string_view::npos);
  for (std::size_t i = s.size(); i-- > 0;) next[i] = s[i] == c ? i : next[i + 1];
  return next;
}

struct BacktickRun {
  std::size_t at, length, match;  // match: index of the closing run, or npos
};

std::vector<BacktickRun> backtick_runs(std::string_view s) {
  std::vector<BacktickRun> runs;
  for (std::size_t i = 0; i < s.size();) {
    // An escaped backtick starts no run. inline_plain_text steps over escapes as well, so the two
    // agree on where runs begin.
    if (s[i] == '\\' && i + 1 < s.size()) {
      i += 2;
      continue;
    }
    if (s[i] != '`') {
      ++i;
      continue;
    }
    std::size_t n = 0;
    while (i + n < s.size() && s[i + n] == '`') ++n;
    runs.push_back({i, n, std::string_view::npos});
    i += n;
  }
  // Each run's closer is the next run of the same length; the runs between a pair are inside its
  // code span and can open nothing. The open runs form a stack in text order, so each run is
  // pushed and popped at most once.
  std::vector<std::size_t> open;              // indices of open runs
  std::unordered_map<std::size_t, bool> has;  // length -> an open run has it
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const std::size_t length = runs[k].length;
    // No two open runs share a length, so one flag per length is enough. In "`a``b`" the runs have
    // lengths 1, 2 and 1: the third pops the middle run, which stays unmatched, and pairs with the
    // first.
    if (has[length]) {
      while (!open.empty()) {
        std::size_t top = open.back();
        open.pop_back();
        has[runs[top].length] = false;
        if (runs[top].length == length) {
          runs[top].match = k;
          break;
        }
      }
    } else {
      open.push_back(k);
      has[length] = true;
    }
  }
  return runs;
}

// Appends the visible text of one line to out. A construct that is recognised consumes its source
// and continues the loop; whatever is not recognised falls through to the end and is copied as it
// stands.
void inline_plain_text(std::string_view s, std::string& out) {
  Output o;
  std::vector<Bracket> brackets;
  std::unordered_map<char, std::vector<Delimiter>> openers;
  const auto closes = next_positions(s, ')');
  const auto runs = backtick_runs(s);
  std::size_t run = 0;
  std::size_t i = 0;
  auto prev_char = [&](std::size_t at) { return at == 0 ? ' ' : s[at - 1]; };
  while (i < s.size()) {
    char c = s[i];
    if (c == '\\' && i + 1 < s.size() && is_ascii_punct(s[i + 1])) {
      o.put(s[i + 1]);
      i += 2;
      continue;
    }
    if (c == '`') {
      while (run < runs.size() && runs[run].at < i) ++run;
      // Runs inside a link target or autolink that was jumped over lie before i and have just been
      // passed, so this is the run that starts at i.
      const BacktickRun& r = runs[run];
      if (r.match != std::string_view::npos) {
        const BacktickRun& end = runs[r.match];
        // The code goes out untouched, without escapes, references or emphasis being read in it.
        o.put(s.substr(r.at + r.length, end.at - (r.at + r.length)));
        i = end.at + end.length;
        run = r.match + 1;
      } else {
        o.put(s.substr(i, r.length));
        i += r.length;
        ++run;
      }
      continue;
    }
    if (c == '&') {
      if (auto ref = character_reference(s.substr(i))) {
        // The decoded text goes straight to the output, so "&#42;" shows an asterisk and cannot
        // open emphasis.
        o.put(ref->second);
        i += ref->first;
        continue;
      }
    }
    if (c == '!' && i + 1 < s.size() && s[i + 1] == '[') {
      // Both positions are taken before the two marks are written: '!' lands at the current size
      // and '[' one after it.
      brackets.push_back({o.text.size() + 1, o.text.size()});
      o.put("![");
      i += 2;
      continue;
    }
    if (c == '[') {
      brackets.push_back({o.text.size(), std::string_view::npos});
      o.put('[');
      ++i;
      continue;
    }
    if (c == ']' && !brackets.empty()) {
      // The innermost open bracket is used up even when no target follows, so "[a]" keeps both of
      // its marks as text.
      Bracket b = brackets.back();
      brackets.pop_back();
      std::size_t close = i + 1 < s.size() && s[i + 1] == '(' ? closes[i + 2] : std::string_view::npos;
      if (close != std::string_view::npos) {
        // One level of parentheses inside the target, as in many web addresses.
        std::string_view target = s.substr(i + 2, close - i - 2);
        // For "[a](b(c))" the first ')' is at 7 and the target so far is "b(c"; as another ')'
        // follows, close moves to 8 and no stray parenthesis is left.
        if (target.find('(') != std::string_view::npos && close + 1 < s.size() &&
            s[close + 1] == ')') {
          ++close;
        }
        // Just the opening marks need dropping, since "](target)" was not written: "[docs](x)"
        // shows "docs" and "![cat](x)" shows "cat".
        o.drop(b.at, 1);
        if (b.bang != std::string_view::npos) o.drop(b.bang, 1);
        i = close + 1;
        continue;
      }
      o.put(']');
      ++i;
      continue;
    }
    if (c == '<') {
      // An autolink: "<scheme:...>" with no white space inside.
      std::size_t j = i + 1;
      while (j < s.size() && j - i <= 33 && (is_alpha(s[j]) || is_digit(s[j]) || s[j] == '+' ||
                                             s[j] == '.' || s[j] == '-')) {
        ++j;
      }
      // The scheme needs two or more characters. A tag such as "<b>" has no colon after its name,
      // so its '<' is copied as text.
      if (j > i + 2 && j < s.size() && s[j] == ':') {
        std::size_t end = j;
        while (end < s.size() && s[end] != '>' && s[end] != '<' && !is_space(s[end])) ++end;
        if (end < s.size() && s[end] == '>') {
          o.put(s.substr(i + 1, end - i - 1));
          i = end + 1;
          continue;
        }
      }
    }
    if (c == '*' || c == '_' || c == '~') {
      std::size_t n = 0;
      while (i + n < s.size() && s[i + n] == c) ++n;
      char before = prev_char(i);
      char after = i + n < s.size() ? s[i + n] : ' ';
      // A run can open when text follows it and can close when text precedes it; punctuation on
      // the inner side counts only with a blank or punctuation on the outer side. Bytes of
      // non-ASCII characters count as letters here.
      bool left = !is_space(after) && (!is_ascii_punct(after) || is_space(before) ||
                                       is_ascii_punct(before));
      bool right = !is_space(before) && (!is_ascii_punct(before) || is_space(after) ||
                                         is_ascii_punct(after));
      bool can_open = left, can_close = right;
      // An underscore between letters can neither open nor close, so "snake_case_name" keeps its
      // marks.
      if (c == '_') {
        can_open = left && (!right || is_ascii_punct(before));
        can_close = right && (!left || is_ascii_punct(after));
      }
      // Strikethrough takes one or two tildes; a longer run is plain text.
      if (c == '~' && n > 2) can_open = can_close = false;
      const std::size_t at = o.text.size();
      o.put(s.substr(i, n));
      i += n;
      Delimiter closer{at, n};
      auto& stack = openers[c];
      if (can_close) {
        while (closer.count > 0 && !stack.empty()) {
          Delimiter& opener = stack.back();
          // In "**a*" the opener has 2 marks and the closer 1, so m is 1: the opener's second mark
          // and the closer are dropped, and "*a" is shown.
          std::size_t m = std::min(opener.count, closer.count);
          o.drop(opener.at + opener.count - m, m);
          o.drop(closer.at, m);
          opener.count -= m;
          closer.at += m;
          closer.count -= m;
          if (opener.count == 0) stack.pop_back();
        }
      }
      // Marks left over after closing may open a new span. This has to follow the closing loop, or
      // the run would match itself.
      if (closer.count > 0 && can_open) stack.push_back(closer);
      continue;
    }
    o.put(c);
    ++i;
  }
  // A hard line break's backslash and trailing spaces do not show.
  std::size_t end = o.text.size();
  while (end > 0 && (o.text[end - 1] == ' ' || o.text[end - 1] == '\t')) o.gone[--end] = true;
  if (end > 0 && o.text[end - 1] == '\\' && !o.gone[end - 1]) o.gone[end - 1] = true;
  o.finish_into(out);
}

// Removes newlines as well as blanks, which lets line_break fold several breaks in a row into one.
void trim_trailing_blanks(std::string& out) {
  while (!out.empty() && is_space(out.back())) out.pop_back();
}

// ---- HTML ----

bool is_block_tag(std::string_view name) {
  static constexpr std::array<std::string_view, 19> kBlocks{
      "p",  "div", "li", "ul", "ol", "tr", "table", "blockquote", "pre", "hr",
      "h1", "h2",  "h3", "h4", "h5", "h6", "dl",    "dt",         "dd"};
  for (auto b : kBlocks) {
    if (name == b) return true;
  }
  return false;
}

}  // namespace

// Accepts a null content, which counts as no reply. An is_falling_back that holds no boolean is
// ignored.
bool is_reply(const base::json::Value* content) {
  if (!content) return false;
  const base::json::Value* relates = content->find("m.relates_to");
  if (!relates || !relates->is_object() || !relates->find("m.in_reply_to")) return false;
  // A thread message names the message before it for clients without threads; it quotes nothing.
  const base::json::Value* falling_back = relates->find("is_falling_back");
  return !(falling_back && falling_back->as_bool() && *falling_back->as_bool());
}

// Drops leading quote lines and the empty line after them: "> hi\n\nyes" gives "yes". If the quote
// or the empty line is missing, the whole body is returned. The result is a view into body and can
// be empty.
std::string_view strip_reply_fallback(std::string_view body) {
  std::size_t pos = 0;
  bool quoted = false;
  while (pos < body.size()) {
    std::size_t eol = body.find('\n', pos);
    if (eol == std::string_view::npos) return body;  // nothing after the quote
    std::string_view line = body.substr(pos, eol - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == ">" || line.starts_with("> ")) {
      quoted = true;
      pos = eol + 1;
      continue;
    }
    if (!quoted || !line.empty()) return body;
    return body.substr(eol + 1);
  }
  return body;
}

// The opening tag may be in either case but must carry no attributes. Without a closing tag the
// input is returned whole, leading white space included.
std::string_view strip_formatted_reply_fallback(std::string_view html) {
  std::string_view lead = base::text::trim_start(html);
  if (!starts_with_ci(lead, kReplyOpen)) return html;
  std::size_t end = find_ci(lead, kReplyClose);
  if (end == std::string_view::npos) return html;
  return base::text::trim_start(lead.substr(end + kReplyClose.size()));
}

std::string markdown_plain_text(std::string_view markdown) {
  std::string out;
  bool blank_pending = false;
  for (const Line& line : markdown_lines(markdown)) {
    std::string text;
    if (line.verbatim) {
      text = std::string(line.text);
    } else {
      inline_plain_text(line.text, text);
    }
    if (base::text::is_blank(text)) {
      // Several blank lines become one, and "a\n\n\nb" gives "a\n\nb". The separator is written
      // just before the next text, so none appears at the start or the end.
      blank_pending = !out.empty();
      continue;
    }
    if (!out.empty()) out += blank_pending ? "\n\n" : "\n";
    blank_pending = false;
    out += text;
  }
  return out;
}

// Block tags and "br" become line breaks, other tags vanish and white space is folded outside
// "pre". "<p>Hi</p><p>a &amp; b</p>" gives "Hi" and "a & b" on two lines.
std::string html_plain_text(std::string_view html) {
  std::string out;
  // A fold of white space still owed to the output. It is written just before the next visible
  // character, so it never starts a line.
  bool space = false;
  int pre = 0;
  auto line_break = [&] {
    trim_trailing_blanks(out);
    if (!out.empty() && out.back() != '\n') out += '\n';
    space = false;
  };
  const auto ends = next_positions(html, '>');
  std::size_t i = 0;
  while (i < html.size()) {
    char c = html[i];
    if (c == '<') {
      if (html.substr(i).starts_with("<!--")) {
        std::size_t end = html.find("-->", i + 4);
        // An unclosed comment swallows the rest of the text.
        i = end == std::string_view::npos ? html.size() : end + 3;
        continue;
      }
      std::size_t end = ends[i];
      std::size_t j = i + 1;
      bool closing = j < html.size() && html[j] == '/';
      if (closing) ++j;
      std::size_t name_start = j;
      while (j < html.size() && (is_alpha(html[j]) || is_digit(html[j]) || html[j] == '-')) ++j;
      // In "a < b" no name follows the '<', and in "1 <b" no '>' does; both fall through and are
      // copied as text.
      if (end == std::string_view::npos || j == name_start) {
        // Not a tag: the '<' is text.
      } else {
        std::string name;
        for (std::size_t k = name_start; k < j; ++k) name += lower(html[k]);
        i = end + 1;
        // The contents of these elements are not message text and are skipped through the end tag,
        // or to the end of the input if there is none. Reply quotes in HTML therefore vanish even
        // when strip_formatted_reply_fallback was not called.
        if (!closing && (name == "script" || name == "style" || name == "mx-reply")) {
          std::size_t stop = find_ci(html, "</" + name, i);
          i = stop == std::string_view::npos ? html.size()
                                             : (ends[stop] == std::string_view::npos
                                                    ? html.size()
                                                    : ends[stop] + 1);
          continue;
        }
        if (name == "br") {
          line_break();
        } else if (is_block_tag(name)) {
          line_break();
          // Counts nesting, and a stray "</pre>" cannot take the count below zero.
          if (name == "pre") pre += closing ? (pre > 0 ? -1 : 0) : 1;
        }
        continue;
      }
    }
    if (c == '&') {
      if (auto ref = character_reference(html.substr(i))) {
        if (space && !out.empty() && out.back() != '\n') out += ' ';
        space = false;
        // Appended to the output and not read again, so "&lt;b&gt;" shows "<b>" and is not taken
        // for a tag.
        out += ref->second;
        i += ref->first;
        continue;
      }
    }
    if (is_space(c)) {
      if (pre > 0) {
        out += c == '\r' ? '\n' : c;
      } else {
        space = true;
      }
      ++i;
      continue;
    }
    if (space && !out.empty() && out.back() != '\n') out += ' ';
    space = false;
    out += c;
    ++i;
  }
  // Text in "pre" is copied with its white space, which the space flag does not cover, so both
  // ends are trimmed here.
  trim_trailing_blanks(out);
  std::size_t start = 0;
  while (start < out.size() && is_space(out[start])) ++start;
  return out.substr(start);
}

std::string preview_text(std::string_view body, const std::string* formatted_html, bool markdown) {
  std::string text;
  if (formatted_html && !base::text::is_blank(*formatted_html)) {
    text = html_plain_text(*formatted_html);
  }
  // Also reached when the HTML held no visible text, for instance a lone "<img>"; the body is then
  // shown instead.
  if (base::text::is_blank(text)) {
    text = markdown ? markdown_plain_text(body) : std::string(body);
  }
  // Runs on whichever text was chosen, so a plain body that is not read as Markdown still has its
  // mention links and @room replaced.
  return mention_preview::render_matrix_mentions_for_preview(text);
}

}  // namespace matrix_core::message_text
