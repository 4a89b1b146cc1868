// The bridge service's records of bridge workspaces: a workspace summary, the count quota that
// comes with workspace and client-agent answers, the visibility of a workspace and the outcome of
// provisioning workspace members, with the answers that carry them. Values are kept as sent; the
// API client trims and filters them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"

namespace matrix_core {

// Holds the bridge service's workspace answers as plain records, each paired with a
// base::json::Codec specialisation that ties the service's snake_case keys to the members. Most
// members are optional, so a value the service left out stays apart from an empty text, a zero or
// a false. Summaries are nested in the list and rename answers and keep their visibility as text,
// while the answer to setting a visibility uses the enumeration. That enumeration has a
// hand-written reader, because it accepts an object form as well as a text.
struct RawBridgeWorkspaceSummary {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> tunnel_id;
  std::optional<std::string> source_type;
  std::optional<std::string> source_id;
  // A zero stays a zero here; map_bridge_workspace_summary later turns it into an absent limit.
  std::optional<std::uint64_t> upload_max_bytes;
  // Compared with the visibility names only by the API client.
  std::optional<std::string> visibility;
  std::optional<std::string> browser_url;
  std::optional<std::string> last_visited_at;
  std::optional<bool> created_by_current_user;
  std::optional<std::uint64_t> member_count;
  std::optional<std::string> updated_at;
  std::optional<std::string> category;
};

// A count quota; the numbers are not checked against each other.
struct RawHostedWorkspaceQuota {
  // Unlike the optional values of the summary, these three cannot tell a number that was never set
  // from a real zero.
  std::uint64_t used = 0;
  std::uint64_t limit = 0;
  std::uint64_t remaining = 0;
};

// Private comes first, so a value-initialised WorkspaceVisibility is private, like the member
// defaults that name it.
enum class WorkspaceVisibility { Private, Public };

struct RawWorkspaceMemberProvision {
  std::optional<std::string> user_id;
  std::optional<std::string> matrix_mxid;
  std::optional<bool> created;
};

struct RawWorkspaceMemberProvisionFailure {
  std::optional<std::string> user_id;
  std::optional<std::string> error;
};

struct RawBridgeWorkspaceListResponse {
  // An absent list and an empty one are different values here, so test the optional before going
  // through it.
  std::optional<std::vector<RawBridgeWorkspaceSummary>> workspaces;
  std::optional<std::uint64_t> total;
  std::optional<std::string> browser_origin;
};

struct RawRenameWorkspaceResponse {
  // The summary itself is not optional, but its id and name still are; check them before relying
  // on the renamed workspace's identity.
  RawBridgeWorkspaceSummary workspace;
};

struct SetWorkspaceVisibilityResponseDto {
  WorkspaceVisibility visibility = WorkspaceVisibility::Private;
};

struct RawWorkspaceMemberProvisionResponse {
  std::optional<std::vector<RawWorkspaceMemberProvision>> members;
  std::optional<std::vector<RawWorkspaceMemberProvisionFailure>> failures;
  // Plain texts, unlike the two lists above, whose entries are records.
  std::optional<std::vector<std::string>> skipped_members;
};

}  // namespace matrix_core

template <>
struct base::json::Codec<matrix_core::RawBridgeWorkspaceSummary>
    : base::json::Record<matrix_core::RawBridgeWorkspaceSummary> {
  using R = matrix_core::RawBridgeWorkspaceSummary;
  static constexpr std::string_view name = "RawBridgeWorkspaceSummary";
  // The keys are the service's own spelling; BridgeWorkspaceSummaryDto has a separate camelCase
  // table for the front end. A new member needs an entry here to be carried.
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("name", &R::name),
      field("tunnel_id", &R::tunnel_id),
      field("source_type", &R::source_type),
      field("source_id", &R::source_id),
      field("upload_max_bytes", &R::upload_max_bytes),
      field("visibility", &R::visibility),
      field("browser_url", &R::browser_url),
      field("last_visited_at", &R::last_visited_at),
      field("created_by_current_user", &R::created_by_current_user),
      field("member_count", &R::member_count),
      field("updated_at", &R::updated_at),
      field("category", &R::category),
  };
};
// Including files do not instantiate this base themselves, so one source file must hold the
// matching explicit instantiation or linking fails.
extern template struct base::json::Record<matrix_core::RawBridgeWorkspaceSummary>;

template <>
struct base::json::Codec<matrix_core::RawHostedWorkspaceQuota>
    : base::json::Record<matrix_core::RawHostedWorkspaceQuota> {
  using R = matrix_core::RawHostedWorkspaceQuota;
  static constexpr std::string_view name = "RawHostedWorkspaceQuota";
  static constexpr auto fields = Fields{
      field("used", &R::used),
      field("limit", &R::limit),
      field("remaining", &R::remaining),
  };
};
extern template struct base::json::Record<matrix_core::RawHostedWorkspaceQuota>;

