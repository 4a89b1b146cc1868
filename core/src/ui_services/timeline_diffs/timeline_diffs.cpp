/*
 * Decides which rooms need reading again, applies list diffs, and describes timeline changes for
 * the log. A batch is summed up by kind and the item list is summed up before and after it;
 * should_log_timeline_diff weighs the three summaries, and the writers turn them into text. The
 * functions keep no state between calls.
 */
#include "matrix_core/ui_services/timeline_diffs.hpp"

#include <unordered_set>

#include "base/json/write.hpp"
#include "mxc/base/room_info.hpp"

namespace matrix_core::ui_services {

// Returns indexes into rooms, in ascending order. With rooms A, B, C, where flushed holds the same
// A, an older B and no C, the result is 1, 2; naming A in recompute makes it 0, 1, 2.
std::vector<std::size_t> room_list_rooms_to_read(
    const std::vector<std::shared_ptr<const mxc::RoomInfo>>& rooms,
    const std::unordered_map<std::string, std::shared_ptr<const mxc::RoomInfo>>& flushed,
    const std::set<std::string>& recompute) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < rooms.size(); ++i) {
    const std::string& id = rooms[i]->room_id;
    auto seen = flushed.find(id);
    // Compares pointers, not contents: a new object for a room counts as a change even if its
    // fields are equal.
    if (seen == flushed.end() || seen->second != rooms[i] || recompute.contains(id)) {
      out.push_back(i);
    }
  }
  return out;
}

DiffApplyOutcome apply_timeline_diffs(std::vector<mxc::ui::TimelineItemPtr>& items,
                                      mxc::ui::DiffBatch<mxc::ui::TimelineItemPtr> batch) {
  return detail::apply_list_diffs(items, std::move(batch));
}

DiffApplyOutcome apply_room_list_diffs(
    std::vector<std::shared_ptr<const mxc::RoomInfo>>& rooms,
    mxc::ui::DiffBatch<std::shared_ptr<const mxc::RoomInfo>> batch) {
  return detail::apply_list_diffs(rooms, std::move(batch));
}

// Keeps the order of before and ignores ids that are new in after. Before a, b, c and after c, d
// gives a, b.
std::vector<std::string> lost_event_ids(const std::vector<std::string>& before,
                                        const std::vector<std::string>& after) {
  // The views point into the strings of after, which must stay unchanged while the set is used.
  std::unordered_set<std::string_view> present(after.begin(), after.end());
  std::vector<std::string> lost;
  for (const auto& id : before) {
    if (!present.contains(id)) lost.push_back(id);
  }
  return lost;
}

// Append, truncate and reset record one length per diff, in batch order; the other kinds are only
// counted. An append of three values followed by a push back gives append_lengths [3] and
// push_back 1.
TimelineDiffDiagnostics timeline_diff_diagnostics(
    const mxc::ui::DiffBatch<mxc::ui::TimelineItemPtr>& batch) {
  TimelineDiffDiagnostics out;
  for (const auto& d : batch) {
    switch (d.kind) {
      case mxc::ui::DiffKind::Append:
        out.append_lengths.push_back(d.values.size());
        break;
      case mxc::ui::DiffKind::Clear:
        ++out.clear;
        break;
      case mxc::ui::DiffKind::PushFront:
        ++out.push_front;
        break;
      case mxc::ui::DiffKind::PushBack:
        ++out.push_back;
        break;
      case mxc::ui::DiffKind::PopFront:
        ++out.pop_front;
        break;
      case mxc::ui::DiffKind::PopBack:
        ++out.pop_back;
        break;
      case mxc::ui::DiffKind::Insert:
        ++out.insert;
        break;
      case mxc::ui::DiffKind::Set:
        ++out.set;
        break;
      case mxc::ui::DiffKind::Remove:
        ++out.remove;
        break;
      case mxc::ui::DiffKind::Truncate:
        // A truncate carries its length in index, while append and reset are measured by their
        // values.
        out.truncate_lengths.push_back(d.index);
        break;
      case mxc::ui::DiffKind::Reset:
        out.reset_lengths.push_back(d.values.size());
        break;
    }
  }
  return out;
}

// A null item counts as virtual, so item_count is always event_count plus virtual_count. An event
// without a known id is counted but adds no id, so event_ids can be shorter than event_count.
SdkTimelineDiagnostics collect_event_id_texts(const std::vector<mxc::ui::TimelineItemPtr>& items) {
  SdkTimelineDiagnostics out;
  out.item_count = items.size();
  for (const auto& item : items) {
    const auto* event = item ? item->as_event() : nullptr;
    if (!event) {
      ++out.virtual_count;
      continue;
    }
    ++out.event_count;
    if (auto id = event->known_event_id()) out.event_ids.push_back(std::move(*id));
  }
  return out;
}

