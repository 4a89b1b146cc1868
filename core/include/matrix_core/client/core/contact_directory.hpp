// The core's cache of the contact list: the last list of contact candidates that was put
// together, and a generation that every store and reset raises, so that work begun on an older
// list does not add entries to a newer one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "matrix_core/contacts/contacts.hpp"

namespace matrix_core {

struct ContactDirectoryCache {
  // None at start and after a reset.
  std::optional<ContactsDirectoryResponse> snapshot;
  std::uint64_t generation = 0;
};

}  // namespace matrix_core
