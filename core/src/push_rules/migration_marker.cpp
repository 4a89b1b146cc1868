/*
 * Keeps a small JSON file in the account directory that records whether the push rules migration
 * has run. Reading gives a plain bool: a missing, unreadable or unparsable file counts as not
 * applied, and the two failure cases are logged. Writing hands its failure back to the caller as a
 * storage error instead. Both directions use one record type, whose JSON codec is specialized
 * between the two namespace blocks.
 */
#include "matrix_core/push_rules/migration_marker.hpp"

#include "base/json/codec.hpp"
#include "base/log/log.hpp"
#include "matrix_core/json_file/json_file.hpp"

namespace matrix_core::push_rules {
namespace {

struct PushRulesMigration {
  // The default of 0 lies below the 1 that migration_applied asks for, so a default record counts
  // as not applied.
  std::uint32_t version = 0;
};

}  // namespace
}  // namespace matrix_core::push_rules

template <>
struct base::json::Codec<matrix_core::push_rules::PushRulesMigration>
    : base::json::Record<matrix_core::push_rules::PushRulesMigration> {
  using R = matrix_core::push_rules::PushRulesMigration;
  static constexpr std::string_view name = "PushRulesMigration";
  static constexpr auto fields = Fields{field("version", &R::version, defaulted)};
};

namespace matrix_core::push_rules {
namespace {
constexpr std::string_view kLogTarget = "matrix_core::push_rules";
}

bool migration_applied(const std::filesystem::path& account_dir) {
  auto path = account_dir / kMigrationFileName;
  auto text = json_file::read_if_exists(path);
  if (!text) {
    base::log::warn(kLogTarget, "failed to read push rules migration marker",
                    {{"error", text.error().message}, {"path", path}});
    return false;
  }
  // The outer result carries a read error, the inner optional a missing file, which is normal
  // before the first save and so is not logged.
  if (!*text) return false;
  auto marker = base::json::read<PushRulesMigration>(**text);
  if (!marker) {
    base::log::warn(kLogTarget, "failed to parse push rules migration marker",
                    {{"error", marker.error().message}, {"path", path}});
    return false;
  }
  // Later versions count too: 1 and 2 give true, 0 gives false.
  return marker->version >= 1;
}

CoreResult<void> save_migration_marker(const std::filesystem::path& account_dir) {
  auto text = json_file::to_pretty_json(PushRulesMigration{PUSH_RULES_MIGRATION_VERSION});
  if (auto written = json_file::write_private(account_dir / kMigrationFileName, text); !written) {
    return std::unexpected(
        CoreError::storage("write push rules migration: " + written.error().message));
  }
  return {};
}

}  // namespace matrix_core::push_rules
