#pragma once
// What the Minutes meeting commands and their workflow actions share: one typed request to the
// meeting API and the identifier rule. Private to app/src/commands/minutes.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/commands/minutes/minutes_command_context.hpp"
#include "app/ipc/command_table.hpp"
#include "minutes/service/meeting_api.hpp"
#include "minutes/service/request_bodies.hpp"

namespace app::commands {

// The workflow actions, the regeneration of artifacts and the truncation preview
// (minutes_meeting_action_commands.cpp).
void register_minutes_meeting_action_commands(ipc::CommandTable& table);

namespace minutes_calls {

using ipc::Call;
using ipc::Reply;
using minutes::MeetingApiRequest;

// R3 to R12 for one request: the body of the answer read as MeetingEnvelope<T>, accepted by
// `accept`, and handed to `pick` for the answer.
template <class T, class Accept, class Pick>
auto typed_meeting_call(std::shared_ptr<Call> call, MeetingApiRequest request, std::string parse_label,
                        std::string invalid_text, Accept accept, Pick pick)
    -> base::Task<Reply<std::remove_cvref_t<std::invoke_result_t<Pick&, T&>>>> {
  auto command = minutes_command_context(call->app);
  if (!command) co_return rejected(command.error());
  if (request.decode_label.empty()) request.decode_label = parse_label;
  auto sending = minutes::send_meeting_request(command->sessions, std::move(request));
  auto body = co_await std::move(sending);
  if (!body) co_return rejected(body.error());
  auto data = minutes::read_meeting_answer<T>(*body, parse_label, invalid_text, accept);
  if (!data) co_return rejected(data.error());
  co_return pick(*data);
}

inline constexpr auto kAnyData = [](const auto&) { return true; };
inline constexpr auto kWhole = [](auto& data) { return std::move(data); };

// A typed request's identifier, checked by the identifier rule: the refusal when it breaks it.
inline std::optional<std::unexpected<std::string>> bad_identifier(const std::string& value, std::string_view name) {
  if (auto bad = minutes::check_identifier(value, name)) return rejected(*bad);
  return std::nullopt;
}

}  // namespace minutes_calls
}  // namespace app::commands
