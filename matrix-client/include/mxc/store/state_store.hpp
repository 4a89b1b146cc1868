// The state store: rooms, state events (and the stripped state of invites), members, global and
// room account data, receipts and the sync token, in one SQLite file whose values are encrypted
// and whose lookup keys are hashed. Every method blocks: call it on the blocking pool
// (`base::blocking`), never on a runtime worker. One connection, serialised by a mutex;
// `pause()` closes it and the next call opens it again. A batch may also be handed to the
// store's writer thread (`save_later`); every other call first waits for the batches handed
// over before it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "mxc/store/store_secret.hpp"
#include "mxc/types/error.hpp"

namespace base::sqlite {
class Database;
class Statement;
}  // namespace base::sqlite

namespace mxc {
class StoreCipher;
class StoreCipherSession;
}  // namespace mxc

namespace mxc::store {

class WalCheckpointer;

struct StateKey {
  std::string room_id, event_type, state_key;
  friend auto operator<=>(const StateKey&, const StateKey&) = default;
};

struct ReceiptKey {
  std::string room_id, receipt_type, thread, user_id;
  friend auto operator<=>(const ReceiptKey&, const ReceiptKey&) = default;
};

// Access to the store's connection for a store whose tables live in the same file (the crypto
// store): run under the store's lock with its connection and its cipher session (null for a
// store kept in the clear).
using ConnectionAccess =
    std::function<std::expected<void, Error>(base::sqlite::Database&, StoreCipherSession*)>;

// A state event to store: its JSON text and, for an m.room.member event whose writer has read
// it already, its membership ("" for none), so that the store need not read the text again.
struct StateValue {
  StateValue() = default;
  StateValue(std::string text) : json(std::move(text)) {}  // NOLINT(google-explicit-constructor)
  StateValue(const char* text) : json(text) {}             // NOLINT(google-explicit-constructor)
  std::string json;
  std::optional<std::string> membership;
};

// One batch of writes, applied in one transaction. Values are JSON texts.
struct StateChanges {
  // Writes of such a store, made in the same transaction before the sync token, so that what a
  // response gave them stands or falls with the token.
  ConnectionAccess also;
  std::optional<std::string> sync_token;
  std::map<std::string, std::string> room_infos;
  // Full state; m.room.member events also update the member table.
  std::map<StateKey, StateValue> state;
  // Rooms whose stripped state is dropped before `stripped_state` is written (an invite
  // replaced, or a room joined or left).
  std::set<std::string> clear_stripped_state;
  std::map<StateKey, StateValue> stripped_state;
  std::map<std::string, std::string> global_account_data;
  std::map<std::pair<std::string, std::string>, std::string> room_account_data;
  // Value: {"event_id":..., "ts":...}.
  std::map<ReceiptKey, std::string> receipts;
  // Rooms removed with everything they hold (forgotten).
  std::set<std::string> removed_rooms;

  bool empty() const;
};

class StateStore {
 public:
  // Opens (creating) the database file. A secret that does not unwrap the store's cipher is
  // refused, and so is a key for a store kept in the clear or no key for an encrypted one.
  static std::expected<std::unique_ptr<StateStore>, Error> open(const std::filesystem::path& file,
                                                                StoreSecret secret);
  static std::expected<std::unique_ptr<StateStore>, Error> open_in_memory();
  ~StateStore();

  // Closes the connection (releases the file). The next call reopens it; an in-memory store
  // cannot be paused and keeps its connection.
  void pause();
  bool is_paused() const;
  // The database file; none for an in-memory store.
  const std::optional<std::filesystem::path>& file() const { return file_; }

  std::expected<std::optional<std::string>, Error> sync_token();
  // Every room info (JSON texts).
  std::expected<std::vector<std::string>, Error> room_infos();
  std::expected<std::optional<std::string>, Error> state_event(std::string_view room,
                                                               std::string_view type,
                                                               std::string_view state_key);
  std::expected<std::vector<std::string>, Error> state_events(std::string_view room,
                                                              std::string_view type);
  std::expected<std::optional<std::string>, Error> stripped_state_event(std::string_view room,
                                                                        std::string_view type,
                                                                        std::string_view state_key);
  std::expected<std::vector<std::string>, Error> stripped_state_events(std::string_view room,
                                                                       std::string_view type);
  // The m.room.member event of one user.
  std::expected<std::optional<std::string>, Error> member(std::string_view room,
                                                          std::string_view user);
  // m.room.member events, of the given memberships ("join", "invite", ...) or all when empty.
  std::expected<std::vector<std::string>, Error> members(
      std::string_view room, const std::vector<std::string>& memberships = {});
  std::expected<std::optional<std::string>, Error> global_account_data(std::string_view type);
  std::expected<std::optional<std::string>, Error> room_account_data(std::string_view room,
                                                                     std::string_view type);
  std::expected<std::optional<std::string>, Error> receipt(const ReceiptKey& key);

