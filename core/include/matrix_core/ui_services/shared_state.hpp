// The small shared maps and sets the account's UI streams, snapshot writers and facades work on,
// each behind its own short lock (never held across an await), and the names of their types.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "matrix_core/locked.hpp"

// Only named here: a file that builds keys or works on the model includes
// "matrix_core/account_state/account_state.hpp" itself.
namespace matrix_core::store {
class TimelineKey;
struct TimelineKeyHash;
struct ReadModel;
class AccountState;
}  // namespace matrix_core::store

namespace matrix_core::ui_services {

using store::TimelineKey;
using store::TimelineKeyHash;

// A value behind a lock, shared by every task that holds a copy of the handle.
template <class T>
using SharedLocked = std::shared_ptr<Locked<T>>;

template <class T>
SharedLocked<T> make_shared_locked(T value = T{}) {
  return std::make_shared<Locked<T>>(std::move(value));
}

template <class V>
using TimelineKeyMap = std::unordered_map<TimelineKey, V, TimelineKeyHash>;
using TimelineKeySet = std::unordered_set<TimelineKey, TimelineKeyHash>;

// The account's state (matrix_core/account_state/account_state.hpp), shared by every task.
using SharedReadModel = std::shared_ptr<store::AccountState>;

// A pair of ids: a room and an event or user in it.
using TextPair = std::pair<std::string, std::string>;
using TextPairSet = std::set<TextPair>;

}  // namespace matrix_core::ui_services
