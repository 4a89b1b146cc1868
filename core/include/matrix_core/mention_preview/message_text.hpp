// The text a reader sees of a message: a reply's body without the quoted copy of the message it
// answers (the fallback older clients put in front), and, for one-line previews, the plain text
// of a Markdown or HTML body. Pure text functions, linear in their input.
#pragma once

#include <string>
#include <string_view>

#include "base/json/value.hpp"

namespace matrix_core::message_text {

// Whether a message content answers another message: its "m.relates_to" holds "m.in_reply_to",
// other than as the fallback of a thread message ("is_falling_back").
bool is_reply(const base::json::Value* content);

// A reply's body without its fallback: the leading lines quoted with "> " (or a bare ">") and the
// blank line that ends them. A body that does not open with such a block, or whose quoted block is
// not followed by a blank line, is returned whole.
std::string_view strip_reply_fallback(std::string_view body);
// A reply's formatted body without the <mx-reply> element it opens with, and the white space
// around it; returned whole when it does not open with one that is closed.
std::string_view strip_formatted_reply_fallback(std::string_view html);

// Markdown source as its rendering reads: emphasis, strike-through and code marks, link and image
// targets, heading, quote and list markers, rules and code fences dropped; escapes resolved.
std::string markdown_plain_text(std::string_view markdown);
// The text of an HTML body: tags dropped, line breaks kept from <br> and the ends of blocks, white
// space collapsed as a browser does outside <pre>, character references decoded.
std::string html_plain_text(std::string_view html);

// What a one-line preview shows of a text message: the text of its HTML body when it has one,
// the plain text of its Markdown when it was written as Markdown, else its body; mentions then
// rendered for reading.
std::string preview_text(std::string_view body, const std::string* formatted_html, bool markdown);

}  // namespace matrix_core::message_text