  // Writes the batches held back by a failed handed-over batch first (see save_later); while
  // they still fail, it fails with them and writes nothing.
  std::expected<void, Error> save(const StateChanges& changes);
  // Hands the batch to the store's writer thread and returns without waiting for its commit.
  // Batches are written in the order they were handed over, each in one transaction as save()
  // writes it, and freed there. A handed-over batch that fails (a full disk) is held back with
  // every batch handed over behind it, in their order: no later batch is stored before them
  // (its sync token would stand for data the store lacks), and none is lost (the client has
  // applied them already; see writes_pending()). flush() and save() write them again, as does
  // every other call that writes; until they are written, this call refuses new batches with
  // their failure.
  // The store's destruction waits for the batches still to be written, and tries the held-back
  // ones once more.
  std::expected<void, Error> save_later(StateChanges changes);
  // Waits until the batches handed over are written, writing those held back by a failure
  // again; their failure, when they still fail.
  std::expected<void, Error> flush();
  // Whether batches handed over are still to be written, or held back by a failure; when not,
  // flush() returns at once.
  bool writes_pending() const;
  // Called on the writer thread when a handed-over batch fails, with its error (which says how
  // many batches wait behind it); it must not call the store.
  void set_write_failure_handler(std::function<void(const Error&)> handler);
  // Runs `fn` with the connection (outside any transaction of this store), after the batches
  // held back by a failure were written again; should they fail again, `fn` runs all the same.
  std::expected<void, Error> with_connection(const ConnectionAccess& fn);
  // Writes `changes` as save() does, for writes that cannot be made again (the crypto store's):
  // while batches held back by a failure still cannot be written, `changes` is held back behind
  // them instead of refused, to be written after them in its order, and the call succeeds (the
  // failure holding them was reported when it happened). Written before them, it would be
  // overwritten by their older values once there is room.
  std::expected<void, Error> save_in_order(StateChanges changes);

 private:
  // The connection's prepared statements, made on first use and kept until the connection is
  // closed.
  struct Statements;
  enum class Sql : int;
  // The batches handed to the writer thread.
  struct Writer;

  StateStore();
  // Waits until the writer thread has written the batches handed over so far.
  void wait_written();
  // Writes the batches held back by a failed one, in their order; their failure when one
  // fails again (they stay held back). Call after wait_written().
  std::expected<void, Error> write_held();
  // write_held() for a caller that holds the writer's `again_mu`.
  std::expected<void, Error> write_held_locked();
  // The writer thread's loop.
  void write_handed_over();
  std::expected<void, Error> write(const StateChanges& changes);
  std::expected<base::sqlite::Database*, Error> db();
  void close_connection();
  // The statement, or for a put its form that writes kRowsPerStatement rows at once.
  std::expected<base::sqlite::Statement*, Error> statement(Sql sql, bool many_rows = false);
  // Reads the values of the rows whose lookup keys are `keys`, each a (table, key) pair hashed
  // under the cipher and bound as ?1, ?2, ...
  using LookupKeys = std::initializer_list<std::pair<std::string_view, std::string_view>>;
  std::expected<std::optional<std::string>, Error> get_one(Sql sql, LookupKeys keys);
  std::expected<std::vector<std::string>, Error> get_all(Sql sql, LookupKeys keys);

  mutable std::mutex mu_;
  std::optional<std::filesystem::path> file_;
  // Copies the file's log back outside the commits; outlives `db_`.
  std::unique_ptr<WalCheckpointer> checkpointer_;
  std::unique_ptr<base::sqlite::Database> db_;
  std::unique_ptr<Statements> statements_;
  // Null for a store kept in the clear.
  std::unique_ptr<StoreCipher> cipher_;
  // The cipher's contexts, used under mu_.
  std::unique_ptr<StoreCipherSession> session_;
  // A second set, made on first need, for sealing the values of a large write on a thread of
  // its own while the statements run (under mu_ as well: only within one save).
  std::unique_ptr<StoreCipherSession> sealer_session_;
  // Two more, made on first need, for hashing the lookup keys of a large write's state and
  // member rows on threads of their own (under mu_ as well: only within one save).
  std::array<std::unique_ptr<StoreCipherSession>, 2> hasher_sessions_;
  // Last: its thread is joined (the batches written) before the connection goes.
  std::unique_ptr<Writer> writer_;
};

}  // namespace mxc::store
