#pragma once
// The typed contract of the feature hints: a feature's read record, stored in the account data
// under the feature's event type, marked once and read back.

#include <optional>
#include <string>

#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/dto/contacts.hpp"

namespace app::commands::feature_hint_contract {

struct FeatureIdRequest {
  std::string feature_id;
};

// Answers the stored record: the first marking's, or a new one.
inline constexpr ipc::TypedCommand<FeatureIdRequest, matrix_core::FeatureHintReadState>
    kMarkFeatureHintRead{"matrix_mark_feature_hint_read"};
// Answers null while the feature was never marked read.
inline constexpr ipc::TypedCommand<FeatureIdRequest,
                                   std::optional<matrix_core::FeatureHintReadState>>
    kGetFeatureHintReadState{"matrix_get_feature_hint_read_state"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kMarkFeatureHintRead);
  visit(kGetFeatureHintReadState);
}

}  // namespace app::commands::feature_hint_contract

namespace base::json {

template <>
struct Codec<app::commands::feature_hint_contract::FeatureIdRequest>
    : Record<app::commands::feature_hint_contract::FeatureIdRequest> {
  using R = app::commands::feature_hint_contract::FeatureIdRequest;
  static constexpr std::string_view name = "FeatureIdRequest";
  static constexpr auto fields = Fields{field("featureId", &R::feature_id)};
};
extern template struct Record<app::commands::feature_hint_contract::FeatureIdRequest>;

}  // namespace base::json
