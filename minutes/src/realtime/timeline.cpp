/*
 * Keeps transcript segments in a list ordered by start and source rank; an incoming one updates a
 * kept one, is added or is dropped. push places it in time, asks find_match what it updates,
 * changes the list and logs the change through record. segments_ and serials_ run in parallel, and
 * by_key_, interims_ and order_keys_ refer to segments by serial, so they stay valid when
 * positions shift. A segment must leave these indexes before its fields change and enter them
 * again afterwards. While sorted_ is false, find_match scans the list.
 */
#include "minutes/realtime/timeline.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "base/text/text.hpp"

namespace minutes::realtime {
namespace {

using Segment = minutes::records::RealtimeTranscriptSegment;
using matrix_core::TranscriptSource;

constexpr std::string_view kAnonymousPrefix = "anonymous-native:";
constexpr std::uint64_t kDefaultReachMs = 2000;
constexpr std::size_t kInsertionSortLimit = 20;

bool has_start(const Segment& s) { return s.meeting_elapsed_ms || s.start_ms || s.time_ms; }

std::uint64_t start_of(const Segment& s) {
  return s.meeting_elapsed_ms.value_or(s.start_ms.value_or(s.time_ms.value_or(0)));
}

std::uint64_t end_of(const Segment& s) { return s.meeting_elapsed_end_ms.value_or(s.end_ms.value_or(0)); }

// Breaks ties between segments with the same start: the lower rank goes first, microphone and
// mixed audio are equal, and an absent source goes last.
std::uint8_t source_rank(const std::optional<TranscriptSource>& source) {
  if (!source) return 3;
  switch (*source) {
    case TranscriptSource::Mixed:
    case TranscriptSource::Microphone: return 0;
    case TranscriptSource::SystemAudio: return 1;
    case TranscriptSource::RecordingPen: return 2;
  }
  return 3;
}

// The changes kept for a reader that does not take them.
constexpr std::size_t kMaxChanges = 4096;

bool same_stream(const Segment& a, const Segment& b) {
  return a.source == b.source && a.session_epoch == b.session_epoch && a.asr_session_id == b.asr_session_id;
}

// How far an earlier segment reaches for a later one to continue it.
std::uint64_t reach_of(const Segment& p) {
  // push writes an end into what it keeps, so the defaults serve segments that did not go through
  // it. A start of 5000 without an end reaches to 7000.
  if (p.meeting_elapsed_end_ms || p.end_ms) return end_of(p);
  if (has_start(p)) return start_of(p) + kDefaultReachMs;
  return kDefaultReachMs;
}

bool sorts_before(const Segment& a, const Segment& b) {
  const auto ka = std::pair(start_of(a), source_rank(a.source));
  const auto kb = std::pair(start_of(b), source_rank(b.source));
  return ka < kb;
}

// Stable by (start, source rank): insertion sort for short lists, a merge sort above; each
// serial moves with its segment.
void sort_by_rule(std::vector<Segment>& segments, std::vector<std::uint64_t>& serials) {
  if (segments.size() <= kInsertionSortLimit) {
    for (std::size_t i = 1; i < segments.size(); ++i) {
      for (std::size_t j = i; j > 0 && sorts_before(segments[j], segments[j - 1]); --j) {
        std::swap(segments[j], segments[j - 1]);
        std::swap(serials[j], serials[j - 1]);
      }
    }
    return;
  }
  // Sorting positions instead of segments gives one order that can be applied to both vectors,
  // each position being moved from once.
  std::vector<std::size_t> order(segments.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return sorts_before(segments[a], segments[b]); });
  std::vector<Segment> sorted_segments;
  std::vector<std::uint64_t> sorted_serials;
  sorted_segments.reserve(order.size());
  sorted_serials.reserve(order.size());
  for (std::size_t i : order) {
    sorted_segments.push_back(std::move(segments[i]));
    sorted_serials.push_back(serials[i]);
  }
  segments = std::move(sorted_segments);
  serials = std::move(sorted_serials);
}

enum class Match { None, Weak, Strong };

std::pair<std::uint64_t, std::uint8_t> order_key(const Segment& s) { return {start_of(s), source_rank(s.source)}; }

// The stream a segment belongs to (source, epoch, upstream session) as a text that is the same
// for two segments only when their streams are.
std::string stream_key(const Segment& s) {
  // The length before the session text keeps its end unambiguous, and + or - tells an empty
  // session from an absent one. No source, epoch 4 and session abc give -4,+3:abc.
  std::string out;
  out.push_back(s.source ? static_cast<char>('0' + static_cast<int>(*s.source)) : '-');
  out += s.session_epoch ? std::to_string(*s.session_epoch) : std::string("-");
  if (s.asr_session_id) {
    out += ",+" + std::to_string(s.asr_session_id->size()) + ":" + *s.asr_session_id;
  } else {
    out += ",-";
  }
  return out;
}

using timeline_rules::lookup_keys;

// Whether a new segment, placed at [start, end], updates `p`: by identifier, sequence or the same
// words (strong), or as the continuation of an interim result (weak).
Match match_of(const Segment& segment, std::uint64_t start, std::uint64_t end, const Segment& p) {
  if (!same_stream(segment, p)) return Match::None;
  const bool has_id = segment.segment_id.has_value();
  const std::uint64_t p_start = start_of(p);
  const std::uint64_t p_end = end_of(p);
  if (has_id && !segment.segment_id->empty() && p.segment_id && !p.segment_id->empty() &&
      *p.segment_id == *segment.segment_id) {
    return Match::Strong;
  }
  if (segment.sequence && p.sequence && *segment.sequence == *p.sequence) return Match::Strong;
  // The same words count only when the two spans overlap or touch: 1000 to 2000 and 2000 to 2500
  // match, while a phrase repeated later does not.
  if (p_start <= end && start <= p_end && base::text::trim(p.text) == base::text::trim(segment.text)) return Match::Strong;
  // A final without an identifier may finish an interim whose own identifier is missing or was
  // made up by push. An interim with any other identifier is not taken over this way.
  if (segment.final_segment && !p.final_segment && !has_id &&
      (!p.segment_id || p.segment_id->starts_with(kAnonymousPrefix)) && start <= reach_of(p)) {
    return Match::Weak;
  }
  if (!segment.final_segment && !p.final_segment && start <= reach_of(p)) return Match::Weak;
  return Match::None;
}

}  // namespace

