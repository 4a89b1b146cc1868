// The device's keys: the crypto machine opened when a session starts, and the key requests that
// keep it current (/keys/upload, /keys/query, /keys/claim) and mend broken Olm sessions.

#include "client_crypto.hpp"
#include "mxc/api/api.hpp"

#include <fmt/format.h>

#include "base/fs/fs.hpp"
#include "base/json/value.hpp"
#include "base/log/log.hpp"
#include "base/log/targets.hpp"
#include "runtime/blocking_job.hpp"

namespace mxc {
namespace {

using base::json::Value;
using crypto_detail::batches;
using crypto_detail::DeviceMessages;
using crypto_detail::kV3;
using crypto_detail::not_logged_in;

constexpr std::string_view kLog = base::log::targets::kMatrixClient;

// The device keys query of a restore that meets a failing network: asked this often at the
// most, the waits between doubling from the first and capped (about half a minute in all).
constexpr int kKeysQueryAttempts = 6;
constexpr std::chrono::milliseconds kKeysQueryFirstWait{1000};
constexpr std::chrono::milliseconds kKeysQueryLongestWait{16000};

// A key query only reads: asked twice, it answers twice.
api::RequestOptions read_only() {
  api::RequestOptions options;
  options.idempotent = true;
  return options;
}

// A failure that says nothing about the device: the request met no answer, or an answer of a
// server that could not serve it just then.
bool is_transient(const Error& e) {
  for (const Error* level = &e; level; level = level->cause.get()) {
    if (level->kind == ErrorKind::Transport) {
      return level->transport != TransportKind::Cancelled &&
             level->transport != TransportKind::BodyTooLarge;
    }
    if (level->kind == ErrorKind::Http && level->status != 0) {
      return level->status >= 500 || level->status == 429;
    }
  }
  return false;
}

// The homeserver answered that the session's token is no good: refused (401, 403) and not
// refreshed, or refused with no refresh token to try.
bool token_refused(const Error& e) {
  if (e.is_refresh_refused() || e.find(ErrorKind::NoRefreshToken)) return true;
  for (const Error* level = &e; level; level = level->cause.get()) {
    if (level->kind == ErrorKind::Http && (level->status == 401 || level->status == 403) &&
        (level->errcode == "M_UNKNOWN_TOKEN" || level->errcode == "M_FORBIDDEN")) {
      return true;
    }
  }
  return false;
}

}  // namespace

base::Task<std::expected<void, Error>> Client::start_crypto(bool new_device) {
  auto s = session();
  if (!s) co_return std::unexpected(not_logged_in());
  auto store = store_;
  std::string user = s->user_id, device = s->device_id;
  auto open = [store, user, device](bool may_create_account) {
    return blocking_job([store, user, device, may_create_account] {
      return ClientCrypto::open(store, user, device, may_create_account);
    });
  };
  auto first = open(new_device);
  auto opened = co_await std::move(first);
  if (!opened && opened.error().kind == ErrorKind::CryptoStateLost) {
    // A restored device without its account: a new account is made only for a device whose
    // keys never reached the homeserver.
    auto asked = device_keys_published(user, device);
    auto published = co_await std::move(asked);
    if (!published) {
      const ErrorKind kind = published.error().kind;
      // A token the homeserver refused (and could not be refreshed) is a definite answer about
      // the session, not a question left open.
      if (token_refused(published.error())) {
        co_return std::unexpected(Error::wrap(
            kind, "the homeserver refused the session's access token",
            std::move(published.error())));
      }
      // Not knowing is no loss: the session stays for a later start to ask again.
      co_return std::unexpected(Error::wrap(
          kind,
          "the crypto store holds no account for this device, and the homeserver could not be "
          "asked whether it holds the device's keys",
          std::move(published.error())));
    }
    if (*published) {
      base::log::warn(kLog, "the crypto state of this device is gone; it must sign in again");
      co_return std::unexpected(Error::make(
          ErrorKind::CryptoStateLost,
          fmt::format("the end-to-end encryption state of device {} is gone while its keys are "
                      "published; sign in again",
                      device)));
    }
    auto again = open(true);
    opened = co_await std::move(again);
  }
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  {
    std::lock_guard lock(mu_);
    crypto_ = std::move(*opened);
  }
  // Stores from before the record was kept get it now.
  if (crypto()->machine()->device_keys_uploaded()) {
    auto record = record_device_keys_published();
    co_await std::move(record);
  }
  // Our own other devices are tracked from the start.
  auto c = crypto();
  auto track = [c, user] { return c->run([&](crypto::OlmMachine& m) { m.track_users({user}); }); };
  auto track_task = blocking_job(std::move(track));
  if (auto t = co_await std::move(track_task); !t) co_return std::unexpected(t.error());
  // A failed upload is repeated after the next sync; the session stands.
  if (auto up = co_await upload_keys(); !up) {
    base::log::warn(kLog, "uploading the device keys failed");
  }
  co_return std::expected<void, Error>{};
}

base::Task<std::expected<void, Error>> Client::upload_keys() {
  auto c = crypto();
  if (!c) co_return std::unexpected(not_logged_in());
  auto guard = co_await c->upload_mutex.lock();
  // The keys are generated and stored before they are sent.
  auto job = [c] { return c->run([](crypto::OlmMachine& m) { return m.keys_for_upload(); }); };
  auto job_task = blocking_job(std::move(job));
  auto body = co_await std::move(job_task);
  if (!body) co_return std::unexpected(std::move(body.error()));
  if (!*body) co_return std::unexpected(crypto_error("generating keys failed", body->error()));
  if (!**body) co_return std::expected<void, Error>{};
  // Stored for good, not only held in memory behind a full disk: a key the server hands out
  // whose private half died with the process would cost the messages sent with it.
  auto kept = blocking_job([c] { return c->written(); });
  if (auto k = co_await std::move(kept); !k) co_return std::unexpected(std::move(k.error()));
  Value sent = ***body;
  auto r = co_await api_->json("POST", std::string(kV3) + "/keys/upload", sent);
  if (!r) co_return std::unexpected(std::move(r.error()));
  Value answer = std::move(*r);
  auto mark = [c, sent, answer] {
    return c->run([&](crypto::OlmMachine& m) { m.mark_keys_uploaded(sent, answer); });
  };
  auto mark_task = blocking_job(std::move(mark));
  if (auto marked = co_await std::move(mark_task); !marked) {
    co_return std::unexpected(std::move(marked.error()));
  }
  if (sent.find("device_keys")) {
    auto record = record_device_keys_published();
    co_await std::move(record);
  }
  co_return std::expected<void, Error>{};
}

namespace {

constexpr std::string_view kDeviceRecordName = "matrix-sdk-device-keys.json";

std::optional<std::filesystem::path> device_record_path(const store::StateStore& store) {
  if (!store.file()) return std::nullopt;
  return store.file()->parent_path() / kDeviceRecordName;
}

}  // namespace

base::Task<void> Client::record_device_keys_published() {
  auto path = device_record_path(*store_);
  auto s = session();
  auto c = crypto();
  if (!path || !s || !c) co_return;
  std::string text = Value::object({{"user_id", s->user_id},
                                    {"device_id", s->device_id},
                                    {"ed25519", c->machine()->ed25519_key()}})
                         .to_string();
  auto job = [path = *path, text = std::move(text)]() -> std::expected<void, Error> {
    // Written once per device; an unchanged record is left alone.
    auto existing = base::fs::read_file_if_exists(path);
    if (existing && *existing && **existing == text) return {};
    if (auto written = base::fs::write_atomic(path, text); !written) {
      return std::unexpected(Error::make(ErrorKind::Store, written.error().message));
    }
    return {};
  };
  auto job_task = blocking_job(std::move(job));
  if (auto recorded = co_await std::move(job_task); !recorded) {
    base::log::warn(kLog, "the record of the published device keys could not be written",
                    {{"error", recorded.error().message}});
  }
}

base::Task<std::expected<bool, Error>> Client::device_keys_published(std::string user_id,
                                                                     std::string device_id) {
  if (auto path = device_record_path(*store_)) {
    auto job = [path = *path, user_id, device_id]() -> std::expected<bool, Error> {
      auto text = base::fs::read_file_if_exists(path);
      if (!text || !*text) return false;
      auto record = base::json::parse(**text);
      return record && crypto_detail::str(*record, "user_id") == user_id &&
             crypto_detail::str(*record, "device_id") == device_id;
    };
    auto job_task = blocking_job(std::move(job));
    auto recorded = co_await std::move(job_task);
    if (recorded && *recorded) co_return true;
  }
  Value body = Value::object(
      {{"device_keys", Value::object({{user_id, Value::array({Value(device_id)})}})}});
  auto wait = kKeysQueryFirstWait;
  std::expected<Value, Error> r = std::unexpected(Error());
  for (int attempt = 1;; ++attempt) {
    auto request = api_->json("POST", std::string(kV3) + "/keys/query", body, read_only());
    r = co_await std::move(request);
    if (r || attempt == kKeysQueryAttempts || !is_transient(r.error())) break;
    auto delay = std::max(wait, r.error().retry_after.value_or(std::chrono::milliseconds(0)));
    delay = std::min(delay, kKeysQueryLongestWait);
    base::log::warn(kLog, "asking whether this device's keys are published failed; asking again",
                    {{"attempt", static_cast<std::uint64_t>(attempt)},
                     {"wait_ms", static_cast<std::uint64_t>(delay.count())},
                     {"error", r.error().full_message()}});
    co_await clock_->sleep_for(delay);
    wait = std::min(wait * 2, kKeysQueryLongestWait);
  }
  if (!r) co_return std::unexpected(std::move(r.error()));
  const Value* all = r->find("device_keys");
  const Value* mine = all ? all->find(user_id) : nullptr;
  const Value* keys = mine ? mine->find(device_id) : nullptr;
  co_return keys != nullptr && keys->is_object();
}

base::Task<std::expected<void, Error>> Client::query_keys() {
  auto c = crypto();
  if (!c) co_return std::unexpected(not_logged_in());
  auto users = c->machine()->users_for_key_query();
  if (users.empty()) co_return std::expected<void, Error>{};
  Value wanted = Value::empty_object();
  for (const auto& u : users) wanted.set(u, Value::array({}));
  Value body = Value::object({{"device_keys", std::move(wanted)}});
  auto request = api_->json("POST", std::string(kV3) + "/keys/query", std::move(body), read_only());
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  Value answer = std::move(*r);
  auto job = [c, users, answer] {
    return c->run([&](crypto::OlmMachine& m) { m.receive_keys_query(users, answer); });
  };
  auto job_task = blocking_job(std::move(job));
  co_return co_await std::move(job_task);
}

base::Task<std::expected<void, Error>> Client::claim_sessions(
    std::vector<crypto::DeviceKeys> devices) {
  auto c = crypto();
  if (!c) co_return std::unexpected(not_logged_in());
  auto body = c->machine()->keys_claim_body(devices);
  if (!body) co_return std::expected<void, Error>{};
  auto r = co_await api_->json("POST", std::string(kV3) + "/keys/claim", *body);
  if (!r) co_return std::unexpected(std::move(r.error()));
  Value answer = std::move(*r);
  auto job = [c, answer] {
    return c->run([&](crypto::OlmMachine& m) { m.receive_keys_claim(answer); });
  };
  auto job_task = blocking_job(std::move(job));
  co_return co_await std::move(job_task);
}

base::Task<std::expected<void, Error>> Client::mend_wedged_sessions() {
  auto c = crypto();
  if (!c) co_return std::unexpected(not_logged_in());
  auto wedged = c->machine()->take_wedged_devices();
  if (wedged.empty()) co_return std::expected<void, Error>{};
  auto drop = [c, wedged] {
    return c->run([&](crypto::OlmMachine& m) {
      for (const auto& d : wedged) m.drop_sessions_with(d);
    });
  };
  auto drop_task = blocking_job(std::move(drop));
  if (auto d = co_await std::move(drop_task); !d) co_return std::unexpected(d.error());
  if (auto claimed = co_await claim_sessions(wedged); !claimed) {
    co_return std::unexpected(std::move(claimed.error()));
  }
  DeviceMessages messages;
  auto enc = [c, wedged, &messages] {
    return c->run([&](crypto::OlmMachine& m) {
      for (const auto& d : wedged) {
        if (auto e = m.encrypt_to_device(d, "m.dummy", Value::empty_object())) {
          messages[d.user_id][d.device_id] = std::move(*e);
        }
      }
    });
  };
  auto enc_task = blocking_job(std::move(enc));
  if (auto e = co_await std::move(enc_task); !e) co_return std::unexpected(e.error());
  // The sessions' new state is stored before their messages leave.
  auto kept = blocking_job([c] { return c->written(); });
  if (auto k = co_await std::move(kept); !k) co_return std::unexpected(std::move(k.error()));
  for (auto& batch : batches(std::move(messages))) {
    if (auto sent = co_await send_to_device("m.room.encrypted", std::move(batch)); !sent) {
      co_return std::unexpected(std::move(sent.error()));
    }
  }
  co_return std::expected<void, Error>{};
}

}  // namespace mxc
