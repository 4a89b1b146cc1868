#pragma once
// Managed state by type: one value per type, registered once and reachable from any window
// or command for the rest of the process. Thread-safe.

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace shell {

class StateRegistry {
 public:
  // Registers `value` for type T; false (and nothing changes) when T already has a value.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return manage_erased(std::type_index(typeid(T)), std::move(value));
  }
  template <class T, class... Args>
  bool emplace(Args&&... args) {
    return manage<T>(std::make_shared<T>(std::forward<Args>(args)...));
  }
  // The value of type T, or null when none was registered.
  template <class T>
  std::shared_ptr<T> get() const {
    return std::static_pointer_cast<T>(get_erased(std::type_index(typeid(T))));
  }
  template <class T>
  bool has() const {
    return get<T>() != nullptr;
  }

 private:
  // The map's code is generated once, in state_registry.cpp, whatever the types registered.
  bool manage_erased(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> get_erased(std::type_index type) const;

  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace shell
