/*
 * Answers the commands that send, edit, redact, delete and retry messages by turning JSON
 * arguments into calls on the core's message facade. A handler reads its arguments one at a time,
 * stops at the first that fails, then obtains the core and awaits the operation. Room and thread
 * sends share templates, told apart by a bool parameter. Text and attachment sends finish in
 * answer_send, which records analytics before answering; the other operations go straight to
 * core_outcome and leave no analytics record here.
 */
#include "app/commands/message_send_commands.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "app/ipc/error_object.hpp"
#include "app/ipc_codecs/message_send.hpp"
#include "base/json/value.hpp"
#include "base/log/log.hpp"
#include "core_call.hpp"
#include "message_send_answer.hpp"
#include "matrix_core/client/message_facade/message_facade.hpp"
#include "session_commands_parts.hpp"

namespace app::commands {

// Records the outcome, then converts it: a success becomes the item id as a JSON string, a failure
// is left to core_outcome. The span from `since` to this call is recorded as the send time, so
// take it just before the send. Without analytics the answer is the same.
ipc::Outcome answer_send(ipc::Call& call, std::string_view kind,
                         std::chrono::steady_clock::time_point since,
                         const matrix_core::CoreResult<std::string>& result) {
  if (auto analytics = session_parts::analytics_of(call.app)) {
    if (result) {
      auto elapsed = std::chrono::steady_clock::now() - since;
      // A start later than now would give a negative span, which is raised to zero: -3 ms is
      // recorded as 0 ms. Both arguments of std::max must have one type, hence the decltype.
      analytics->track_message_succeeded(kind, std::max(elapsed, decltype(elapsed)::zero()));
    } else {
      analytics->track_message_failed(result.error());
    }
  }
  return ipc::core_outcome(result, [](const std::string& item_id) {
    return base::json::Value(item_id).to_string();
  });
}

namespace {

using ipc::Call;
using ipc::Outcome;

std::string json_string(const std::string& text) { return base::json::Value(text).to_string(); }

// The thread root of the thread commands; none for the room commands.
std::expected<std::optional<std::string>, std::string> thread_root(const Call& call, bool thread) {
  // The result has two layers: the expected tells whether the argument could be read, the optional
  // whether there is a root. A room command gets a success holding an empty optional, and
  // threadRootEventId is not looked at even if it was sent.
  if (!thread) return std::optional<std::string>();
  auto root = call.args.required<std::string>("threadRootEventId");
  if (!root) return std::unexpected(root.error());
  return std::optional<std::string>(std::move(*root));
}

// `Thread` settles at compile time whether threadRootEventId is required. The coroutine holds
// `call` by value, so the call stays alive while the send is awaited.
template <bool Thread>
base::Task<Outcome> send_text(std::shared_ptr<Call> call) {
  auto room_id = call->args.required<std::string>("roomId");
  if (!room_id) co_return ipc::fail_text(room_id.error());
  auto root = thread_root(*call, Thread);
  if (!root) co_return ipc::fail_text(root.error());
  auto content = call->args.required<ipc::TextMessageContentArgsDto>("content");
  if (!content) co_return ipc::fail_text(content.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  // The clock starts once the arguments and the core are in hand, so calls refused above are
  // neither timed nor recorded as failed sends.
  const auto since = std::chrono::steady_clock::now();
  // The room id has to be logged before the next statements move it into the send.
  base::log::trace("app::commands", "text send received", {{"room_id", *room_id}});
  auto request = ipc::to_core_request(std::move(*content));
  // `*root` tests the optional and `**root` is the id itself. Just one branch is evaluated, so
  // room_id and request are moved from once although both branches name them.
  auto send = *root ? matrix_core::client::send_thread_text_message(*core, std::move(*room_id),
                                                                   std::move(**root),
                                                                   std::move(request))
                    : matrix_core::client::send_text_message(*core, std::move(*room_id),
                                                            std::move(request));
  auto sent = co_await std::move(send);
  co_return answer_send(*call, "text", since, sent);
}

// The attachment sends, `Send` being the core's send of the content record.
template <bool Thread, class Request, auto Send, const char* Kind>
base::Task<Outcome> send_attachment(std::shared_ptr<Call> call) {
  auto room_id = call->args.required<std::string>("roomId");
  if (!room_id) co_return ipc::fail_text(room_id.error());
  auto root = thread_root(*call, Thread);
  if (!root) co_return ipc::fail_text(root.error());
  auto content = call->args.required<Request>("content");
  if (!content) co_return ipc::fail_text(content.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  const auto since = std::chrono::steady_clock::now();
  // Unlike in send_text, the optional root is passed on whole, so one core function serves both
  // cases: it gets an empty root for a room and the id for a thread.
  auto send = Send(*core, std::move(*room_id), std::move(*root), std::move(*content));
  auto sent = co_await std::move(send);
  co_return answer_send(*call, Kind, since, sent);
}

// Named arrays with static storage, because a string literal cannot be the template argument for
// `const char* Kind`.
constexpr char kImage[] = "image";
constexpr char kFile[] = "file";
template <bool Thread>
constexpr auto send_image = send_attachment<Thread, matrix_core::ImageMessageContentDto,
                                            &matrix_core::client::send_image_message, kImage>;
template <bool Thread>
constexpr auto send_file = send_attachment<Thread, matrix_core::FileMessageContentDto,
                                           &matrix_core::client::send_file_message, kFile>;

base::Task<Outcome> matrix_edit_text_message(std::shared_ptr<Call> call) {
  auto room_id = call->args.required<std::string>("roomId");
  if (!room_id) co_return ipc::fail_text(room_id.error());
  auto root = call->args.optional<std::string>("threadRootEventId");
  // `!root` means that reading the argument failed, not that the message lies outside a thread;
  // the value read goes to the core as it is.
  if (!root) co_return ipc::fail_text(root.error());
  auto event_id = call->args.required<std::string>("eventId");
  if (!event_id) co_return ipc::fail_text(event_id.error());
  auto content = call->args.required<ipc::TextMessageContentArgsDto>("content");
  if (!content) co_return ipc::fail_text(content.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto edit = matrix_core::client::edit_text_message(*core, std::move(*room_id), std::move(*root),
                                                     std::move(*event_id),
                                                     ipc::to_core_request(std::move(*content)));
  auto edited = co_await std::move(edit);
  co_return ipc::core_outcome(edited, json_string);
}

// Success carries no value here, so core_outcome gets no converter, unlike in the edit.
base::Task<Outcome> matrix_redact_timeline_message(std::shared_ptr<Call> call) {
  auto room_id = call->args.required<std::string>("roomId");
  if (!room_id) co_return ipc::fail_text(room_id.error());
  auto event_id = call->args.required<std::string>("eventId");
  if (!event_id) co_return ipc::fail_text(event_id.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto redact = matrix_core::client::redact_timeline_message(*core, std::move(*room_id),
                                                             std::move(*event_id));
  auto redacted = co_await std::move(redact);
  co_return ipc::core_outcome(redacted);
}

// The message is named by its item id, where edit and redact take an event id.
base::Task<Outcome> matrix_delete_failed_timeline_message(std::shared_ptr<Call> call) {
  auto room_id = call->args.required<std::string>("roomId");
  if (!room_id) co_return ipc::fail_text(room_id.error());
  auto root = call->args.optional<std::string>("threadRootEventId");
  if (!root) co_return ipc::fail_text(root.error());
  auto item_id = call->args.required<std::string>("itemId");
  if (!item_id) co_return ipc::fail_text(item_id.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto remove = matrix_core::client::delete_failed_timeline_message(
      *core, std::move(*room_id), std::move(*root), std::move(*item_id));
  auto removed = co_await std::move(remove);
  co_return ipc::core_outcome(removed);
}

// Takes an item id like the delete above, but reads no thread root.
base::Task<Outcome> matrix_retry_timeline_message(std::shared_ptr<Call> call) {
  auto room_id = call->args.required<std::string>("roomId");
  if (!room_id) co_return ipc::fail_text(room_id.error());
  auto item_id = call->args.required<std::string>("itemId");
  if (!item_id) co_return ipc::fail_text(item_id.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto retry = matrix_core::client::retry_timeline_message(*core, std::move(*room_id),
                                                           std::move(*item_id));
  auto retried = co_await std::move(retry);
  co_return ipc::core_outcome(retried);
}

}  // namespace

// The template argument must match the command name: send_text<false> under a thread command would
// ignore the root and send into the room.
void register_message_send_commands(ipc::CommandTable& table) {
  table.add_async("matrix_send_text_message", send_text<false>);
  table.add_async("matrix_send_thread_text_message", send_text<true>);
  table.add_async("matrix_send_image_message", send_image<false>);
  table.add_async("matrix_send_thread_image_message", send_image<true>);
  table.add_async("matrix_send_file_message", send_file<false>);
  table.add_async("matrix_send_thread_file_message", send_file<true>);
  table.add_async("matrix_edit_text_message", matrix_edit_text_message);
  table.add_async("matrix_redact_timeline_message", matrix_redact_timeline_message);
  table.add_async("matrix_delete_failed_timeline_message", matrix_delete_failed_timeline_message);
  table.add_async("matrix_retry_timeline_message", matrix_retry_timeline_message);
}

}  // namespace app::commands
