// The state of the account's room list stream, shared by its subscription loop and its flush.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/runtime/clock.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
#include "matrix_core/dto/room_summary.hpp"
#include "matrix_core/media/media_store.hpp"
#include "matrix_core/media/sender_profile.hpp"
#include "matrix_core/trust/sender_trust.hpp"
#include "matrix_core/ui_services/room_avatars.hpp"
#include "matrix_core/ui_services/shared_state.hpp"
#include "matrix_core/ui_services/task_supervisor.hpp"
#include "mxc/ui/room_list.hpp"
#include "room_preview_reads.hpp"

namespace matrix_core::ui_services::room_list {

inline constexpr std::string_view kLog = "matrix_core::ui_services";
inline constexpr auto kCoalesce = std::chrono::milliseconds(200);
inline constexpr auto kFirstRetry = std::chrono::milliseconds(250);
inline constexpr auto kMaxRetry = std::chrono::seconds(1);
inline constexpr auto kFirstRestart = std::chrono::seconds(1);
inline constexpr auto kMaxRestart = std::chrono::seconds(30);
// Events read from the cache for a room's latest preview.
inline constexpr std::size_t kPreviewEvents = 20;

using Clock = base::Clock;
using Entries = std::vector<mxc::ui::RoomListEntry>;

struct RoomListStream {
  std::shared_ptr<mxc::ui::RoomListService> service;
  std::shared_ptr<mxc::Client> client;
  SharedReadModel read_model;
  std::shared_ptr<EventSink> sink;
  AvatarMemberRefreshState refresh;
  std::filesystem::path account_dir;
  trust::SenderTrustPolicy policy;
  Clock* clock = nullptr;
  std::optional<media_store::MediaStore> media_store;
  // Names the sender of each room's latest message as the timeline names them; none in tests
  // that read no names.
  std::shared_ptr<media::SenderProfileResolver> sender_profiles;
  std::optional<AccountTaskSupervisor> supervisor;
  // Reads back the rooms that have nothing to preview; none without a supervisor.
  std::optional<PreviewReads> preview_reads;

  Entries rooms;
  // Every room's pictures are looked at once; later only those of the rooms that changed.
  bool avatars_pending_for_all = true;
  std::unordered_map<std::string, std::vector<RoomAvatarMember>> avatar_members;
  // Each listed room as the last flush saw it, its entry and the summary made of it: a flush
  // reads and maps again only the rooms that changed since.
  std::unordered_map<std::string, mxc::ui::RoomListEntry> flushed_entries;
  std::unordered_map<std::string, RoomSummary> flushed_summaries;
  // The id of each listed room's synced workspaces event the last flush read, for the rooms
  // that have one.
  std::unordered_map<std::string, std::string> flushed_workspaces_events;
  // Set when the services this stream belongs to were installed; before that the read model's
  // sync flags may be those of the account they replace.
  std::shared_ptr<const std::atomic<bool>> installed;
  bool dirty = false;
  bool initial_pending = true;
  bool synced_at_last_flush = false;
  Clock::Duration retry_interval = kFirstRetry;
  std::optional<Clock::MonotonicTime> timer;

  bool is_installed() const { return installed->load(std::memory_order_acquire); }
  base::Task<void> flush();
  void ready_check();
  void back_off() {
    retry_interval = std::min<Clock::Duration>(retry_interval * 2, kMaxRetry);
    timer = clock->monotonic_now() + retry_interval;
  }
};

}  // namespace matrix_core::ui_services::room_list
