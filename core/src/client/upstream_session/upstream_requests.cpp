// Building the session service's requests and reading its answers.
#include <fmt/format.h>

#include <algorithm>

#include "base/json/codec.hpp"
#include "base/json/content.hpp"
#include "base/json/error.hpp"
#include "base/json/write.hpp"
#include "matrix_core/client/upstream_session/upstream_session.hpp"

namespace matrix_core::upstream {
namespace {

using base::json::Value;

// Inclusive bound: a lifetime of 600 seconds is accepted, 601 is refused.
constexpr std::uint64_t kMaxTicketLifetimeSecs = 600;
// Counted on the list as received, before equal origins are merged: nine entries are refused even
// if two of them are the same.
constexpr std::size_t kMaxAllowedOrigins = 8;
// A longer error text is dropped whole, not cut to this length.
constexpr std::size_t kMaxKeptErrorBytes = 64;

// The session service's paths are fixed texts and checked tickets: they always pass the path
// rule.
AuthedCustomRequest request(std::string method, std::vector<std::string> segments,
                            std::optional<Value> body = std::nullopt) {
  // The result is dereferenced below without a check, which rests on the rule above. A new caller
  // must pass only fixed or already checked segments.
  auto built = AuthedCustomRequest::create(std::move(method), std::move(segments));
  if (body) return std::move(*built).with_json_body(*body);
  return std::move(*built);
}

// The answer as a JSON object, or the reader's message. A key of `listed` that occurs twice is
// refused as the record readers refuse it; other keys are skipped.
std::expected<Value, std::string> object_body(std::string_view body,
                                              std::initializer_list<std::string_view> listed = {}) {
  // This value is what the callers get; the second reading below serves only to find repeated
  // keys.
  auto value = base::json::read<Value>(body);
  if (!value) return std::unexpected(value.error().message);
  if (!value->is_object()) return std::unexpected(std::string("invalid type: expected an object"));
  // Reads the body again as a member list, in which a key that occurs twice can be seen. With
  // `status` listed, two `status` members are refused, while two members of an unlisted name pass.
  if (listed.size() > 0) {
    base::json::Reader reader(body);
    base::json::Content content;
    if (base::json::Content::read(reader, content) && content.as_object()) {
      std::vector<std::string_view> seen;
      for (const auto& member : *content.as_object()) {
        if (std::ranges::find(listed, std::string_view(member.key)) == listed.end()) continue;
        if (std::ranges::find(seen, std::string_view(member.key)) != seen.end()) {
          return std::unexpected(base::json::duplicate_field(member.key).message);
        }
        // The views point into `content`, which is declared outside the loop and outlives them.
        seen.push_back(member.key);
      }
    }
  }
  return std::move(*value);
}

// A string member; none when absent (or null, for an optional one).
std::expected<std::optional<std::string>, std::string> string_member(const Value& object,
                                                                     std::string_view key,
                                                                     bool required) {
  // Has three outcomes: an error text, an empty optional, or the string. With `required` set,
  // success means that the optional is filled, which is why callers may write `**ticket`. A null
  // `error` counts as absent, but a null `ticket` is an invalid type.
  const Value* m = object.find(key);
  if (!m || (!required && m->is_null())) {
    if (required) return std::unexpected(fmt::format("missing field `{}`", key));
    return std::optional<std::string>();
  }
  if (!m->as_string()) {
    return std::unexpected(fmt::format("invalid type for `{}`: expected a string", key));
  }
  return std::optional<std::string>(*m->as_string());
}

// The common rule for the authorisation URL and for each allowed origin.
bool is_https_without_credentials(const base::url::Url& url) {
  return url.scheme() == "https" && url.has_host() && !url.hostname().empty() &&
         !url.has_credentials();
}

}  // namespace

// Used in both directions: on a ticket the service hands out and on one that is about to become a
// path segment. The alphabet has no slash, dot or percent sign, so a ticket cannot alter the path.
// The length bounds are inclusive: 31 characters are refused, 32 pass.
bool is_valid_reauthorization_ticket(std::string_view ticket) {
  if (ticket.size() < 32 || ticket.size() > 256) return false;
  return std::ranges::all_of(ticket, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

AuthedCustomRequest reauthorize_request() {
  return request("POST", {"orvanet", "v1", "session", "reauthorize"});
}

// The ticket is checked before it goes into the path, as `request` expects. The segment is a copy,
// so the caller's view need not outlive the call.
CoreResult<AuthedCustomRequest> reauthorization_status_request(std::string_view ticket) {
  if (!is_valid_reauthorization_ticket(ticket)) {
    return std::unexpected(CoreError::invalid_argument("invalid reauthorization ticket"));
  }
  return request("GET", {"orvanet", "v1", "session", "reauthorize", std::string(ticket)});
}

// Addresses the same path as the status request; only the method differs.
CoreResult<AuthedCustomRequest> reauthorization_cancel_request(std::string_view ticket) {
  if (!is_valid_reauthorization_ticket(ticket)) {
    return std::unexpected(CoreError::invalid_argument("invalid reauthorization ticket"));
  }
  return request("DELETE", {"orvanet", "v1", "session", "reauthorize", std::string(ticket)});
}

AuthedCustomRequest status_request() {
  return request("GET", {"orvanet", "v1", "session", "upstream"});
}

AuthedCustomRequest upstream_session_keepalive_request() {
  return request("POST", {"orvanet", "v1", "session", "keepalive"});
}

AuthedCustomRequest organizations_request() {
  return request("GET", {"orvanet", "v1", "organizations"});
}

AuthedCustomRequest organization_context_request() {
  return request("GET", {"orvanet", "v1", "me"});
}

// The id travels in the JSON body and not in the path, so it needs no check against the path rule.
AuthedCustomRequest switch_organization_request(std::string organization_id) {
  return request("POST", {"orvanet", "v1", "organizations", "switch"},
                 Value::object({{"organization_id", std::move(organization_id)}}));
}

// The texts are the ones parse_reauthorization_status_response accepts, so the two have to change
// together. The return after the switch serves a value outside the four enumerators.
std::string_view state_text(UpstreamReauthorizationState state) {
  switch (state) {
    case UpstreamReauthorizationState::Pending:
      return "pending";
    case UpstreamReauthorizationState::Completed:
      return "completed";
    case UpstreamReauthorizationState::Failed:
      return "failed";
    case UpstreamReauthorizationState::Expired:
      return "expired";
  }
  return "pending";
}

// Goes in two passes: first the shape of the members, reported as parse failures, then their
// values. The first problem found decides the error, so a missing `expires_in` is reported even if
// the ticket is malformed too.
CoreResult<UpstreamReauthorization> parse_reauthorize_response(std::string_view body) {
  auto parse_failure = [](std::string_view why) {
    return std::unexpected(
        CoreError::other(fmt::format("parse upstream reauthorization: {}", why)));
  };
  auto object = object_body(body, {"ticket", "authorize_url", "expires_in", "allowed_origins"});
  if (!object) return parse_failure(object.error());
  auto ticket = string_member(*object, "ticket", true);
  if (!ticket) return parse_failure(ticket.error());
  auto authorize = string_member(*object, "authorize_url", true);
  if (!authorize) return parse_failure(authorize.error());
  const Value* expires = object->find("expires_in");
  if (!expires) return parse_failure("missing field `expires_in`");
  if (!expires->as_u64()) {
    return parse_failure("invalid type for `expires_in`: expected an unsigned integer");
  }
  std::vector<std::string> origin_texts;
  // A missing list is no parse failure here; it leaves `origin_texts` empty, which is refused
  // further down as invalid origins.
  if (const Value* origins = object->find("allowed_origins")) {
    if (!origins->as_array()) {
      return parse_failure("invalid type for `allowed_origins`: expected a sequence");
    }
    for (const Value& origin : *origins->as_array()) {
      if (!origin.as_string()) {
        return parse_failure("invalid type in `allowed_origins`: expected a string");
      }
      origin_texts.push_back(*origin.as_string());
    }
  }

  // Zero would mean a ticket that has already run out, so the accepted range is 1 to 600.
  const std::uint64_t lifetime = *expires->as_u64();
  if (!is_valid_reauthorization_ticket(**ticket) || lifetime < 1 ||
      lifetime > kMaxTicketLifetimeSecs) {
    return std::unexpected(CoreError::other("invalid upstream reauthorization response"));
  }
  auto url = base::url::Url::parse(**authorize);
  if (!url) {
    return std::unexpected(
        CoreError::invalid_argument(fmt::format("reauthorization URL: {}", url.error().message())));
  }
  if (!is_https_without_credentials(*url)) {
    return std::unexpected(CoreError::invalid_argument("invalid reauthorization URL"));
  }
  if (origin_texts.empty() || origin_texts.size() > kMaxAllowedOrigins) {
    return std::unexpected(CoreError::invalid_argument("invalid reauthorization origins"));
  }
  std::vector<std::string> origins;
  // One bad entry refuses the whole answer. An origin may carry no query, no fragment and no path
  // beyond a single slash: a path of `/` passes, `/login` does not.
  for (const auto& text : origin_texts) {
    auto origin = base::url::Url::parse(text);
    if (!origin || !is_https_without_credentials(*origin) || origin->query() ||
        origin->fragment() || (!origin->pathname().empty() && origin->pathname() != "/")) {
      return std::unexpected(CoreError::invalid_argument("invalid reauthorization origin"));
    }
    // Compared in serialised form, so the same origin written with and without a trailing slash is
    // kept once. The order of first appearance is preserved: A, B, A becomes A, B.
    std::string serialized = origin->origin().serialize();
    if (std::ranges::find(origins, serialized) == origins.end()) {
      origins.push_back(std::move(serialized));
    }
  }
  return UpstreamReauthorization{.ticket = std::move(**ticket),
                                 .authorize_url = std::move(*url),
                                 .expires_in = lifetime,
                                 .allowed_origins = std::move(origins)};
}

// Strict about the state and lenient about the error text: an unknown status fails the call, while
// an unsuitable error is left out and the state still comes through.
CoreResult<UpstreamReauthorizationStatus> parse_reauthorization_status_response(
    std::string_view body) {
  auto parse_failure = [](std::string_view why) {
    return std::unexpected(
        CoreError::other(fmt::format("parse upstream reauthorization status: {}", why)));
  };
  auto object = object_body(body, {"status", "error"});
  if (!object) return parse_failure(object.error());
  auto status = string_member(*object, "status", true);
  if (!status) return parse_failure(status.error());
  auto error = string_member(*object, "error", false);
  if (!error) return parse_failure(error.error());
  UpstreamReauthorizationStatus out;
  if (**status == "pending") {
    out.state = UpstreamReauthorizationState::Pending;
  } else if (**status == "completed") {
    out.state = UpstreamReauthorizationState::Completed;
  } else if (**status == "failed") {
    out.state = UpstreamReauthorizationState::Failed;
  } else if (**status == "expired") {
    out.state = UpstreamReauthorizationState::Expired;
  } else {
    return std::unexpected(
        CoreError::other(fmt::format("unknown upstream reauthorization status: {}", **status)));
  }
  // Keeps an error of 1 to 64 bytes of plain ASCII, whatever the state is. The cast matters where
  // char is signed: the byte 0xC3 would be negative there and pass the comparison, but as unsigned
  // it is 195 and is refused.
  if (*error && !(*error)->empty() && (*error)->size() <= kMaxKeptErrorBytes &&
      std::ranges::all_of(**error, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    out.error = std::move(**error);
  }
  return out;
}

// Returns the status text itself, limited to two known values, so callers can compare against
// those without handling others.
CoreResult<std::string> parse_status_response(std::string_view body) {
  auto parse_failure = [](std::string_view why) {
    return std::unexpected(CoreError::other(fmt::format("parse upstream session status: {}", why)));
  };
  auto object = object_body(body, {"status"});
  if (!object) return parse_failure(object.error());
  auto status = string_member(*object, "status", true);
  if (!status) return parse_failure(status.error());
  if (**status != "ok" && **status != "reauth_required") {
    return std::unexpected(
        CoreError::other(fmt::format("unknown upstream session status: {}", **status)));
  }
  return std::move(**status);
}

// Serves both the listing and the switch, as the service answers both with the same record.
CoreResult<OrganizationSelection> parse_organization_selection(std::string_view body) {
  auto parsed = read_service_body<OrganizationSelection>(body);
  if (!parsed) {
    return std::unexpected(
        CoreError::other(fmt::format("parse organization selection: {}", parsed.error().message)));
  }
  return std::move(*parsed);
}

CoreResult<OrganizationContext> parse_organization_context(std::string_view body) {
  auto parsed = read_service_body<OrganizationContext>(body);
  if (!parsed) {
    return std::unexpected(
        CoreError::other(fmt::format("parse organization context: {}", parsed.error().message)));
  }
  return std::move(*parsed);
}

// The front end's names are camel case where the service's are snake case: `expires_in` goes out
// as `expiresIn`. The members appear in the order of the `add` calls.
std::string reauthorization_json(const UpstreamReauthorization& reauthorization) {
  Value origins = Value::array({});
  for (const auto& origin : reauthorization.allowed_origins) origins.push_back(origin);
  return OrderedObject()
      .add("ticket", reauthorization.ticket)
      .add("authorizeUrl", reauthorization.authorize_url.href())
      .add("expiresIn", reauthorization.expires_in)
      .add("allowedOrigins", origins)
      .text();
}

// Written by the record codec instantiated at the end, not by hand as above.
std::string reauthorization_status_json(const UpstreamReauthorizationStatus& status) {
  return base::json::to_json(status);
}

}  // namespace matrix_core::upstream

namespace matrix_core::upstream {

// Writes no comma while `out_` holds at most one character, which is the room an opening brace
// takes, so the first member follows without one. Each later key gets its comma here, and the
// caller must append exactly one value afterwards.
void OrderedObject::key(std::string_view key) {
  if (out_.size() > 1) out_ += ',';
  base::json::write_string(out_, key);
  out_ += ':';
}

// Appends straight to the text and keeps no list of names, so adding a name twice writes it twice.
OrderedObject& OrderedObject::add(std::string_view name, const base::json::Value& value) {
  key(name);
  base::json::write_value(out_, value);
  return *this;
}

// The text goes in as it is, without check or escaping: it must be one complete JSON value.
OrderedObject& OrderedObject::add_json(std::string_view name, std::string_view json) {
  key(name);
  out_ += json;
  return *this;
}

}  // namespace matrix_core::upstream

// Explicit instantiation definitions: the member functions of these codecs are compiled into this
// translation unit.
template struct base::json::UnitEnum<matrix_core::upstream::UpstreamReauthorizationState>;
template struct base::json::Record<matrix_core::upstream::UpstreamReauthorizationStatus>;
template struct base::json::Record<matrix_core::upstream::OrganizationSelection>;
template struct base::json::Record<matrix_core::upstream::OrganizationContext>;
