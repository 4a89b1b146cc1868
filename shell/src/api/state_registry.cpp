/*
 * Holds one type-erased shared value per C++ type behind a mutex.
 */
#include "shell/api/state_registry.hpp"

#include <utility>

namespace shell {

bool StateRegistry::manage_erased(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(mutex_);
  // The first value for a type stays; a second attempt returns false.
  return values_.try_emplace(type, std::move(value)).second;
}

std::shared_ptr<void> StateRegistry::get_erased(std::type_index type) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(type);
  if (it == values_.end()) return nullptr;
  return it->second;
}

}  // namespace shell
