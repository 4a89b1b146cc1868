// What the window shows of the other members of a room (who types, how far each has read) and
// the typing notices the user's composer sends.
#include <chrono>

#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/ui_facade/ui_facade.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"

namespace matrix_core::client {
namespace {

// How long a typing notice lasts unless the composer renews or ends it.
constexpr std::chrono::seconds kTypingNoticeTimeout{30};

}  // namespace

std::vector<store::MemberReadReceipt> room_read_receipts(const MatrixCore& core,
                                                         const std::string& room_id) {
  return core.read_model()->read(
      [&](const store::ReadModel& model) { return model.room_read_receipts(room_id); });
}

std::vector<std::string> room_typing_users(const MatrixCore& core, const std::string& room_id) {
  return core.read_model()->read(
      [&](const store::ReadModel& model) { return model.room_typing_users(room_id); });
}

base::Task<CoreResult<void>> send_typing_notice(MatrixCore core, std::string room_id, bool typing) {
  auto room = mxc::RoomId::parse(room_id);
  if (!room) {
    co_return std::unexpected(
        CoreError::invalid_argument("room id: " + std::string(mxc::text(room.error()))));
  }
  auto taking = core.active_client();
  auto active = co_await std::move(taking);
  if (!active) co_return std::unexpected(std::move(active.error()));
  auto sending = active->client->send_typing(*room, typing, kTypingNoticeTimeout);
  if (auto sent = co_await std::move(sending); !sent) {
    co_return std::unexpected(from_mxc("send typing notice", sent.error()));
  }
  co_return CoreResult<void>{};
}

}  // namespace matrix_core::client
