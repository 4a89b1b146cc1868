/*
 * Builds the snapshot of a timeline focused on one event and joins it to the room's live timeline
 * where the two overlap. focused_timeline_snapshot_of hands both item lists to
 * bridge_focused_timeline_items, logs diagnostics on the result, and derives the pagination and
 * bridge state from whether the lists met. The inputs are copied or only read, so neither timeline
 * changes. The diagnostics use render_body_hash to compare message bodies by a short number.
 */
#include "matrix_core/ui_services/focused_timeline.hpp"

#include <bit>
#include <tuple>
#include <unordered_set>

#include "base/log/log.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/read_model/timeline_items.hpp"

namespace matrix_core::ui_services {

// Defaulted out of line, so that copying, moving and destroying the contained items is compiled
// here and not in each file that uses the type.
FocusedTimeline::FocusedTimeline() = default;
FocusedTimeline::FocusedTimeline(const FocusedTimeline&) = default;
FocusedTimeline::FocusedTimeline(FocusedTimeline&&) noexcept = default;
FocusedTimeline& FocusedTimeline::operator=(const FocusedTimeline&) = default;
FocusedTimeline& FocusedTimeline::operator=(FocusedTimeline&&) noexcept = default;
FocusedTimeline::~FocusedTimeline() = default;

BridgedItems::BridgedItems() = default;
BridgedItems::BridgedItems(BridgedItems&&) noexcept = default;
BridgedItems& BridgedItems::operator=(BridgedItems&&) noexcept = default;
BridgedItems::~BridgedItems() = default;
namespace {

constexpr std::string_view kLog = "matrix_core::ui_services";
constexpr std::size_t kDiagnosticEntries = 8;

// An item that is not a Message must be a StateEvent, as std::get throws for anything else.
const std::string& event_id_of(const TimelineItemDto& item) {
  if (const auto* m = std::get_if<timeline_item::Message>(&item)) return m->message.event_id;
  return std::get<timeline_item::StateEvent>(item).event.event_id;
}
const std::string& item_id_of(const TimelineItemDto& item) {
  if (const auto* m = std::get_if<timeline_item::Message>(&item)) return m->message.item_id;
  return std::get<timeline_item::StateEvent>(item).event.item_id;
}
// The sender is a view into the item, so the tuple must not outlive it.
std::tuple<std::string_view, std::int64_t, std::uint64_t> render_identity(
    const TimelineItemDto& item) {
  if (const auto* m = std::get_if<timeline_item::Message>(&item)) {
    return {m->message.sender, m->message.origin_server_ts, render_body_hash(m->message.body)};
  }
  const auto& e = std::get<timeline_item::StateEvent>(item).event;
  return {e.sender, e.origin_server_ts, render_body_hash(e.body)};
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ',';
    out += p;
  }
  return out;
}

void log_diagnostics(const std::string& room_id, std::uint64_t focus_id, std::size_t focused,
                     std::size_t live, const std::vector<TimelineItemDto>& items) {
  // Checked first because the scan below builds sets and hashes bodies, which would be wasted work
  // with debug logging off.
  if (!base::log::enabled(kLog, base::log::Level::kDebug)) return;
  std::unordered_set<std::string_view> event_ids;
  std::unordered_set<std::string_view> item_ids;
  std::vector<std::string> duplicate_events;
  std::vector<std::string> duplicate_items;
  std::vector<std::string> same_render;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& event_id = event_id_of(items[i]);
    const auto& item_id = item_id_of(items[i]);
    // The insert comes before the cap check, so the unique counts cover all items even when eight
    // duplicates are already listed.
    if (!event_ids.insert(event_id).second && duplicate_events.size() < kDiagnosticEntries) {
      duplicate_events.push_back(event_id);
    }
    if (!item_ids.insert(item_id).second && duplicate_items.size() < kDiagnosticEntries) {
      duplicate_items.push_back(item_id);
    }
    // Only neighbours are compared: two adjacent items with the same sender, time and body would
    // look like one message shown twice.
    if (i > 0 && same_render.size() < kDiagnosticEntries &&
        render_identity(items[i - 1]) == render_identity(items[i])) {
      same_render.push_back("(" + item_id_of(items[i - 1]) + " " + event_id_of(items[i - 1]) +
                            " " + item_id + " " + event_id + ")");
    }
  }
  base::log::debug(kLog, "focused timeline snapshot diagnostics",
                   {{"room_id", std::string_view(room_id)},
                    {"focus_id", focus_id},
                    {"focused_items", focused},
                    {"live_items", live},
                    {"bridged_items", items.size()},
                    {"unique_event_ids", event_ids.size()},
                    {"unique_item_ids", item_ids.size()},
                    {"duplicate_event_ids", joined(duplicate_events)},
                    {"duplicate_item_ids", joined(duplicate_items)},
                    {"adjacent_same_render_identity", joined(same_render)}});
}

std::uint64_t rotl(std::uint64_t x, int b) { return std::rotl(x, b); }

// One SipHash round. The order of its additions, rotations and xors is part of the algorithm, so a
// changed step gives different hashes.
void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

}  // namespace

