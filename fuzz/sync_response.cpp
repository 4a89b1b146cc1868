// Feeds arbitrary bytes to the /sync reader: nothing may crash, hang or leak; every room kept has
// a room id; what was left out is counted and noted within bounds; and a response that reads
// writes back to text that reads again to the same token and rooms, with nothing left out.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/codec.hpp"
#include "mxc/types/ids.hpp"
#include "mxc/types/sync.hpp"

namespace {

template <class Map>
std::vector<std::string> ids_of(const Map& rooms) {
  std::vector<std::string> out;
  for (const auto& [id, room] : rooms) {
    if (!mxc::RoomId::parse(id)) std::abort();
    out.push_back(id);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto r = mxc::parse_sync_response(text);
  if (!r) return 0;
  const mxc::SyncDropped& d = r->dropped;
  std::size_t parts = d.rooms + d.fields;
  if (d.notes.size() !=
      (parts < mxc::SyncDropped::kMaxNotes ? parts : mxc::SyncDropped::kMaxNotes)) {
    std::abort();
  }
  if (d.empty() != !d.first_reason.has_value()) std::abort();
  auto again = mxc::parse_sync_response(base::json::to_json(*r));
  if (!again || again->next_batch != r->next_batch || !again->dropped.empty()) std::abort();
  if (ids_of(again->rooms.join) != ids_of(r->rooms.join) ||
      ids_of(again->rooms.invite) != ids_of(r->rooms.invite) ||
      ids_of(again->rooms.leave) != ids_of(r->rooms.leave) ||
      ids_of(again->rooms.knock) != ids_of(r->rooms.knock)) {
    std::abort();
  }
  return 0;
}
