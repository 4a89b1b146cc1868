// The send queue's store: the requests waiting to go out, per room and in the order they were
// queued, with the bytes of attachments still to be uploaded, in one SQLite file next to the
// state store. Values are encrypted with the store cipher and lookup keys hashed, as in the state
// store. Every method blocks: call it on the blocking pool. One connection, serialised by a
// mutex; `pause()` closes it and the next call opens it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/codec.hpp"
#include "base/json/value.hpp"
#include "mxc/store/send_queue_recovery.hpp"
#include "mxc/store/state_store.hpp"
#include "mxc/types/error.hpp"

namespace base::sqlite {
class Database;
}

namespace mxc {
class StoreCipher;
}

namespace mxc::store {

// Why a request was set aside: it is not sent again until it is retried by hand or, when
// `recoverable` (the failure passes by itself), until the queue is told to resume it.
struct QueuedError {
  std::string message;
  int status = 0;
  std::string errcode;
  bool recoverable = false;
  friend bool operator==(const QueuedError&, const QueuedError&) = default;
};

// An attachment to upload before the event goes out. Once uploaded, `source` holds the members
// that name it in the event's content ({"url": ...} or, encrypted, {"file": {...}}), merged into
// the content as it is sent, and the bytes are gone from the store.
struct QueuedMedia {
  std::string content_type;
  std::optional<std::string> filename;
  std::uint64_t size = 0;
  std::optional<base::json::Value> source;
};

struct QueuedRequest {
  std::string room_id;
  std::string transaction_id;
  std::string event_type;
  base::json::Value content;
  // Milliseconds since the Unix epoch.
  std::int64_t created_at = 0;
  std::optional<QueuedError> parked;
  std::optional<QueuedMedia> media;
};

class SendQueueStore {
 public:
  // Opens (creating) the file under the same rules as the state store's secret.
  static std::expected<std::unique_ptr<SendQueueStore>, Error> open(
      const std::filesystem::path& file, const StoreSecret& secret);
  // As `open`, and reads every request once: a file that is not a database, a malformed one, or
  // one with a request that cannot be read is set aside (see set_aside_store_file) and a new
  // file takes every request that can still be read, in order and under its transaction id;
  // `recovery()` then says what was kept and lost. Other failures fail as in `open`.
  static std::expected<std::unique_ptr<SendQueueStore>, Error> open_recovering(
      const std::filesystem::path& file, const StoreSecret& secret);
  static std::expected<std::unique_ptr<SendQueueStore>, Error> open_in_memory();
  ~SendQueueStore();

  void pause();
  // Set when open_recovering met a damaged file.
  const std::optional<SendQueueRecovery>& recovery() const { return recovery_; }

  // Every request, oldest first.
  std::expected<std::vector<QueuedRequest>, Error> load();
  // Adds a request at the end of its room's queue, with the attachment's bytes when it has one.
  std::expected<void, Error> insert(const QueuedRequest& request,
                                    std::optional<std::string_view> media_bytes = {});
  // Replaces a request in place (its position stays); false when it is no longer stored.
  std::expected<bool, Error> update(const QueuedRequest& request);
  // Replaces a request and drops its attachment's bytes in one write (the upload is done).
  std::expected<bool, Error> finish_upload(const QueuedRequest& request);
  // Removes a request and its bytes; false when it was not stored.
  std::expected<bool, Error> remove(std::string_view room_id, std::string_view transaction_id);
  std::expected<std::optional<std::string>, Error> media_bytes(std::string_view room_id,
                                                               std::string_view transaction_id);

  // Stands in for a full disk, for tests: the file may not grow past its current size, so a
  // write that needs more room fails as SQLite fails on a full disk. `full` false lifts it.
  std::expected<void, Error> simulate_full_disk(bool full);

 private:
  SendQueueStore() = default;
  std::expected<base::sqlite::Database*, Error> db();
  std::vector<std::uint8_t> key(std::string_view table, std::string_view value) const;
  std::expected<std::vector<std::uint8_t>, Error> seal(std::string_view value) const;
  std::expected<std::string, Error> unseal(const std::vector<std::uint8_t>& value) const;
  std::expected<bool, Error> replace(const QueuedRequest& request, bool drop_media);

  // Every request row read on its own, so that one bad row costs only itself.
  struct ReadBack {
    std::vector<QueuedRequest> requests;  // the readable ones, in queue order
    std::size_t unreadable = 0;
    // The rows could not be read to their end: the file is damaged past counting.
    bool cut_short = false;
    // Some page of the rows could not be read (the count may still be known).
    bool damaged = false;
  };
  std::expected<ReadBack, Error> read_back();
  // A stored row's request, when it can be unsealed and read and names what sending needs.
  std::optional<QueuedRequest> readable_request(const std::vector<std::uint8_t>& value);
  // From the damaged file, set aside first, into a new file under the old name.
  static std::expected<std::unique_ptr<SendQueueStore>, Error> recover(
      const std::filesystem::path& file, const StoreSecret& secret);

  std::mutex mu_;
  std::optional<std::filesystem::path> file_;
  std::unique_ptr<base::sqlite::Database> db_;
  std::unique_ptr<StoreCipher> cipher_;
  std::optional<SendQueueRecovery> recovery_;
};

}  // namespace mxc::store

template <>
struct base::json::Codec<mxc::store::QueuedError> : base::json::Record<mxc::store::QueuedError> {
  using R = mxc::store::QueuedError;
  static constexpr std::string_view name = "QueuedError";
  static constexpr auto fields = base::json::Fields{
      field("message", &R::message),
      field("status", &R::status, defaulted),
      field("errcode", &R::errcode, defaulted | omit_when_empty),
      field("recoverable", &R::recoverable, defaulted),
  };
};
extern template struct base::json::Record<mxc::store::QueuedError>;

template <>
struct base::json::Codec<mxc::store::QueuedMedia> : base::json::Record<mxc::store::QueuedMedia> {
  using R = mxc::store::QueuedMedia;
  static constexpr std::string_view name = "QueuedMedia";
  static constexpr auto fields = base::json::Fields{
      field("content_type", &R::content_type),
      field("filename", &R::filename, omit_when_absent),
      field("size", &R::size, defaulted),
      field("source", &R::source, omit_when_absent),
  };
};
extern template struct base::json::Record<mxc::store::QueuedMedia>;

template <>
struct base::json::Codec<mxc::store::QueuedRequest>
    : base::json::Record<mxc::store::QueuedRequest> {
  using R = mxc::store::QueuedRequest;
  static constexpr std::string_view name = "QueuedRequest";
  static constexpr auto fields = base::json::Fields{
      field("room_id", &R::room_id),
      field("transaction_id", &R::transaction_id),
      field("event_type", &R::event_type),
      field("content", &R::content),
      field("created_at", &R::created_at, defaulted),
      field("parked", &R::parked, omit_when_absent),
      field("media", &R::media, omit_when_absent),
  };
};
extern template struct base::json::Record<mxc::store::QueuedRequest>;
