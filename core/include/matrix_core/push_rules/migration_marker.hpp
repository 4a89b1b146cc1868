// The marker of the one-time push-rule change of an account (the two text-based mention rules
// disabled), push-rules-migration.json in the account folder, so the change is made once per
// account and not at every start.
#pragma once

#include <cstdint>
#include <filesystem>

#include "matrix_core/error/core_error.hpp"

namespace matrix_core::push_rules {

inline constexpr std::uint32_t PUSH_RULES_MIGRATION_VERSION = 1;
inline constexpr std::string_view kMigrationFileName = "push-rules-migration.json";

// Whether the change was recorded; every problem with the marker reads as "no" (and is logged,
// except a missing file).
bool migration_applied(const std::filesystem::path& account_dir);

CoreResult<void> save_migration_marker(const std::filesystem::path& account_dir);

}  // namespace matrix_core::push_rules
