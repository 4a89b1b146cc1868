// Olm-encrypted to-device messages to all the known devices of some users.
#include "client/client_crypto.hpp"
#include "mxc/client/client.hpp"
#include "runtime/blocking_job.hpp"

namespace mxc {

base::Task<std::expected<void, Error>> Client::send_encrypted_to_device(
    std::string event_type, std::vector<UserId> user_ids, base::json::Value content) {
  auto c = crypto();
  if (!c) co_return std::unexpected(Error::make(ErrorKind::NotLoggedIn, "not logged in"));
  std::vector<crypto::DeviceKeys> devices;
  for (const auto& user : user_ids) {
    auto found = co_await user_devices(user);
    if (!found) co_return std::unexpected(std::move(found.error()));
    for (auto& d : *found) devices.push_back(std::move(d));
  }
  if (devices.empty()) co_return std::expected<void, Error>{};
  if (auto claimed = co_await claim_sessions(devices); !claimed) {
    co_return std::unexpected(std::move(claimed.error()));
  }
  std::map<std::string, std::map<std::string, base::json::Value>> messages;
  auto seal = [c, &devices, &event_type, &content, &messages] {
    return c->run([&](crypto::OlmMachine& m) {
      for (const auto& d : devices) {
        if (auto e = m.encrypt_to_device(d, event_type, content)) {
          messages[d.user_id][d.device_id] = std::move(*e);
        }
      }
    });
  };
  auto seal_task = blocking_job(std::move(seal));
  if (auto sealed = co_await std::move(seal_task); !sealed) {
    co_return std::unexpected(std::move(sealed.error()));
  }
  if (messages.empty()) co_return std::expected<void, Error>{};
  // The sessions' new state is stored before their messages leave.
  auto kept = blocking_job([c] { return c->written(); });
  if (auto k = co_await std::move(kept); !k) co_return std::unexpected(std::move(k.error()));
  co_return co_await send_to_device("m.room.encrypted", std::move(messages));
}

}  // namespace mxc
