/*
 * Rewrites mentions in message text to a short readable form and cuts command and mention prefixes
 * from thread topics. text_char_at steps through UTF-8 one character at a time, and the token and
 * white space scans rest on it. parse_mention_link recognises a single [@label](@target) link,
 * which strip_leading_thread_topic_prefix skips and render_matrix_mentions_for_preview replaces
 * with its label.
 */
#include "matrix_core/mention_preview/mention_preview.hpp"

#include <array>

#include "base/text/text.hpp"

namespace matrix_core {

// pos must be below text.size(). The length comes from the lead byte, and a cut-off or malformed
// sequence counts as one byte, so the result is at least 1 and scanning loops advance. A
// full-width comma, with lead byte 0xEF, gives 3.
TextChar text_char_at(std::string_view text, std::size_t pos) {
  auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (pos + len > text.size()) len = 1;
  for (std::size_t i = 1; i < len; ++i) {
    if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) {
      len = 1;
      break;
    }
  }
  std::string_view ch = text.substr(pos, len);
  return {len, base::text::trim(ch).empty()};
}

namespace {

bool has_white_space(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    TextChar c = text_char_at(text, i);
    if (c.white_space) return true;
    i += c.length;
  }
  return false;
}

}  // namespace

// label and target are views into text, which must outlive them. For "[@Ann](@ann) hi", close is
// 5, at is 7 and end is 11, giving label "Ann", target "@ann" and length 12.
std::optional<MentionLink> parse_mention_link(std::string_view text) {
  if (!text.starts_with("[@")) return std::nullopt;
  std::size_t close = text.find("](@", 2);
  if (close == std::string_view::npos) return std::nullopt;
  std::size_t at = close + 2;
  std::size_t end = text.find(')', at + 1);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view target = text.substr(at, end - at);
  bool ok = target == "@room" || (target.size() > 1 && !has_white_space(target.substr(1)));
  if (!ok) return std::nullopt;
  std::string_view label = text.substr(2, close - 2);
  if (base::text::is_blank(label)) return std::nullopt;
  return MentionLink{label, target, end + 1};
}

std::string_view leading_token(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  while (end < text.size()) {
    TextChar c = text_char_at(text, end);
    if (c.white_space) break;
    end += c.length;
  }
  return text.substr(pos, end - pos);
}

namespace mention_preview {

// Returns the body unchanged when no prefix was consumed or nothing follows the prefixes, so a
// lone "/plan" still shows. "/thread @ann Ship it" gives "Ship it".
std::string strip_leading_thread_topic_prefix(std::string_view body) {
  if (body.empty()) return {};
  std::size_t pos = 0;
  bool consumed = false;
  for (;;) {
    while (pos < body.size() && body[pos] != '\n') {
      TextChar c = text_char_at(body, pos);
      if (!c.white_space) break;
      pos += c.length;
    }
    if (pos >= body.size() || body[pos] == '\n') break;
    std::string_view token = leading_token(body, pos);
    if (token == "/plan" || token == "/thread") {
      pos += token.size();
      consumed = true;
      continue;
    }
    // Has to look at the text and not at the token, because a label may hold spaces and the token
    // ends at the first one.
    if (auto link = parse_mention_link(body.substr(pos))) {
      pos += link->length;
      consumed = true;
      continue;
    }
    if (token.empty()) break;
    bool take = false;
    if (token.starts_with('@')) {
      take = true;
    } else if (token.starts_with('!') || token.starts_with('#') || token.starts_with('$')) {
      std::size_t colon = token.find(':');
      // At least one character must stand between the sign and the colon: "#a:b" is taken, while
      // "#:b" and "#1" stay as topic text.
      take = colon != std::string_view::npos && colon >= 2;
    }
    if (!take) break;
    pos += token.size();
    consumed = true;
  }
  if (!consumed) return std::string(body);
  std::string_view rest = base::text::trim(body.substr(pos));
  if (rest.empty()) return std::string(body);
  return std::string(rest);
}

namespace {

constexpr std::array<std::string_view, 12> kRoomMentionFollowers = {
    "!", ",", ".", ":", ";", "?", "！", "，", "：", "；", "？", "。"};

bool followed_ok(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return true;
  if (text_char_at(text, pos).white_space) return true;
  for (auto f : kRoomMentionFollowers) {
    if (text.substr(pos).starts_with(f)) return true;
  }
  return false;
}

}  // namespace

// Works in two passes: links become @label first, then @room is replaced in that result, so a link
// labelled "room" is translated too.
std::string render_matrix_mentions_for_preview(std::string_view body) {
  std::string linked;
  linked.reserve(body.size());
  for (std::size_t pos = 0; pos < body.size();) {
    std::size_t hit = body.find("[@", pos);
    if (hit == std::string_view::npos) {
      linked.append(body.substr(pos));
      break;
    }
    linked.append(body.substr(pos, hit - pos));
    if (auto link = parse_mention_link(body.substr(hit))) {
      linked += '@';
      linked.append(link->label);
      pos = hit + link->length;
    } else {
      linked.append("[@");
      pos = hit + 2;
    }
  }
  std::string out;
  out.reserve(linked.size());
  bool prev_ws = true;  // the start of the text counts as a boundary
  for (std::size_t pos = 0; pos < linked.size();) {
    // "@room, hi" is changed, while "a@room" and "@rooms" stay. In "@room,@room" the second one
    // stays, since a comma before it is no boundary.
    if (prev_ws && std::string_view(linked).substr(pos).starts_with("@room") &&
        followed_ok(linked, pos + 5)) {
      out.append("@所有人");
      pos += 5;
      prev_ws = false;
      continue;
    }
    TextChar c = text_char_at(linked, pos);
    out.append(linked, pos, c.length);
    prev_ws = c.white_space;
    pos += c.length;
  }
  return out;
}

}  // namespace mention_preview

}  // namespace matrix_core
