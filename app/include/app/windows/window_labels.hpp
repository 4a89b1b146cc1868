#pragma once
// Sets of window labels made of whole labels and label families (a prefix followed by any text,
// possibly none).

#include <span>
#include <string_view>

namespace app {

// True when `label` is one of `labels` or begins with one of `families`.
bool label_in(std::string_view label, std::span<const std::string_view> labels,
              std::span<const std::string_view> families);

}  // namespace app
