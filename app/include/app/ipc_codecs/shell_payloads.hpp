#pragma once
// Values the application shell exchanges with the front end and outside services beside command
// arguments and results: the updater's state and its event, the test update channel's version
// list, the deep-link navigation event, the platform's current-organization answer, the invitee
// selection handed to the meeting page, an auxiliary window's saved geometry, and the names of
// the events that carry them.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ipc_codecs/requests.hpp"
#include "base/json/codec.hpp"
#include "base/json/value.hpp"

namespace app::ipc {

inline constexpr std::string_view kUpdateStateChangedEvent = "app:update-state-changed";
inline constexpr std::string_view kToolCallDetailUpdatedEvent = "tool-call-detail:updated";
inline constexpr std::string_view kToolCallDetailClosedEvent = "tool-call-detail:closed";
inline constexpr std::string_view kDeepLinkNavigationEvent = "app:deep-link-navigation-requested";
inline constexpr std::string_view kUpstreamReauthCallbackLoadedEvent =
    "app:upstream-reauth-callback-loaded";

struct UpdateProgress {
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
};

struct UpdateState {
  bool enabled = false;
  bool checking = false;
  bool checked = false;
  bool update_available = false;
  bool update_downloaded = false;
  bool downloading = false;
  std::optional<std::string> version;
  std::optional<std::string> body;
  std::optional<UpdateProgress> progress;
  std::optional<std::string> error;
  bool auto_update = false;
};

struct TestVersionInfo {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::vector<std::string> platforms;
};

// The test update channel's answer.
struct TestVersionsResponse {
  std::vector<TestVersionInfo> versions;
};

struct DeepLinkNavigationRequest {
  std::string room_id;
  std::optional<std::string> thread_root_event_id;
};

// The platform's answer naming the current organization's domain.
struct CurrentOrganization {
  std::optional<std::string> domain;
};

// {"invitees":[{"displayName":..,"userId":..},..],"operationId":..} as a value: the detail of the
// meeting page's invitee-selected event.
// The saved position and size of an auxiliary window (the `geometry` of an entry of the
// auxiliary window context file). snake_case like the other window files.
struct AuxiliaryWindowGeometry {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  double scale_factor = 0.0;
};

// The geometry of an entry: null is no geometry; anything else must read as the record.
std::expected<std::optional<AuxiliaryWindowGeometry>, base::json::Error> read_auxiliary_geometry(
    const base::json::Value& value);

base::json::Value invitee_selection_value(const std::vector<MeetingInviteeSelection>& invitees,
                                          std::string_view operation_id);

// The script that hands a confirmed selection to the meeting page.
std::string invitee_selection_script(const std::vector<MeetingInviteeSelection>& invitees,
                                     std::string_view operation_id);

}  // namespace app::ipc

namespace base::json {

template <>
struct Codec<app::ipc::UpdateProgress> : Record<app::ipc::UpdateProgress> {
  using R = app::ipc::UpdateProgress;
  static constexpr std::string_view name = "UpdateProgress";
  static constexpr auto fields = Fields{
      field("downloaded", &R::downloaded),
      field("total", &R::total),
  };
};
extern template struct Record<app::ipc::UpdateProgress>;

template <>
struct Codec<app::ipc::UpdateState> : Record<app::ipc::UpdateState> {
  using R = app::ipc::UpdateState;
  static constexpr std::string_view name = "UpdateState";
  static constexpr auto fields = Fields{
      field("enabled", &R::enabled),
      field("checking", &R::checking),
      field("checked", &R::checked),
      field("updateAvailable", &R::update_available),
      field("updateDownloaded", &R::update_downloaded),
      field("downloading", &R::downloading),
      field("version", &R::version),
      field("body", &R::body),
      field("progress", &R::progress),
      field("error", &R::error),
      field("autoUpdate", &R::auto_update),
  };
};
extern template struct Record<app::ipc::UpdateState>;

template <>
struct Codec<app::ipc::TestVersionInfo> : Record<app::ipc::TestVersionInfo> {
  using R = app::ipc::TestVersionInfo;
  static constexpr std::string_view name = "TestVersionInfo";
  static constexpr auto fields = Fields{
      field("version", &R::version),
      field("notes", &R::notes, defaulted),
      field("pubDate", &R::pub_date, defaulted),
      field("platforms", &R::platforms, defaulted),
  };
};
extern template struct Record<app::ipc::TestVersionInfo>;

template <>
struct Codec<app::ipc::TestVersionsResponse> : Record<app::ipc::TestVersionsResponse> {
  using R = app::ipc::TestVersionsResponse;
  static constexpr std::string_view name = "TestVersionsResponse";
  static constexpr auto fields = Fields{field("versions", &R::versions)};
};
extern template struct Record<app::ipc::TestVersionsResponse>;

template <>
struct Codec<app::ipc::DeepLinkNavigationRequest> : Record<app::ipc::DeepLinkNavigationRequest> {
  using R = app::ipc::DeepLinkNavigationRequest;
  static constexpr std::string_view name = "DeepLinkNavigationRequest";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("threadRootEventId", &R::thread_root_event_id),
  };
};
extern template struct Record<app::ipc::DeepLinkNavigationRequest>;

template <>
struct Codec<app::ipc::CurrentOrganization> : Record<app::ipc::CurrentOrganization> {
  using R = app::ipc::CurrentOrganization;
  static constexpr std::string_view name = "CurrentOrganization";
  static constexpr auto fields = Fields{field("domain", &R::domain)};
};
extern template struct Record<app::ipc::CurrentOrganization>;

template <>
struct Codec<app::ipc::AuxiliaryWindowGeometry> : Record<app::ipc::AuxiliaryWindowGeometry> {
  using R = app::ipc::AuxiliaryWindowGeometry;
  static constexpr std::string_view name = "AuxiliaryWindowGeometry";
  static constexpr auto fields = Fields{
      field("width", &R::width),
      field("height", &R::height),
      field("x", &R::x),
      field("y", &R::y),
      field("scale_factor", &R::scale_factor, defaulted),
  };
};
extern template struct Record<app::ipc::AuxiliaryWindowGeometry>;

}  // namespace base::json
