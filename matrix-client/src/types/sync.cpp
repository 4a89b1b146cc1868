#include "mxc/types/sync.hpp"

namespace mxc {

std::expected<SyncResponse, base::json::Error> parse_sync_response(std::string_view body) {
  return base::json::read<SyncResponse>(body);
}

}  // namespace mxc
