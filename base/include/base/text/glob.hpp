#pragma once
// Wildcard patterns over bytes: the globs of capability scopes, event filters and push rules.

#include <string_view>

namespace base::text {

struct GlobOptions {
  // `?` stands for any one byte; otherwise it matches only itself.
  bool question_mark = false;
};

// Whether `text` matches `pattern`, in which `*` stands for any run of bytes (also none) and every
// other byte for itself. Iterative with one back-track point (the last `*`): no recursion, and at
// most pattern length × text length steps on any input.
bool glob_match(std::string_view pattern, std::string_view text, GlobOptions options = {});

}  // namespace base::text
