#include "app/ipc_codecs/message_send.hpp"

// The codecs declared in message_send.hpp, generated once, here.
template struct base::json::Record<app::ipc::TextMessageContentDto>;
template struct base::json::Record<app::ipc::FileMessageContentDto>;
template struct base::json::Record<app::ipc::ImageMessageContentDto>;
template struct base::json::Record<app::ipc::CardReceiptMessageContentDto>;
template struct base::json::Record<app::ipc::ToolApprovalMessageContentDto>;
template struct base::json::Record<app::ipc::AskUserAnswerMessageContentDto>;
