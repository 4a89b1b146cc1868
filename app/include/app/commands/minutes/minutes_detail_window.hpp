#pragma once
// The meeting detail window ("minutes-detail"): `open_minutes_detail_window` signs the detail page
// in on the minutes service's web side for the requested meeting and opens the window with that
// session as its payload, or hands the new payload to the open one and brings it forward. There
// is one detail window at most; another meeting replaces the open one's content.
#include <string>
#include <string_view>

#include "app/ipc/command_table.hpp"
#include "base/json/codec.hpp"

namespace app::commands {

inline constexpr std::string_view kMinutesDetailLabel = "minutes-detail";
inline constexpr std::string_view kMinutesDetailPage = "pages/minutes-detail.html";
// The page's globals: the payload present before its scripts run, and the receiver of later ones.
inline constexpr std::string_view kMinutesDetailInitialGlobal = "__MinutesDetailInitialPayload__";
inline constexpr std::string_view kMinutesDetailReceiveGlobal = "__MinutesDetail_receive__";

struct OpenMinutesDetailRequest {
  std::string meeting_id;
};

void register_minutes_detail_window_commands(ipc::CommandTable& table);

}  // namespace app::commands

namespace base::json {
template <>
struct Codec<app::commands::OpenMinutesDetailRequest>
    : Record<app::commands::OpenMinutesDetailRequest> {
  using R = app::commands::OpenMinutesDetailRequest;
  static constexpr std::string_view name = "OpenMinutesDetailRequest";
  static constexpr auto fields = Fields{field("meetingId", &R::meeting_id)};
};
extern template struct Record<app::commands::OpenMinutesDetailRequest>;
}  // namespace base::json