namespace timeline_rules {
std::uint64_t start_of(const Segment& s) { return realtime::start_of(s); }
std::uint64_t end_of(const Segment& s) { return realtime::end_of(s); }
std::uint64_t reach_of(const Segment& s) { return realtime::reach_of(s); }
bool sorts_before(const Segment& a, const Segment& b) { return realtime::sorts_before(a, b); }
// Builds one key for each strong rule in match_of: identifier, sequence and trimmed text. A strong
// rule added there needs a key here, or the indexed search in find_match will not see its matches.
// The text key is always present, even for empty text.
std::vector<std::string> lookup_keys(const Segment& s) {
  const std::string stream = stream_key(s);
  std::vector<std::string> keys;
  if (s.segment_id && !s.segment_id->empty()) keys.push_back(stream + "#i" + *s.segment_id);
  if (s.sequence) keys.push_back(stream + "#s" + std::to_string(*s.sequence));
  keys.push_back(stream + "#t" + std::string(base::text::trim(s.text)));
  return keys;
}
bool replaces(const Segment& incoming, const Segment& existing) {
  return match_of(incoming, start_of(incoming), end_of(incoming), existing) != Match::None;
}
}  // namespace timeline_rules

// Translates a change of the whole list into an edit of a view on its last entries. change.size is
// the size after the change, so with 105 entries and a window of 100 the view begins at 5, and an
// insert at 104 becomes one at 99. That position counts after the oldest visible entry has gone.
WindowEdit window_edit(const TimelineChange& change, std::size_t window) {
  const std::size_t first = change.size > window ? change.size - window : 0;
  switch (change.kind) {
    case TimelineChange::Kind::Reordered: return {WindowEdit::Kind::Reload, 0, false};
    case TimelineChange::Kind::Replaced:
      if (change.index < first) return {};
      return {WindowEdit::Kind::Replace, change.index - first, false};
    case TimelineChange::Kind::Inserted:
      // Inserted before the newest: they stay as they were.
      if (change.index < first) return {};
      return {WindowEdit::Kind::Insert, change.index - first, change.size > window};
  }
  return {};
}

