// The homeserver-side session service of the upstream platform behind the homeserver: whether
// the user's upstream session is usable, keeping it alive, re-authorising it with a ticket, and
// the user's organisations. Each operation sends one authenticated request below the
// homeserver's base URL and reads the answer strictly; a rejected request tells the front end
// (at most every 30 seconds) that the upstream session needs re-authorisation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/codec.hpp"
#include "base/json/value.hpp"
#include "base/runtime/task.hpp"
#include "base/url/url.hpp"
#include "matrix_core/authed_request/authed_request.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/contacts/contacts.hpp"
#include "matrix_core/error/core_error.hpp"

namespace matrix_core::upstream {

using matrix_core::AuthedCustomRequest;

// 32 to 256 characters, each an ASCII letter, digit, "-" or "_".
bool is_valid_reauthorization_ticket(std::string_view ticket);

AuthedCustomRequest reauthorize_request();
CoreResult<AuthedCustomRequest> reauthorization_status_request(std::string_view ticket);
CoreResult<AuthedCustomRequest> reauthorization_cancel_request(std::string_view ticket);
AuthedCustomRequest status_request();
AuthedCustomRequest upstream_session_keepalive_request();
AuthedCustomRequest organizations_request();
AuthedCustomRequest organization_context_request();
AuthedCustomRequest switch_organization_request(std::string organization_id);

// A started re-authorisation as the front end reads it: its ticket, the page that takes it (as
// text), the seconds it lasts and the origins the page may lead to.
struct UpstreamReauthorizationDto {
  std::string ticket;
  std::string authorize_url;
  std::uint64_t expires_in = 0;
  std::vector<std::string> allowed_origins;
};

struct UpstreamReauthorization {
  std::string ticket;
  base::url::Url authorize_url;
  std::uint64_t expires_in = 0;
  // ASCII serialisations, distinct, in the answer's order.
  std::vector<std::string> allowed_origins;

  UpstreamReauthorizationDto to_dto() const {
    return {ticket, authorize_url.href(), expires_in, allowed_origins};
  }
};

enum class UpstreamReauthorizationState { Pending, Completed, Failed, Expired };
std::string_view state_text(UpstreamReauthorizationState state);

struct UpstreamReauthorizationStatus {
  UpstreamReauthorizationState state = UpstreamReauthorizationState::Pending;
  // Kept only when 1 to 64 bytes of ASCII.
  std::optional<std::string> error;
};

struct OrganizationSelection {
  OrganizationOption current;
  std::vector<OrganizationOption> organizations;
};

struct OrganizationContext {
  std::optional<OrganizationSummary> organization;
  std::optional<std::string> role;
};

CoreResult<UpstreamReauthorization> parse_reauthorize_response(std::string_view body);
CoreResult<UpstreamReauthorizationStatus> parse_reauthorization_status_response(
    std::string_view body);
// "ok" or "reauth_required".
CoreResult<std::string> parse_status_response(std::string_view body);
CoreResult<OrganizationSelection> parse_organization_selection(std::string_view body);
CoreResult<OrganizationContext> parse_organization_context(std::string_view body);

// A JSON object written with its keys in the order they are added.
class OrderedObject {
 public:
  OrderedObject& add(std::string_view key, const base::json::Value& value);
  // `json` is written as it is.
  OrderedObject& add_json(std::string_view key, std::string_view json);
  std::string text() const { return out_ + "}"; }

 private:
  void key(std::string_view key);
  std::string out_ = "{";
};

// The JSON texts the front end receives, keys in their fixed order.
std::string reauthorization_json(const UpstreamReauthorization& reauthorization);
std::string reauthorization_status_json(const UpstreamReauthorizationStatus& status);

// The operations, each on the active account's client; the client lock is not held during the
// request.
base::Task<CoreResult<UpstreamReauthorization>> start_upstream_reauthorization(MatrixCore core);
base::Task<CoreResult<UpstreamReauthorizationStatus>> upstream_reauthorization_status(
    MatrixCore core, std::string ticket);
base::Task<CoreResult<void>> cancel_upstream_reauthorization(MatrixCore core, std::string ticket);
base::Task<CoreResult<std::string>> upstream_session_status(MatrixCore core);
base::Task<CoreResult<void>> keep_alive_upstream_session(MatrixCore core);
base::Task<CoreResult<OrganizationSelection>> list_organizations(MatrixCore core);
base::Task<CoreResult<OrganizationContext>> organization_context(MatrixCore core);
base::Task<CoreResult<OrganizationSelection>> switch_organization(MatrixCore core,
                                                                  std::string organization_id);

}  // namespace matrix_core::upstream

namespace base::json {

template <>
struct Codec<matrix_core::upstream::UpstreamReauthorizationState>
    : UnitEnum<matrix_core::upstream::UpstreamReauthorizationState> {
  using E = matrix_core::upstream::UpstreamReauthorizationState;
  static constexpr std::string_view name = "UpstreamReauthorizationState";
  static constexpr std::array texts = {text(E::Pending, "pending"), text(E::Completed, "completed"),
                                       text(E::Failed, "failed"), text(E::Expired, "expired")};
};
extern template struct UnitEnum<matrix_core::upstream::UpstreamReauthorizationState>;

// The error is left out when there is none.
template <>
struct Codec<matrix_core::upstream::UpstreamReauthorizationStatus>
    : Record<matrix_core::upstream::UpstreamReauthorizationStatus> {
  using R = matrix_core::upstream::UpstreamReauthorizationStatus;
  static constexpr std::string_view name = "UpstreamReauthorizationStatus";
  static constexpr auto fields =
      Fields{field("state", &R::state), field("error", &R::error, omit_when_absent)};
};
extern template struct Record<matrix_core::upstream::UpstreamReauthorizationStatus>;

template <>
struct Codec<matrix_core::upstream::OrganizationSelection>
    : Record<matrix_core::upstream::OrganizationSelection> {
  using R = matrix_core::upstream::OrganizationSelection;
  static constexpr std::string_view name = "OrganizationSelection";
  static constexpr auto fields =
      Fields{field("current", &R::current), field("organizations", &R::organizations)};
};
extern template struct Record<matrix_core::upstream::OrganizationSelection>;

template <>
struct Codec<matrix_core::upstream::OrganizationContext>
    : Record<matrix_core::upstream::OrganizationContext> {
  using R = matrix_core::upstream::OrganizationContext;
  static constexpr std::string_view name = "OrganizationContext";
  static constexpr auto fields =
      Fields{field("organization", &R::organization), field("role", &R::role)};
};
extern template struct Record<matrix_core::upstream::OrganizationContext>;

}  // namespace base::json
