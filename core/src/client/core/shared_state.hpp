// The state every handle of a MatrixCore shares, for the core's own sources.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <utility>

#include "base/http/client.hpp"
#include "matrix_core/account/account_store.hpp"
#include "matrix_core/client/core/contact_directory.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
#include "matrix_core/client/sync_recovery/recovery_signal.hpp"
#include "matrix_core/platform_auth/session_store.hpp"
#include "matrix_core/room_schedule/request_registry.hpp"
#include "matrix_core/session/secret_store.hpp"
#include "matrix_core/trust/sender_trust.hpp"
#include "matrix_core/ui_services/task_supervisor.hpp"

namespace matrix_core {

// Declaration order is the order in which the state is released with the last handle.
struct MatrixCore::Shared {
  Locked<std::filesystem::path> data_dir;
  std::shared_ptr<Locked<account::AccountStore>> account_store;
  base::AsyncMutex account_lock;
  base::AsyncMutex account_removal_lock;
  base::AsyncMutex direct_room_lock;
  base::AsyncMutex direct_chat_rooms_lock;
  std::map<std::pair<std::string, std::string>, std::string> direct_chat_rooms;
  std::shared_ptr<SupervisorSlot> task_supervisor = std::make_shared<SupervisorSlot>();
  std::shared_ptr<EventSink> event_sink;
  base::AsyncMutex inner_lock;
  Inner inner;
  base::AsyncMutex restore_lock;
  base::AsyncMutex activation_lock;
  // Made with the core (the read model's type is complete only in the source).
  std::shared_ptr<store::AccountState> read_model;
  AvatarMemberRefreshState avatar_member_refresh;
  RecoverySignal recovery_signal;
  std::unique_ptr<base::http::Client> http_client;
  asio::any_io_executor executor;
  base::Clock* clock = nullptr;
  std::shared_ptr<session::SecretStore> secrets;
  Locked<ScheduleRelayVerifierFactory> schedule_relay_verifier;
  std::shared_ptr<ScheduleRequestRegistry> schedule_requests =
      std::make_shared<ScheduleRequestRegistry>();
  Locked<ContactDirectoryCache> contact_directory;
  // The work platforms' sessions of the signed-in account, emptied when the account or its
  // organisation changes.
  std::shared_ptr<platform_auth::PlatformSessionStore> platform_sessions;
  // The custom Minutes server the user chose for each platform, laid over every configuration
  // the homeserver publishes.
  std::shared_mutex minutes_backend_overrides_lock;
  std::map<std::string, std::string> minutes_backend_overrides;
};

}  // namespace matrix_core
