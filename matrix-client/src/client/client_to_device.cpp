// Olm-encrypted to-device messages to all the known devices of some users.
#include "client/client_crypto.hpp"
#include "mxc/client/client.hpp"
#include "runtime/blocking_job.hpp"

namespace mxc {

// Gives every user the same content: each pair takes its own copy, and the overload for separate
// contents does the rest.
base::Task<std::expected<void, Error>> Client::send_encrypted_to_device(
    std::string event_type, std::vector<UserId> user_ids, base::json::Value content) {
  std::vector<std::pair<UserId, base::json::Value>> contents;
  contents.reserve(user_ids.size());
  for (auto& user : user_ids) contents.emplace_back(std::move(user), content);
  co_return co_await send_encrypted_to_device(std::move(event_type), std::move(contents));
}

// Turns each content into JSON text, because the encryption below works on text and sends it as
// written.
base::Task<std::expected<void, Error>> Client::send_encrypted_to_device(
    std::string event_type, std::vector<std::pair<UserId, base::json::Value>> contents) {
  std::vector<std::pair<UserId, std::string>> texts;
  texts.reserve(contents.size());
  for (auto& [user, content] : contents) texts.emplace_back(std::move(user), content.to_string());
  co_return co_await send_encrypted_to_device_as_written(std::move(event_type), std::move(texts));
}

// Does the work for both overloads above. All contents are checked before the first request, so
// one bad entry means that nothing is sent to anyone.
base::Task<std::expected<void, Error>> Client::send_encrypted_to_device_as_written(
    std::string event_type, std::vector<std::pair<UserId, std::string>> contents) {
  for (const auto& [user, content] : contents) {
    auto parsed = base::json::parse(content);
    if (!parsed || !parsed->is_object()) {
      co_return std::unexpected(Error::make(ErrorKind::InvalidInput,
                                            "the to-device content is not one JSON object"));
    }
  }
  auto c = crypto();
  if (!c) co_return std::unexpected(Error::make(ErrorKind::NotLoggedIn, "not logged in"));
  // Each device with the index of its user's content.
  std::vector<crypto::DeviceKeys> devices;
  // Runs parallel to devices: a first user with two devices and a second with one give {0, 0, 1}.
  std::vector<std::size_t> content_of;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    auto found = co_await user_devices(contents[i].first);
    if (!found) co_return std::unexpected(std::move(found.error()));
    for (auto& d : *found) {
      devices.push_back(std::move(d));
      content_of.push_back(i);
    }
  }
  // Users without known devices are no error; there is just nothing to send.
  if (devices.empty()) co_return std::expected<void, Error>{};
  // Encrypting for a device needs an Olm session with it, so missing ones are claimed first.
  if (auto claimed = co_await claim_sessions(devices); !claimed) {
    co_return std::unexpected(std::move(claimed.error()));
  }
  std::map<std::string, std::map<std::string, base::json::Value>> messages;
  // The references point into this coroutine's frame, which stays alive while it waits for the
  // job.
  auto seal = [c, &devices, &content_of, &event_type, &contents, &messages] {
    return c->run([&](crypto::OlmMachine& m) {
      for (std::size_t k = 0; k < devices.size(); ++k) {
        const auto& d = devices[k];
        // A device that yields no ciphertext is left out, and the others still get theirs.
        if (auto e = m.encrypt_to_device_text(d, event_type, contents[content_of[k]].second)) {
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
  // If storing fails, the messages are dropped unsent.
  if (auto k = co_await std::move(kept); !k) co_return std::unexpected(std::move(k.error()));
  co_return co_await send_to_device("m.room.encrypted", std::move(messages));
}

}  // namespace mxc
