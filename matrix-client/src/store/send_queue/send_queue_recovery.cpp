// Opening a send queue file that may be damaged: what can still be read of it goes into a new
// file, and the damaged one is kept beside it, so that neither the session nor the messages that
// were still readable are lost over one bad page or row.
#include <algorithm>
#include <system_error>

#include "base/sqlite/sqlite.hpp"
#include "mxc/store/cipher/store_cipher.hpp"
#include "mxc/store/damaged_store.hpp"
#include "mxc/store/send_queue_store.hpp"
#include "store/cipher_secret.hpp"

namespace mxc::store {
namespace {

std::filesystem::path with_suffix(const std::filesystem::path& file, std::string_view suffix) {
  return std::filesystem::path(file.string() + std::string(suffix));
}

void remove_database(const std::filesystem::path& file) {
  std::error_code ec;
  for (std::string_view suffix : {"", "-wal", "-shm", "-journal"}) {
    std::filesystem::remove(with_suffix(file, suffix), ec);
  }
}

// A scratch copy of the kept file (and its log), so that reading it, which may replay or
// checkpoint its log, leaves the kept file as it was found.
std::expected<std::filesystem::path, Error> scratch_copy(const std::filesystem::path& kept) {
  auto copy = with_suffix(kept, ".reading");
  remove_database(copy);
  std::error_code ec;
  std::filesystem::copy_file(kept, copy, ec);
  if (!ec && std::filesystem::exists(with_suffix(kept, "-wal"))) {
    std::filesystem::copy_file(with_suffix(kept, "-wal"), with_suffix(copy, "-wal"), ec);
  }
  if (ec) {
    remove_database(copy);
    return std::unexpected(Error::wrap(ErrorKind::Store, "copy the damaged send queue store",
                                       Error::make(ErrorKind::Store, ec.message())));
  }
  return copy;
}

}  // namespace

std::optional<QueuedRequest> SendQueueStore::readable_request(
    const std::vector<std::uint8_t>& value) {
  std::optional<QueuedRequest> request;
  if (auto text = unseal(value)) {
    if (auto read = base::json::read<QueuedRequest>(*text)) request = std::move(*read);
  }
  if (!request || request->room_id.empty() || request->transaction_id.empty() ||
      request->event_type.empty() || !request->content.as_object()) {
    return std::nullopt;
  }
  return request;
}

namespace {

// Lookups past damaged pages, at most: each is one descent of the table's tree.
constexpr std::int64_t kProbeBudget = 100'000;

std::optional<std::int64_t> single_int(base::sqlite::Database& db, std::string_view sql) {
  auto row = db.query_row<std::int64_t>(sql);
  if (!row || !*row) return std::nullopt;
  return **row;
}

}  // namespace

std::expected<SendQueueStore::ReadBack, Error> SendQueueStore::read_back() {
  std::lock_guard lock(mu_);
  auto d = db();
  if (!d) return std::unexpected(d.error());
  ReadBack out;
  // Reads the rows from `from` on in queue order until the end (true) or a damaged page (false).
  std::int64_t last = 0;
  auto scan_from = [&](std::int64_t from) -> std::expected<bool, Error> {
    auto stmt = (*d)->prepare("SELECT seq, value FROM request WHERE seq >= ?1 ORDER BY seq");
    // Past the first damage any failure is more of it.
    const bool probing = out.damaged;
    if (!stmt) {
      if (!probing && !stmt.error().is_corrupt()) {
        return std::unexpected(sqlite_error("read send queue", stmt.error()));
      }
      out.damaged = true;
      return false;
    }
    if (auto bound = stmt->bind(1, from); !bound) {
      return std::unexpected(sqlite_error("read send queue", bound.error()));
    }
    for (;;) {
      auto step = stmt->step();
      if (!step) {
        if (!probing && !step.error().is_corrupt()) {
          return std::unexpected(sqlite_error("read send queue", step.error()));
        }
        out.damaged = true;
        return false;
      }
      if (*step == base::sqlite::Step::kDone) return true;
      auto seq = stmt->column_int64(0);
      auto value = stmt->column_blob(1);
      if (seq) last = std::max(last, *seq);
      auto request = value ? readable_request(*value) : std::nullopt;
      if (!request) {
        ++out.unreadable;
        continue;
      }
      out.requests.push_back(std::move(*request));
    }
  };
  auto whole = scan_from(0);
  if (!whole) return std::unexpected(std::move(whole.error()));
  if (*whole) return out;

  // A damaged page ends one pass only: the rows after it are looked for from the next queue
  // position on, one position at a time through the damage, up to the highest position the
  // file ever gave out.
  auto highest = single_int(**d, "SELECT seq FROM sqlite_sequence WHERE name = 'request'");
  std::int64_t budget = kProbeBudget;
  for (std::int64_t next = last + 1; highest && next <= *highest && budget > 0; --budget) {
    const std::int64_t before = last;
    auto done = scan_from(next);
    if (!done) return std::unexpected(std::move(done.error()));
    if (*done) break;
    next = last > before ? last + 1 : next + 1;
  }
  // The number of requests the file held, kept beside them, tells how many were lost.
  auto held = single_int(**d, "SELECT value FROM kv WHERE key = 'requests'");
  const auto read = static_cast<std::int64_t>(out.requests.size() + out.unreadable);
  if (held && *held >= read) {
    out.unreadable += static_cast<std::size_t>(*held - read);
  } else {
    out.cut_short = true;
  }
  return out;
}

std::expected<std::unique_ptr<SendQueueStore>, Error> SendQueueStore::open_recovering(
    const std::filesystem::path& file, const StoreSecret& secret) {
  {
    auto opened = open(file, secret);
    if (!opened) {
      if (!is_damaged(opened.error())) return opened;
    } else {
      auto read = (*opened)->read_back();
      if (!read) return std::unexpected(std::move(read.error()));
      if (read->unreadable == 0 && !read->cut_short && !read->damaged) return opened;
    }
  }  // the damaged file's connection is closed here, before it is moved
  return recover(file, secret);
}

std::expected<std::unique_ptr<SendQueueStore>, Error> SendQueueStore::recover(
    const std::filesystem::path& file, const StoreSecret& secret) {
  auto kept = set_aside_store_file(file);
  if (!kept) return std::unexpected(std::move(kept.error()));
  SendQueueRecovery recovery;
  recovery.kept_as = *kept;

  // What can be read, with the bytes of attachments still to upload.
  std::vector<std::pair<QueuedRequest, std::optional<std::string>>> readable;
  auto copy = scratch_copy(*kept);
  if (!copy) return std::unexpected(std::move(copy.error()));
  {
    base::sqlite::OpenOptions options;
    options.create = false;
    options.wal = false;
    options.foreign_keys = false;
    auto db = base::sqlite::Database::open(*copy, options);
    std::unique_ptr<SendQueueStore> old(new SendQueueStore());
    bool usable = db.has_value();
    if (usable) {
      // A file cut short announces more pages than it has; with the schema writable SQLite
      // reads the pages that are there instead of refusing the whole file. Only this scratch
      // copy is opened so.
      (void)db->exec("PRAGMA writable_schema = ON");
      old->db_ = std::make_unique<base::sqlite::Database>(std::move(*db));
      if (auto s = cipher_secret(secret)) {
        auto cipher = open_store_cipher(*old->db_, *s);
        usable = cipher.has_value();
        if (usable) old->cipher_ = std::make_unique<StoreCipher>(std::move(*cipher));
      }
    }
    auto read =
        usable ? old->read_back() : std::expected<ReadBack, Error>(ReadBack{{}, 0, true, true});
    if (!read) read = ReadBack{{}, 0, true, true};
    std::size_t unreadable = read->unreadable;
    for (auto& request : read->requests) {
      std::optional<std::string> bytes;
      if (request.media && !request.media->source) {
        auto stored = old->media_bytes(request.room_id, request.transaction_id);
        if (!stored || !*stored) {
          // An attachment whose bytes are gone cannot be sent.
          ++unreadable;
          continue;
        }
        bytes = std::move(**stored);
      }
      readable.emplace_back(std::move(request), std::move(bytes));
    }
    if (!read->cut_short) recovery.lost = unreadable;
  }
  remove_database(*copy);

  auto fresh = open(file, secret);
  if (!fresh) return fresh;
  for (const auto& [request, bytes] : readable) {
    std::optional<std::string_view> view;
    if (bytes) view = *bytes;
    if (auto stored = (*fresh)->insert(request, view); !stored) {
      return std::unexpected(std::move(stored.error()));
    }
  }
  recovery.recovered = readable.size();
  (*fresh)->recovery_ = std::move(recovery);
  return fresh;
}

}  // namespace mxc::store
