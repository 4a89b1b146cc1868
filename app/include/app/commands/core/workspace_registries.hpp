#pragma once
// The registries through which the front end withdraws long-running workspace work: explorer
// uploads in flight (a cancel signal each), local files chosen for upload and not yet taken, and
// hosted workspace creations waiting on their request. Each has its own lock, held only for a
// lookup; every operation may be called from any thread.
//
// An entry is removed by its owner with the token it got when it registered, so a late removal
// never takes away an entry that another operation registered under the same id since.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/runtime/oneshot.hpp"
#include "base/runtime/watch.hpp"
#include "matrix_core/error/core_error.hpp"

namespace app::commands {

using RegistrationToken = std::uint64_t;

// Uploads by trimmed upload id; the upload waits on the receiving half of its signal.
class ActiveWorkspaceUploads {
 public:
  struct Registration {
    base::watch::Receiver<bool> cancelled;  // changes once a cancel has been sent
    RegistrationToken token = 0;
  };
  // InvalidArgument "upload id is required" for an id blank after trimming, "upload id is already
  // active" for an id registered now (which keeps its signal).
  std::expected<Registration, matrix_core::CoreError> register_upload(std::string_view upload_id);
  // Removes the entry when it is still the one registered with `token`.
  void remove(std::string_view upload_id, RegistrationToken token);
  // Signals the upload registered under the trimmed id, if it still waits; the entry stays.
  void cancel(std::string_view upload_id);

 private:
  struct Entry {
    base::watch::Sender<bool> signal;
    RegistrationToken token;
  };
  std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
  RegistrationToken next_token_ = 1;
};

// A local file chosen for upload.
struct BridgeExplorerLocalFile {
  std::filesystem::path path;
  std::string name;  // the last component of the path, valid UTF-8
  std::chrono::steady_clock::time_point registered_at;
};

inline constexpr std::chrono::seconds kLocalFileSelectionLifetime{3600};

// Local file selections by selection id (a random version-4 UUID, lower case).
class WorkspaceUploadSelections {
 public:
  // Drops the selections at least an hour old, then registers one selection per file; the ids
  // in the order of `files`. Other fails only when no random id can be made.
  std::expected<std::vector<std::string>, matrix_core::CoreError> add(
      std::vector<BridgeExplorerLocalFile> files, std::chrono::steady_clock::time_point now);
  // Takes the selection under the trimmed id out of the registry.
  std::optional<BridgeExplorerLocalFile> take(std::string_view selection_id);
  // Forgets the selections under the trimmed ids; unknown ids are skipped.
  void release(const std::vector<std::string>& selection_ids);
  std::size_t size();

 private:
  std::mutex mutex_;
  std::map<std::string, BridgeExplorerLocalFile, std::less<>> entries_;
};

// Hosted workspace creations waiting on their request, by request id exactly as given.
class PendingHostedWorkspaceCreations {
 public:
  struct Registration {
    base::oneshot::Receiver<base::Unit> cancelled;  // completes when the creation is cancelled
    RegistrationToken token = 0;
  };
  // InvalidArgument "duplicate hosted workspace creation request id: {id}" when the id is taken.
  std::expected<Registration, matrix_core::CoreError> register_creation(std::string request_id);
  void remove(std::string_view request_id, RegistrationToken token);
  // Removes the entry and signals it: true when the creation was still waiting.
  bool cancel(std::string_view request_id);

 private:
  struct Entry {
    base::oneshot::Sender<base::Unit> sender;
    RegistrationToken token;
  };
  std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
  RegistrationToken next_token_ = 1;
};

}  // namespace app::commands