// Read from text: one of the two texts, or an object whose one key is one of them with null.
// Unlike other unit enumerations, every other value is an invalid type here, an object with
// another key or with a second key included.
template <>
struct base::json::Codec<matrix_core::WorkspaceVisibility>
    : base::json::UnitEnum<matrix_core::WorkspaceVisibility> {
  using E = matrix_core::WorkspaceVisibility;
  static constexpr std::string_view name = "WorkspaceVisibility";
  // The object branch of read spells these two texts again, so a new visibility needs an entry
  // here and a case there.
  static constexpr std::array texts = {text(E::Private, "private"), text(E::Public, "public")};

  // Looks at the first byte to choose the form: "public" goes to the base reader, {"public":null}
  // is read here by hand. out is set as soon as the key is known, so {"public":1} leaves it Public
  // although the read fails; use out only after true.
  static bool read(Reader& r, E& out) {
    int c = r.peek_ws();
    // End of input goes to the base reader too. The qualifier is needed because this read hides
    // the base one, and an unqualified call would recurse.
    if (c == '"' || c < 0) return UnitEnum::read(r, out);
    if (c != '{') return r.fail_invalid_type("string or map");
    // Entered before the opening brace is consumed and left before the closing one is; keep the
    // two calls paired on the successful path.
    if (!r.enter()) return false;
    r.eat();
    // Shared by the three ways an object can have the wrong shape: no text key, as in {}, an
    // unknown key, or something other than the closing brace after the null.
    auto other_map = [&r] {
      return r.fail(
          invalid_type(Unexpected::map(), "a map with the single key `private` or `public`"));
    };
    int k = r.peek_ws();
    // Input that ends before the value counts as an unfinished value; only an end after the null
    // counts as an unfinished object.
    if (k < 0) return r.fail_peek(Syntax::EofWhileParsingValue);
    if (k != '"') return other_map();
    r.eat();
    std::string_view key;
    if (!r.read_str(key)) return false;
    if (key == "private") {
      out = E::Private;
    } else if (key == "public") {
      out = E::Public;
    } else {
      return other_map();
    }
    if (!r.colon()) return false;
    int v = r.peek_ws();
    if (v < 0) return r.fail_peek(Syntax::EofWhileParsingValue);
    // Only null may follow the key. The n is consumed first and the remaining "ull" is matched
    // after it, so a cut-off "nul" fails there.
    if (v != 'n') return r.fail_invalid_type("unit variant");
    r.eat();
    if (!r.read_ident("ull")) return false;
    r.leave();
    int end = r.peek_ws();
    if (end == '}') {
      r.eat();
      return true;
    }
    if (end < 0) return r.fail_peek(Syntax::EofWhileParsingObject);
    // A comma lands here, so {"private":null,"public":null} is refused without reading the second
    // key.
    return other_map();
  }
};
extern template struct base::json::UnitEnum<matrix_core::WorkspaceVisibility>;

template <>
struct base::json::Codec<matrix_core::RawWorkspaceMemberProvision>
    : base::json::Record<matrix_core::RawWorkspaceMemberProvision> {
  using R = matrix_core::RawWorkspaceMemberProvision;
  static constexpr std::string_view name = "RawWorkspaceMemberProvision";
  static constexpr auto fields = Fields{
      field("user_id", &R::user_id),
      field("matrix_mxid", &R::matrix_mxid),
      field("created", &R::created),
  };
};
extern template struct base::json::Record<matrix_core::RawWorkspaceMemberProvision>;

template <>
struct base::json::Codec<matrix_core::RawWorkspaceMemberProvisionFailure>
    : base::json::Record<matrix_core::RawWorkspaceMemberProvisionFailure> {
  using R = matrix_core::RawWorkspaceMemberProvisionFailure;
  static constexpr std::string_view name = "RawWorkspaceMemberProvisionFailure";
  static constexpr auto fields = Fields{
      field("user_id", &R::user_id),
      field("error", &R::error),
  };
};
extern template struct base::json::Record<matrix_core::RawWorkspaceMemberProvisionFailure>;

// Keep this below the summary's codec: a specialisation must be declared before any use that would
// instantiate it.
template <>
struct base::json::Codec<matrix_core::RawBridgeWorkspaceListResponse>
    : base::json::Record<matrix_core::RawBridgeWorkspaceListResponse> {
  using R = matrix_core::RawBridgeWorkspaceListResponse;
  static constexpr std::string_view name = "RawBridgeWorkspaceListResponse";
  static constexpr auto fields = Fields{
      field("workspaces", &R::workspaces),
      field("total", &R::total),
      field("browser_origin", &R::browser_origin),
  };
};
extern template struct base::json::Record<matrix_core::RawBridgeWorkspaceListResponse>;

template <>
struct base::json::Codec<matrix_core::RawRenameWorkspaceResponse>
    : base::json::Record<matrix_core::RawRenameWorkspaceResponse> {
  using R = matrix_core::RawRenameWorkspaceResponse;
  static constexpr std::string_view name = "RawRenameWorkspaceResponse";
  static constexpr auto fields = Fields{field("workspace", &R::workspace)};
};
extern template struct base::json::Record<matrix_core::RawRenameWorkspaceResponse>;

template <>
struct base::json::Codec<matrix_core::SetWorkspaceVisibilityResponseDto>
    : base::json::Record<matrix_core::SetWorkspaceVisibilityResponseDto> {
  using R = matrix_core::SetWorkspaceVisibilityResponseDto;
  static constexpr std::string_view name = "SetWorkspaceVisibilityResponseDto";
  // Read through the enumeration's codec, so both "public" and {"public":null} are accepted as the
  // value, whereas a summary takes its visibility as any text.
  static constexpr auto fields = Fields{field("visibility", &R::visibility)};
};
extern template struct base::json::Record<matrix_core::SetWorkspaceVisibilityResponseDto>;

template <>
struct base::json::Codec<matrix_core::RawWorkspaceMemberProvisionResponse>
    : base::json::Record<matrix_core::RawWorkspaceMemberProvisionResponse> {
  using R = matrix_core::RawWorkspaceMemberProvisionResponse;
  static constexpr std::string_view name = "RawWorkspaceMemberProvisionResponse";
  // Each key is bound to its member by pointer, so this order may differ from the struct's, where
  // failures precede skipped_members; positional initialisation of the struct follows the struct.
  static constexpr auto fields = Fields{
      field("members", &R::members),
      field("skipped_members", &R::skipped_members),
      field("failures", &R::failures),
  };
};
extern template struct base::json::Record<matrix_core::RawWorkspaceMemberProvisionResponse>;
