// Sending messages of the signed-in account and acting on its timeline messages: text, image
// and file sends into a room's main timeline or a thread, edits, redactions, and the retry and
// removal of a message that failed to send.
//
// A send hands its content to the room's stored send queue and answers at once with the item id
// of the message's local echo; the remote echo replaces it in the same timeline later. Each send
// takes the core's client lock twice: to open the timeline (its stream starts with it), and from
// the check that the account is still the one it started with until the content is queued, so
// that a send never goes into another account. Attachments are uploaded between the two, without
// the lock.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/json/value.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/message_content/requests.hpp"

namespace mxc {
class Client;
}  // namespace mxc

namespace matrix_core::client {

// The local echo's item id of each send.
base::Task<CoreResult<std::string>> send_text_message(MatrixCore core, std::string room_id,
                                                      TextMessageContentDto content);
base::Task<CoreResult<std::string>> send_thread_text_message(MatrixCore core, std::string room_id,
                                                             std::string thread_root_event_id,
                                                             TextMessageContentDto content);
// A text message whose raw content `build` makes under the send lock, given the thread root (none
// for the main timeline); its error ends the send before anything is queued.
using RawContentBuilder =
    std::function<std::expected<std::string, CoreError>(const std::optional<std::string>&)>;
base::Task<CoreResult<std::string>> send_built_message(MatrixCore core, std::string room_id,
                                                       std::optional<std::string> thread_root,
                                                       RawContentBuilder build);
base::Task<CoreResult<std::string>> send_image_message(
    MatrixCore core, std::string room_id, std::optional<std::string> thread_root_event_id,
    ImageMessageContentDto content);
base::Task<CoreResult<std::string>> send_file_message(
    MatrixCore core, std::string room_id, std::optional<std::string> thread_root_event_id,
    FileMessageContentDto content);

// Replaces the text of an own message with `content`, sent from the main timeline or the
// thread's; the edit shows at once as a local echo there.
base::Task<CoreResult<std::string>> edit_text_message(MatrixCore core, std::string room_id,
                                                      std::optional<std::string> thread_root_event_id,
                                                      std::string event_id,
                                                      TextMessageContentDto content);

// A redaction of the event for everybody; it reaches the timeline through sync.
base::Task<CoreResult<void>> redact_timeline_message(MatrixCore core, std::string room_id,
                                                     std::string event_id);
// Takes a message that failed to send out of the timeline and the send queue; a message whose
// send went through meanwhile is redacted instead. The room's queue runs on.
base::Task<CoreResult<void>> delete_failed_timeline_message(
    MatrixCore core, std::string room_id, std::optional<std::string> thread_root_event_id,
    std::string item_id);
// Sends a failed message again, under its first transaction id.
base::Task<CoreResult<void>> retry_timeline_message(MatrixCore core, std::string room_id,
                                                    std::string item_id);

// The uploads of the attachment sends: the media goes to the homeserver's repository (encrypted
// for an encrypted room) and the answer is the message content pointing at it.
// The largest attachment (file or image bytes) an upload takes.
inline constexpr std::size_t kMaxAttachmentBytes = std::size_t{100} * 1024 * 1024;
struct UploadTarget {
  std::shared_ptr<mxc::Client> client;
  bool encrypted = false;
};
base::Task<CoreResult<base::json::Value>> upload_image_message_content(
    UploadTarget target, const ImageMessageContentDto& request);
base::Task<CoreResult<base::json::Value>> upload_file_content(UploadTarget target,
                                                              const FileMessageContentDto& request);

// Whether `text` is a MIME type: a type and a subtype of token characters, parameters after ";".
// The error names what is wrong.
CoreResult<void> parse_mime_type(std::string_view text);

}  // namespace matrix_core::client