// Searches for the stored order key of the serial, then walks the run of segments sharing that
// key. The binary search needs a sorted list, so find_match does not come here while sorted_ is
// false.
std::optional<std::size_t> TranscriptTimeline::index_of(std::uint64_t serial) const {
  const auto known = order_keys_.find(serial);
  if (known == order_keys_.end()) return std::nullopt;
  const auto key = known->second;
  auto it = std::lower_bound(segments_.begin(), segments_.end(), key,
                             [](const Segment& s, const auto& k) { return order_key(s) < k; });
  for (auto i = static_cast<std::size_t>(it - segments_.begin()); i < segments_.size(); ++i) {
    if (serials_[i] == serial) return i;
    if (order_key(segments_[i]) != key) break;
  }
  return std::nullopt;
}

void TranscriptTimeline::index_add(std::size_t i) {
  const std::uint64_t serial = serials_[i];
  for (std::string& key : lookup_keys(segments_[i])) by_key_[std::move(key)].push_back(serial);
  if (!segments_[i].final_segment) interims_.emplace(reach_of(segments_[i]), serial);
  order_keys_[serial] = order_key(segments_[i]);
}

// Works out the keys and the reach again from the segment as it stands, so it must run before any
// field is changed; otherwise entries stay behind under the old keys.
void TranscriptTimeline::index_remove(std::size_t i) {
  const std::uint64_t serial = serials_[i];
  for (const std::string& key : lookup_keys(segments_[i])) {
    auto it = by_key_.find(key);
    if (it == by_key_.end()) continue;
    auto& held = it->second;
    if (auto at = std::find(held.begin(), held.end(), serial); at != held.end()) held.erase(at);
    if (held.empty()) by_key_.erase(it);
  }
  if (!segments_[i].final_segment) {
    auto [from, to] = interims_.equal_range(reach_of(segments_[i]));
    if (auto at = std::find_if(from, to, [&](const auto& entry) { return entry.second == serial; }); at != to) {
      interims_.erase(at);
    }
  }
  order_keys_.erase(serial);
}

std::optional<std::pair<std::size_t, bool>> TranscriptTimeline::find_match(const Segment& segment,
                                                                           std::uint64_t start,
                                                                           std::uint64_t end) const {
  // The first segment in order that the new one updates. In an ordered list the candidates are
  // found by their keys and placed by their order; otherwise every segment is looked at.
  std::optional<std::pair<std::size_t, bool>> found;
  // Keeps the lowest matching position whatever order the candidates come in. match_of still
  // decides, because a shared key is only a hint: the text key, for one, says nothing about the
  // times.
  auto consider = [&](std::size_t i) {
    if (found && found->first <= i) return;
    const Match m = match_of(segment, start, end, segments_[i]);
    if (m != Match::None) found = std::pair(i, m == Match::Strong);
  };
  if (!indexed_ || !sorted_) {
    for (std::size_t i = 0; i < segments_.size() && !found; ++i) consider(i);
    return found;
  }
  auto consider_serial = [&](std::uint64_t serial) {
    if (const auto i = index_of(serial)) consider(*i);
  };
  for (const std::string& key : lookup_keys(segment)) {
    if (auto it = by_key_.find(key); it != by_key_.end()) {
      for (std::uint64_t serial : it->second) consider_serial(serial);
    }
  }
  // An interim result is continued only by a segment starting within its reach.
  for (auto it = interims_.lower_bound(start); it != interims_.end(); ++it) consider_serial(it->second);
  return found;
}

TimelineChanges TranscriptTimeline::take_changes() { return std::exchange(changes_, TimelineChanges{}); }

// Passes the change through for push to return, whether or not it is logged. When 4096 changes are
// waiting, the next one empties the log and marks it incomplete, and later ones are not logged
// while that mark stands.
TimelineChange TranscriptTimeline::record(TimelineChange change) {
  if (!changes_.complete) return change;
  if (changes_.changes.size() >= kMaxChanges) {
    changes_.changes.clear();
    changes_.complete = false;
    return change;
  }
  changes_.changes.push_back(change);
  return change;
}

// Prefers start_ms and time_ms and falls back to the meeting time, unlike start_of: a start_ms of
// 500 with a meeting time of 10000 gives 500 here.
std::uint64_t push_start_key(const Segment& s) {
  return s.start_ms.value_or(s.time_ms.value_or(s.meeting_elapsed_ms.value_or(0)));
}

