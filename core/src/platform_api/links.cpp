/*
 * Turns upstream task data into values fit for display: a phase becomes a status kind, a base and
 * a path become a link, and an actor's picture becomes an absolute address. page_path returns a
 * path that is already escaped, in the form with_path expects for its path. The functions keep no
 * shared state and work on copies of the base, so they can be called in any order.
 */
#include "links.hpp"

#include "base/text/text.hpp"
#include "base/url/form_urlencoded.hpp"
#include "base/url/percent_encoding.hpp"

namespace matrix_core::platform_api {

// The match is exact, case included, so "review" in lower case ends as "backlog" just like an
// unknown phase.
std::string status_kind(std::string_view phase) {
  if (phase == "REVIEW") return "review";
  if (phase == "COMPLETED") return "completed";
  if (phase == "IN_PROGRESS") return "in_progress";
  return "backlog";
}

std::string with_path(const base::url::Url& base, const std::string& path,
                      const QueryPairs& query) {
  base::url::Url url = base;
  (void)url.set_pathname(path);
  if (query.empty()) {
    url.set_query(std::nullopt);
  } else {
    std::string encoded;
    for (const auto& [key, value] : query) base::url::form_urlencoded_append(encoded, key, value);
    url.set_query(encoded);
  }
  url.set_hash("");
  return url.href();
}

std::string page_path(const base::url::Url& base,
                      std::initializer_list<std::string_view> segments) {
  // In special schemes such as https a backslash separates path segments as a slash does, so those
  // schemes need their own escape set.
  const auto& set =
      base.is_special() ? base::url::kSpecialPathSegmentSet : base::url::kPathSegmentSet;
  std::string path;
  for (std::string_view segment : segments) {
    path += '/';
    path += segment == "." || segment == ".." ? path_segment(segment)
                                              : base::url::percent_encode(segment, set);
  }
  return path;
}

WexelTaskActorDto actor_with_avatar(const client::tasks_direct::UpstreamActor& actor,
                                    const base::url::Url& api_base) {
  WexelTaskActorDto dto = client::tasks_direct::to_actor_dto(actor);
  std::optional<std::string> picture;
  // A blank address is no picture: resolved, it would name the platform's home page.
  std::string_view address = dto.avatar_url ? base::text::trim(*dto.avatar_url) : "";
  if (!address.empty()) {
    // The path is reset first so that a relative picture address counts from the host's root: with
    // an API base under /api/, "img/a.png" becomes /img/a.png and not /api/img/a.png.
    base::url::Url root = api_base;
    (void)root.set_pathname("/");
    root.set_query(std::nullopt);
    root.set_hash("");
    auto resolved = base::url::Url::parse(address, &root);
    if (resolved && (resolved->scheme() == "http" || resolved->scheme() == "https")) {
      picture = resolved->href();
    }
  }
  // Assigned even when nothing resolved, so an unusable address does not stay in the record. It
  // must come after the parsing, because `address` is a view into the string replaced here.
  dto.avatar_url = std::move(picture);
  return dto;
}

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = base::text::trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace matrix_core::platform_api
