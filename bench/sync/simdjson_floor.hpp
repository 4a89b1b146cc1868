// The floor the parsers are held against: a warm simdjson DOM parse of the same bytes, in the
// process that measures our side. The parser and the padded copy of the text are made once and the
// first parse is not counted, so what is timed is the parse alone, its buffers already grown.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#if defined(TOVRA_HAVE_SIMDJSON)
#include <simdjson.h>
#endif

namespace bench_sync {

// Whether this build has the floor (Debian's libsimdjson-dev).
inline constexpr bool kHaveSimdjson =
#if defined(TOVRA_HAVE_SIMDJSON)
    true;
#else
    false;
#endif

// The median time of `iterations` warm DOM parses of `text`, in milliseconds; absent when simdjson
// is missing or rejects the text (a DOM parse reads the whole document or fails).
inline std::optional<double> simdjson_parse_ms(std::string_view text, int iterations) {
#if defined(TOVRA_HAVE_SIMDJSON)
  using Clock = std::chrono::steady_clock;
  simdjson::padded_string padded(text.data(), text.size());
  simdjson::dom::parser parser;
  std::vector<double> ms;
  for (int k = 0; k <= iterations; ++k) {
    auto t0 = Clock::now();
    simdjson::dom::element doc;
    if (parser.parse(padded).get(doc) != simdjson::SUCCESS) return std::nullopt;
    double took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    // The first parse is the warm-up: it grows the parser's buffers to the text's size.
    if (k > 0) ms.push_back(took);
  }
  if (ms.empty()) return std::nullopt;
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
#else
  (void)text;
  (void)iterations;
  return std::nullopt;
#endif
}

}  // namespace bench_sync