std::uint64_t push_end_key(const Segment& s) { return s.end_ms.value_or(push_start_key(s)); }

// Takes one segment in and returns the change it made, or nothing when a late interim was dropped.
// A fallback_start of 0 means that there is none.
std::optional<TimelineChange> TranscriptTimeline::push(Segment segment, std::uint64_t fallback_start,
                                                       std::uint64_t fallback_end) {
  // The segment's place on the meeting's time line.
  std::uint64_t start = 0;
  if (has_start(segment)) {
    start = start_of(segment);
  } else if (fallback_start != 0) {
    start = fallback_start;
  } else {
    for (const Segment& p : segments_) {
      const std::uint64_t known = (p.meeting_elapsed_end_ms || p.end_ms) ? end_of(p) : start_of(p);
      start = std::max(start, known);
    }
  }
  std::uint64_t end = 0;
  if (segment.meeting_elapsed_end_ms) {
    end = *segment.meeting_elapsed_end_ms;
  } else if (segment.end_ms) {
    if (segment.meeting_elapsed_ms && segment.start_ms) {
      // start_ms and end_ms may run on another clock than the meeting time, so only their
      // difference is used: 500 to 1700 at meeting time 10000 ends at 11200. A reversed span
      // counts as 0.
      end = start + (*segment.end_ms > *segment.start_ms ? *segment.end_ms - *segment.start_ms : 0);
    } else {
      end = *segment.end_ms;
    }
  } else {
    end = std::max(start, fallback_end);
  }
  const bool had_span = segment.start_ms && segment.end_ms;
  segment.meeting_elapsed_ms = start;
  segment.meeting_elapsed_end_ms = end;
  if (had_span) {
    segment.start_ms = start;
    segment.end_ms = std::max(start, end);
  } else {
    segment.start_ms.reset();
    segment.end_ms.reset();
    segment.time_ms = start;
  }

  // The segment this one updates, if any.
  const bool anonymous = !segment.segment_id && !segment.sequence;
  // Matched by identifier, sequence or the same words when strong.
  if (const auto match = find_match(segment, start, end)) {
    const auto [i, strong] = *match;
    Segment& p = segments_[i];
    // A late interim never undoes the final result of the same words.
    if (strong && !segment.final_segment && p.final_segment) return std::nullopt;
    // The update takes over the identifier of the entry, so that entry keeps its identity for
    // readers and later matches.
    if (anonymous) segment.segment_id = p.segment_id;
    // The old keys must go while the old fields are still there. The serial stays the same.
    index_remove(i);
    p = std::move(segment);
    index_add(i);
    // Replacing does not sort; the next append sorts the whole list again if this broke its order.
    if ((i > 0 && sorts_before(segments_[i], segments_[i - 1])) ||
        (i + 1 < segments_.size() && sorts_before(segments_[i + 1], segments_[i]))) {
      sorted_ = false;
    }
    return record({TimelineChange::Kind::Replaced, i, segments_.size(), std::make_shared<const Segment>(p)});
  }
  if (anonymous) {
    ++anonymous_counter_;
    segment.segment_id = std::string(kAnonymousPrefix) + std::to_string(anonymous_counter_);
  }
  if (sorted_) {
    // Sorting a sorted list with one segment appended stably puts it after its equals.
    const auto at = std::upper_bound(segments_.begin(), segments_.end(), segment, sorts_before);
    const auto index = static_cast<std::size_t>(at - segments_.begin());
    segments_.insert(at, std::move(segment));
    serials_.insert(serials_.begin() + static_cast<std::ptrdiff_t>(index), next_serial_++);
    index_add(index);
    return record({TimelineChange::Kind::Inserted, index, segments_.size(),
                   std::make_shared<const Segment>(segments_[index])});
  }
  // The order was broken by an earlier replacement, so the new segment is appended and everything
  // sorted again. Positions may shift anywhere, so the change names no single segment.
  segments_.push_back(std::move(segment));
  serials_.push_back(next_serial_++);
  // Indexing before the sort works because the indexes hold serials, which travel with their
  // segments.
  index_add(segments_.size() - 1);
  sort_by_rule(segments_, serials_);
  sorted_ = true;
  return record({TimelineChange::Kind::Reordered, 0, segments_.size(), nullptr});
}

}  // namespace minutes::realtime
