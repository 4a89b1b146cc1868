/*
 * Joins the transcripts of several sessions into one ordered list. merge_transcripts replays the
 * segments through a fresh timeline, which settles duplicates and continuations. TranscriptMerge
 * avoids that replay: read has follow copy each session's changes into kept entries, while add and
 * remove count the pairs that could affect each other. When kept_merge_holds finds none, read only
 * sorts the entries and reuses their rewritten forms; otherwise it falls back to
 * merge_transcripts. Both ways use the same MeetingTranscriptIdentity.
 */
#include "minutes/realtime/merge.hpp"

#include <algorithm>

#include "minutes/realtime/timeline.hpp"

namespace minutes::realtime {
namespace {

using Segment = minutes::records::RealtimeTranscriptSegment;
namespace rules = timeline_rules;

bool overlaps(const Segment& a, const Segment& b) {
  // Both ends are included, so 0 to 1000 and 1000 to 2000 overlap.
  return rules::start_of(a) <= rules::end_of(b) && rules::start_of(b) <= rules::end_of(a);
}

}  // namespace

std::vector<Segment> merge_transcripts(std::vector<std::pair<TranscriptSource, std::vector<Segment>>> transcripts) {
  TranscriptTimeline timeline;
  for (auto& [source, segments] : transcripts) {
    for (auto& segment : segments) {
      if (!segment.source) segment.source = source;
      // Both keys are read before the push, because the segment is moved in the same call.
      const std::uint64_t start = push_start_key(segment);
      const std::uint64_t end = push_end_key(segment);
      timeline.push(std::move(segment), start, end);
    }
  }
  const auto& all = timeline.segments();
  // Keeps the newest segments: the excess is cut from the front of the ordered list.
  const std::size_t from = all.size() > kMaxStateSegments ? all.size() - kMaxStateSegments : 0;
  return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
}

// One segment of a session's newest 2000, its source filled in, and its rewritten form once the
// identity has been applied to it.
struct TranscriptMerge::Entry {
  Segment segment;
  // Empty until the kept merge first outputs this entry. A changed segment gets a new Entry, so a
  // stale form is never reused.
  std::optional<Segment> rewritten;
  // The identifier and sequence keys; the key made from the words is kept apart in text_key
  // because it collides under a different rule.
  std::vector<std::string> keys;
  std::string text_key;
};

// What the merge holds of one session: its newest segments in its timeline's order.
struct TranscriptMerge::Source {
  TranscriptSource source = TranscriptSource::Mixed;
  std::vector<std::shared_ptr<Entry>> entries;
  // False until the first full load, since single changes make sense only on top of a complete
  // list.
  bool following = false;
};

TranscriptMerge::TranscriptMerge() = default;
// Defined here because Entry and Source are complete only in this file, and destroying the owned
// Source objects needs the full type.
TranscriptMerge::~TranscriptMerge() = default;

void TranscriptMerge::clear() {
  // The counters and maps describe these entries, and texts_ points into them, so all of it is
  // cleared together.
  sources_.clear();
  session_id_.reset();
  key_counts_.clear();
  texts_.clear();
  collisions_ = unnamed_ = foreign_ = 0;
}

void TranscriptMerge::add(Entry& e) {
  const Segment& s = e.segment;
  // Two segments sharing an identifier or a sequence collide; with the same words, only when
  // their times overlap.
  e.keys = rules::lookup_keys(s);
  // Relies on lookup_keys returning at least one key, with the text key last.
  e.text_key = std::move(e.keys.back());
  e.keys.pop_back();
  // Adds the number of earlier holders of the key: the second adds 1 and the third adds 2, which
  // makes 3 colliding pairs.
  for (const std::string& key : e.keys) collisions_ += key_counts_[key]++;
  auto& same_words = texts_[e.text_key];
  // Runs before the entry joins the list, so it is not compared with itself.
  for (const Entry* other : same_words) collisions_ += overlaps(other->segment, s);
  same_words.push_back(&e);
  unnamed_ += !s.segment_id && !s.sequence;
}

void TranscriptMerge::remove(Entry& e) {
  const Segment& s = e.segment;
  for (const std::string& key : e.keys) {
    auto it = key_counts_.find(key);
    // Undoes the count in add: the third holder leaving takes off 2 and leaves the one pair of the
    // other two.
    collisions_ -= --it->second;
    if (it->second == 0) key_counts_.erase(it);
  }
  auto it = texts_.find(e.text_key);
  auto& same_words = it->second;
  // Finds the entry by address, so it must have been added once and not yet removed. Taking it out
  // first keeps it from being compared with itself below.
  same_words.erase(std::find(same_words.begin(), same_words.end(), &e));
  for (const Entry* other : same_words) collisions_ -= overlaps(other->segment, s);
  if (same_words.empty()) texts_.erase(it);
  unnamed_ -= !s.segment_id && !s.sequence;
}

void TranscriptMerge::insert(Source& source, std::size_t at, std::shared_ptr<Entry> entry) {
  if (!entry->segment.source) {
    // From here on the source is set, which erase depends on when it dereferences it.
    entry->segment.source = source.source;
  } else if (*entry->segment.source != source.source) {
    // A segment naming another source than its session's rules out the kept merge until it is
    // erased.
    ++foreign_;
  }
  add(*entry);
  source.entries.insert(source.entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
}

void TranscriptMerge::erase(Source& source, std::size_t at) {
  Entry& e = *source.entries[at];
  // Must precede the removal from the vector, which may free the entry while texts_ still points
  // to it.
  remove(e);
  foreign_ -= *e.segment.source != source.source;
  source.entries.erase(source.entries.begin() + static_cast<std::ptrdiff_t>(at));
}

void TranscriptMerge::follow(Source& source, const RealtimeAsrStateHandle& handle) {
  auto entry_of = [](const Segment& s) {
    auto e = std::make_shared<Entry>();
    e->segment = s;
    return e;
  };
  // Empties the list through erase rather than clear, because the counters and maps are shared
  // with the other sessions.
  auto restart = [&](TranscriptTimeline& timeline) {
    while (!source.entries.empty()) erase(source, source.entries.size() - 1);
    const auto& all = timeline.segments();
    const std::size_t from = all.size() > kMaxStateSegments ? all.size() - kMaxStateSegments : 0;
    for (std::size_t i = from; i < all.size(); ++i) insert(source, source.entries.size(), entry_of(all[i]));
    source.following = true;
  };
  handle.with_timeline([&](TranscriptTimeline& timeline) {
    // The changes are taken from the timeline, so each has to be applied or covered by a reload; a
    // skipped one would leave this copy out of step.
    TimelineChanges taken = timeline.take_changes();
    // The first call, or an incomplete list of changes, reads the whole timeline again.
    if (!source.following || !taken.complete) return restart(timeline);
    for (const TimelineChange& change : taken.changes) {
      const WindowEdit edit = window_edit(change, kMaxStateSegments);
      switch (edit.kind) {
        case WindowEdit::Kind::None: break;
        // The list as it stands holds this and every later change.
        case WindowEdit::Kind::Reload: return restart(timeline);
        case WindowEdit::Kind::Replace:
          // Erasing and inserting corrects the collision counts and drops the cached rewritten
          // form along with the old entry.
          erase(source, edit.index);
          insert(source, edit.index, entry_of(*change.segment));
          break;
        case WindowEdit::Kind::Insert:
          // The front goes first, so edit.index counts positions in the shortened list.
          if (edit.drop_front) erase(source, 0);
          insert(source, edit.index, entry_of(*change.segment));
          break;
      }
    }
  });
}

bool TranscriptMerge::kept_merge_holds() const {
  // One collision, unnamed segment or foreign source is enough to need the full replay, in which
  // segments may update one another.
  if (collisions_ != 0 || unnamed_ != 0 || foreign_ != 0) return false;
  for (const auto& [key, source] : sources_) {
    const auto& entries = source->entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Segment& p = entries[i]->segment;
      // Each session's list must already be in sort order; a neighbour out of place means sorting
      // could differ from the replay.
      if (i + 1 < entries.size() && rules::sorts_before(entries[i + 1]->segment, p)) return false;
      // Only interim results are tested for being replaced by a later segment.
      if (p.final_segment) continue;
      // An interim result that a later segment continues: the timeline is in order, so only the
      // segments starting within its reach can.
      const std::uint64_t reach = rules::reach_of(p);
      for (std::size_t j = i + 1; j < entries.size() && rules::start_of(entries[j]->segment) <= reach; ++j) {
        if (rules::replaces(entries[j]->segment, p)) return false;
      }
    }
  }
  return true;
}

void TranscriptMerge::read(const std::vector<std::pair<TranscriptSource, const RealtimeAsrStateHandle*>>& sessions,
                           const std::optional<std::string>& session_id, MeetingTranscriptIdentity& identity,
                           std::vector<Segment>& transcript, std::optional<std::uint64_t>& last_sequence) {
  // The session id goes into the identity hashes, so another id makes the cached rewritten
  // segments invalid, as does a changed set of sources.
  bool same = session_id == session_id_ && sessions.size() == sources_.size();
  for (const auto& [source, handle] : sessions) same = same && sources_.contains(source);
  if (!same) {
    clear();
    session_id_ = session_id;
    for (const auto& [source, handle] : sessions) {
      auto& held = sources_[source];
      // A new Source is not yet following, so follow loads it in full.
      held = std::make_unique<Source>();
      held->source = source;
    }
  }
  // The counters span sessions, so all of them must be up to date before kept_merge_holds decides.
  for (const auto& [source, handle] : sessions) follow(*sources_.at(source), *handle);

  transcript.clear();
  last_read_kept_ = kept_merge_holds();
  if (!last_read_kept_) {
    std::vector<std::pair<TranscriptSource, std::vector<Segment>>> all;
    for (const auto& [source, held] : sources_) {
      auto& segments = all.emplace_back(source, std::vector<Segment>()).second;
      segments.reserve(held->entries.size());
      // Copies the segments, since the entries must keep them for later reads.
      for (const auto& e : held->entries) segments.push_back(e->segment);
    }
    transcript = merge_transcripts(std::move(all));
    // The identity remembers ordinals and labels by hash, so segments keep them when reads switch
    // between the two ways.
    identity.apply(transcript, session_id, last_sequence);
    return;
  }

  // Nothing updates anything else: the fresh merge puts the segments in order, ties in session
  // order and then in each session's order.
  std::vector<Entry*> order;
  for (const auto& [source, held] : sources_) {
    for (const auto& e : held->entries) order.push_back(e.get());
  }
  const auto before = [](const Entry* a, const Entry* b) { return rules::sorts_before(a->segment, b->segment); };
  // Checking first saves a sort when order already holds; the stable sort keeps ties in the order
  // described above.
  if (!std::is_sorted(order.begin(), order.end(), before)) std::stable_sort(order.begin(), order.end(), before);
  // The limit applies to the merged list: two sessions with 2000 segments each still give only the
  // newest 2000.
  const std::size_t from = order.size() > kMaxStateSegments ? order.size() - kMaxStateSegments : 0;
  transcript.reserve(order.size() - from);
  last_sequence.reset();
  for (std::size_t i = from; i < order.size(); ++i) {
    Entry& e = *order[i];
    // A rewritten segment's ordinal and speaker label stay in the identity for the meeting.
    if (!e.rewritten) {
      // Rewrites a copy, because remove reads e.segment again and must find the fields that add
      // counted.
      e.rewritten = e.segment;
      identity.apply_one(*e.rewritten, session_id);
    }
    const Segment& s = transcript.emplace_back(*e.rewritten);
    if (s.final_segment && s.sequence) last_sequence = std::max(last_sequence.value_or(0), *s.sequence);
  }
}

}  // namespace minutes::realtime
