#pragma once
// Just enough JSON for the shell's own seams: the shell passes JSON around as text, so it only
// needs to quote strings, check that a text is one JSON value, and pick members out of an
// object (built-in command arguments, the settings and window-state files).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell::json {

// A JSON string literal for `text`: quotation mark and backslash escaped, U+0000..U+001F as
// \b \t \n \f \r or \u00xx (lower-case hex); everything else unchanged.
std::string quote(std::string_view text);
void append_quoted(std::string& out, std::string_view text);

// True when `text` is exactly one JSON value, optionally surrounded by white space.
bool is_valid(std::string_view text);

// The members of a JSON object in document order: decoded key and the raw text of its value.
// Nothing when `text` is not a valid JSON object.
std::optional<std::vector<std::pair<std::string, std::string>>> object_members(
    std::string_view text);

// The raw text of the first member named `key` of the object `text`.
std::optional<std::string> member(std::string_view object_text, std::string_view key);

// The elements of a JSON array as raw texts.
std::optional<std::vector<std::string>> array_elements(std::string_view text);

// Typed readers of one raw value; nothing when the value has another type.
std::optional<std::string> as_string(std::string_view raw);
std::optional<double> as_number(std::string_view raw);
std::optional<std::int64_t> as_integer(std::string_view raw);
std::optional<bool> as_bool(std::string_view raw);
bool is_null(std::string_view raw);

// Convenience: a member read with a typed reader.
std::optional<std::string> string_member(std::string_view object_text, std::string_view key);
std::optional<bool> bool_member(std::string_view object_text, std::string_view key);
std::optional<double> number_member(std::string_view object_text, std::string_view key);

}  // namespace shell::json