bool should_log_timeline_diff(const TimelineDiffDiagnostics& diffs,
                              const SdkTimelineDiagnostics& before,
                              const SdkTimelineDiagnostics& after) {
  if (diffs.destructive()) return true;
  // An event replaced by a virtual item leaves item_count as it was, so event_count is compared
  // too.
  if (after.item_count < before.item_count || after.event_count < before.event_count) return true;
  std::unordered_set<std::string_view> present(after.event_ids.begin(), after.event_ids.end());
  // Catches a replacement at equal counts: before a, b and after a, c reports the missing b. A
  // newly added id alone is no reason to log.
  for (const auto& id : before.event_ids) {
    if (!present.contains(id)) return true;
  }
  return false;
}

namespace {

void write_key(std::string& out, std::string_view key) {
  // The last character tells whether this is the first member of its object, so out must already
  // hold the opening brace. A finished value never ends in an open brace, as strings end in a
  // quote.
  if (out.back() != '{') out += ',';
  base::json::write_string(out, key);
  out += ':';
}

void write_counts(std::string& out, std::string_view key, const std::vector<std::size_t>& counts) {
  write_key(out, key);
  out += '[';
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (i > 0) out += ',';
    base::json::write_u64(out, counts[i]);
  }
  out += ']';
}

void write_count(std::string& out, std::string_view key, std::size_t n) {
  write_key(out, key);
  base::json::write_u64(out, n);
}

}  // namespace

// Zero counts and empty lists are written too, so the set of keys is the same for every batch.
std::string diff_diagnostics_json(const TimelineDiffDiagnostics& diffs) {
  std::string out = "{";
  write_counts(out, "append_lengths", diffs.append_lengths);
  write_count(out, "clear", diffs.clear);
  write_count(out, "push_front", diffs.push_front);
  write_count(out, "push_back", diffs.push_back);
  write_count(out, "pop_front", diffs.pop_front);
  write_count(out, "pop_back", diffs.pop_back);
  write_count(out, "insert", diffs.insert);
  write_count(out, "set", diffs.set);
  write_count(out, "remove", diffs.remove);
  write_counts(out, "truncate_lengths", diffs.truncate_lengths);
  write_counts(out, "reset_lengths", diffs.reset_lengths);
  out += '}';
  return out;
}

std::string event_ids_json(const std::vector<std::string>& ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ',';
    base::json::write_string(out, ids[i]);
  }
  out += ']';
  return out;
}

// Only the id list inside this text is JSON; the rest is a plain struct-like form.
std::string sdk_diagnostics_text(const SdkTimelineDiagnostics& sdk) {
  std::string out = "SdkTimelineDiagnostics { item_count: ";
  out += std::to_string(sdk.item_count);
  out += ", event_count: ";
  out += std::to_string(sdk.event_count);
  out += ", virtual_count: ";
  out += std::to_string(sdk.virtual_count);
  out += ", event_ids: ";
  out += event_ids_json(sdk.event_ids);
  out += " }";
  return out;
}

namespace {

// A missing text keeps its key with null, which stays distinct from an empty string.
void write_optional_text(std::string& out, std::string_view key,
                         const std::optional<std::string>& text) {
  write_key(out, key);
  if (text) {
    base::json::write_string(out, *text);
  } else {
    out += "null";
  }
}

void write_flag(std::string& out, std::string_view key, bool flag) {
  write_key(out, key);
  out += flag ? "true" : "false";
}

}  // namespace

std::string read_model_diagnostics_json(const ReadModelTimelineDiagnostics& view) {
  std::string out = "{";
  write_count(out, "item_count", view.item_count);
  write_count(out, "message_count", view.message_count);
  write_key(out, "event_ids");
  out += event_ids_json(view.event_ids);
  write_optional_text(out, "latest_live_event_id", view.latest_live_event_id);
  write_key(out, "pagination");
  // This brace makes the next write_key leave out the comma; the closing pair at the end shuts the
  // inner and the outer object.
  out += '{';
  write_flag(out, "is_back_paginating", view.pagination.is_back_paginating);
  write_flag(out, "has_reached_start", view.pagination.has_reached_start);
  write_optional_text(out, "back_pagination_error", view.pagination.back_pagination_error);
  out += "}}";
  return out;
}

}  // namespace matrix_core::ui_services
