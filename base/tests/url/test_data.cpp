/*
 * Reads the JSON data files for the URL tests and keeps each parsed result for the life of the
 * program. A file's text first has its lone surrogate escapes replaced, then goes to the strict
 * JSON parser, and the value lands in a cache keyed by file name. A mutex guards that cache, and a
 * file that cannot be read or parsed ends the program.
 */
#include "url/test_data.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace base::url::testing {
namespace {

// Reads four hex digits at the given position, or returns -1 when fewer remain or one is not hex.
// Valid results lie between 0 and 0xFFFF, so -1 cannot be mistaken for one.
int hex4(std::string_view s, std::size_t at) {
  if (at + 4 > s.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = s[i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      // Setting bit 0x20 folds upper case into lower case: 'C' (0x43) becomes 'c' (0x63), which
      // gives 12.
      d = (c | 0x20) - 'a' + 10;
    } else {
      return -1;
    }
    value = value * 16 + d;
  }
  return value;
}

// The data feeds lone surrogates to the parser, which a browser turns into U+FFFD before the
// parser sees them; strict JSON rejects them, so they are replaced here in the escaped text.
std::string replace_lone_surrogate_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    // Other escapes are copied as a pair. In an escaped backslash followed by "uD800", the second
    // backslash therefore does not start a new escape.
    if (text[i + 1] != 'u') {
      out.append(text.substr(i, 2));
      ++i;
      continue;
    }
    const int unit = hex4(text, i + 2);
    const bool lead = unit >= 0xD800 && unit <= 0xDBFF;
    const bool trail = unit >= 0xDC00 && unit <= 0xDFFF;
    // A full pair takes twelve characters, from i to i + 11, and is kept whole.
    if (lead && i + 11 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
      const int next = hex4(text, i + 8);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text.substr(i, 12));
        i += 11;
        continue;
      }
    }
    if (lead || trail) {
      out += "\\uFFFD";
    } else {
      // A malformed escape, for which hex4 gave -1, is also copied as it stands and left to the
      // JSON parser.
      out.append(text.substr(i, 6));
    }
    // Five here and one from the loop step over the six characters of the escape.
    i += 5;
  }
  return out;
}

}  // namespace

const base::json::Value& load_test_data(std::string_view name) {
  static std::mutex mutex;
  static std::map<std::string, base::json::Value, std::less<>> cache;
  // The lock is held through loading, so two threads cannot parse the same file twice.
  std::lock_guard lock(mutex);
  if (auto it = cache.find(name); it != cache.end()) return it->second;

  const std::string path = std::string(TOVRA_TEST_DATA_DIR) + "/" + std::string(name);
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  if (!file) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::abort();
  }
  auto value = base::json::parse(replace_lone_surrogate_escapes(content.str()));
  if (!value) {
    std::fprintf(stderr, "cannot parse %s: %s\n", path.c_str(), value.error().message.c_str());
    std::abort();
  }
  // Map nodes do not move when others are inserted and no entry is erased, so the returned
  // reference stays valid.
  return cache.emplace(std::string(name), std::move(*value)).first->second;
}

const base::json::String* string_member(const base::json::Value& object, std::string_view key) {
  const base::json::Value* member = object.find(key);
  return member == nullptr ? nullptr : member->as_string();
}

}  // namespace base::url::testing