// SipHash with one round per eight-byte word and three at the end, over the body plus a closing
// 0xFF byte. The body ab gives the bytes 61 62 ff, no whole word, and a last word of
// 0x0300000000ff6261, whose top byte is the length modulo 256.
std::uint64_t render_body_hash(std::string_view body) {
  // Keys k0 = k1 = 0.
  std::uint64_t v0 = 0x736f6d6570736575ull;
  std::uint64_t v1 = 0x646f72616e646f6dull;
  std::uint64_t v2 = 0x6c7967656e657261ull;
  std::uint64_t v3 = 0x7465646279746573ull;
  std::string bytes(body);
  bytes.push_back(static_cast<char>(0xFF));
  const std::size_t n = bytes.size();
  const std::size_t whole = n - n % 8;
  auto byte = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])); };
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = 0;
    // Puts the first byte lowest whatever the machine's own byte order, so the hash is the same
    // everywhere.
    for (int j = 7; j >= 0; --j) m = (m << 8) | byte(i + static_cast<std::size_t>(j));
    v3 ^= m;
    sip_round(v0, v1, v2, v3);
    v0 ^= m;
  }
  std::uint64_t last = static_cast<std::uint64_t>(n & 0xFF) << 56;
  for (std::size_t j = 0; whole + j < n; ++j) last |= byte(whole + j) << (8 * j);
  v3 ^= last;
  sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xFF;
  for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

BridgedItems bridge_focused_timeline_items(std::vector<TimelineItemDto> focused,
                                           const std::vector<TimelineItemDto>& live) {
  // The newest copy of each event stays, at its own place among the focused items.
  std::vector<bool> keep(focused.size(), false);
  std::unordered_set<std::string> ids;
  // Walking from the end makes the last copy of an id the first to be inserted: for A1 B A2, the
  // items A2 and B are kept and come out as B A2.
  for (std::size_t i = focused.size(); i-- > 0;) {
    keep[i] = ids.insert(event_id_of(focused[i])).second;
  }
  BridgedItems out;
  out.items.reserve(focused.size() + live.size());
  for (std::size_t i = 0; i < focused.size(); ++i) {
    if (keep[i]) out.items.push_back(std::move(focused[i]));
  }
  // Without a shared event there may be a hole between the lists, so the live items are left out
  // and the result is not marked as bridged.
  if (live.empty() || ids.empty()) return out;
  bool meet = std::ranges::any_of(live, [&](const TimelineItemDto& item) {
    return ids.contains(event_id_of(item));
  });
  if (!meet) return out;
  std::unordered_set<std::string> appended;
  for (const auto& item : live) {
    const auto& id = event_id_of(item);
    // For an event in both lists the focused copy stays, and among live duplicates the first one
    // wins. With focused A B and live B C C, a single C is appended.
    if (ids.contains(id) || !appended.insert(id).second) continue;
    out.items.push_back(item);
  }
  out.items = store::prepare_timeline_items(std::move(out.items));
  out.bridged = true;
  return out;
}

FocusedTimelineSnapshotDto focused_timeline_snapshot_of(const std::string& room_id,
                                                        const FocusedTimeline& focused,
                                                        const TimelineSnapshotDto& live) {
  // focused.items is copied into the call, because its items are moved out there and the source
  // must stay whole.
  auto joined = bridge_focused_timeline_items(focused.items, live.items);
  log_diagnostics(room_id, focused.focus_id, focused.items.size(), live.items.size(),
                  joined.items);
  FocusedTimelineSnapshotDto out;
  out.focus_id = focused.focus_id;
  out.room_id = room_id;
  out.target_event_id = focused.target_event_id;
  out.thread_root_event_id = focused.thread_root_event_id;
  out.items = std::move(joined.items);
  // Forward paging concerns the focused side alone, whether or not the lists are joined.
  out.pagination.is_forward_paginating = focused.is_forward_paginating;
  out.pagination.has_reached_end = focused.has_reached_end;
  out.pagination.forward_pagination_error = focused.forward_pagination_error;
  if (joined.bridged) {
    // Once joined, the lists page backwards as one: either side may be loading, and the start is
    // reached only when both have reached it.
    out.pagination.is_back_paginating =
        focused.is_back_paginating || live.pagination.is_back_paginating;
    out.pagination.has_reached_start =
        focused.has_reached_start && live.pagination.has_reached_start;
    // The focused side's error is shown until that side has reached its start, and the live side's
    // from then on.
    out.pagination.back_pagination_error = focused.has_reached_start
                                               ? live.pagination.back_pagination_error
                                               : focused.back_pagination_error;
    out.latest_live_event_id = live.latest_live_event_id;
    out.bridge_state = TimelineBridgeState::Bridged;
  } else {
    out.pagination.is_back_paginating = focused.is_back_paginating;
    out.pagination.has_reached_start = focused.has_reached_start;
    out.pagination.back_pagination_error = focused.back_pagination_error;
    // A bridge error is passed on only while the live list is empty. With live items present the
    // state is Seeking, as further paging may still make the lists meet.
    if (live.items.empty() && focused.bridge_error) {
      out.bridge_state = TimelineBridgeState::Unavailable;
      out.bridge_error = focused.bridge_error;
    } else {
      out.bridge_state = TimelineBridgeState::Seeking;
    }
  }
  return out;
}

}  // namespace matrix_core::ui_services
