// The core's own uses of the read model: making it, resetting it and the first-sync flags. Apart
// from the core's other sources, so that only this one takes the read model's header.
#include <memory>
#include <utility>

#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"

namespace matrix_core {

std::shared_ptr<store::AccountState> MatrixCore::make_read_model() {
  return std::make_shared<store::AccountState>();
}

void MatrixCore::clear_read_model() const {
  read_model()->clear();
}

bool MatrixCore::first_sync_done() const {
  return read_model()->read([](const store::ReadModel& m) { return m.initial_sync_seen; });
}

void MatrixCore::clear_readiness() const {
  read_model()->clear_sync_readiness();
}

std::pair<bool, bool> MatrixCore::readiness() const {
  return read_model()->read([](const store::ReadModel& m) {
    return std::pair{m.rooms_loaded, m.room_list_ready};
  });
}

}  // namespace matrix_core
