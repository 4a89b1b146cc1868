#pragma once
// Owning wrappers of libolm's objects: the account, Olm sessions and Megolm sessions, each with
// its pickle. Errors carry libolm's own text. libolm destroys the buffers some calls read, so
// every such input is copied first.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "base/json/value.hpp"
#include "mxc/crypto/signing.hpp"

struct OlmAccount;
struct OlmSession;
struct OlmOutboundGroupSession;
struct OlmInboundGroupSession;

namespace mxc::crypto::olm {

template <class T>
using Result = std::expected<T, CryptoError>;

class Account {
 public:
  static Result<Account> create();
  static Result<Account> unpickle(std::string_view key, std::string_view pickle);
  Result<std::string> pickle(std::string_view key) const;

  std::string curve25519() const;
  std::string ed25519() const;
  std::string sign(std::string_view message) const;
  std::size_t max_one_time_keys() const;
  Result<void> generate_one_time_keys(std::size_t count);
  // {"curve25519": {"AAAAAQ": "<key>", ...}} of the keys not yet published.
  base::json::Value one_time_keys() const;
  Result<void> generate_fallback_key();
  base::json::Value unpublished_fallback_key() const;
  void mark_keys_as_published();
  Result<void> remove_one_time_keys(OlmSession* session);
  void forget_old_fallback_key();
  OlmAccount* get() const { return ptr_.get(); }

 private:
  struct Free {
    void operator()(OlmAccount* p) const;
  };
  std::unique_ptr<OlmAccount, Free> ptr_;
};

class Session {
 public:
  static Result<Session> outbound(const Account& account, std::string_view their_curve25519,
                                  std::string_view their_one_time_key);
  // From a pre-key message (type 0); the one-time key it used is still in the account.
  static Result<Session> inbound(const Account& account, std::string_view their_curve25519,
                                 std::string_view prekey_message);
  static Result<Session> unpickle(std::string_view key, std::string_view pickle);
  Result<std::string> pickle(std::string_view key) const;

  std::string id() const;
  bool matches_inbound(std::string_view their_curve25519, std::string_view prekey_message) const;
  struct Message {
    std::size_t type = 0;
    std::string body;
  };
  Result<Message> encrypt(std::string_view plaintext);
  Result<std::string> decrypt(std::size_t type, std::string_view body);
  bool has_received_message() const;
  OlmSession* get() const { return ptr_.get(); }

 private:
  struct Free {
    void operator()(OlmSession* p) const;
  };
  static Session empty();
  std::unique_ptr<OlmSession, Free> ptr_;
};

class OutboundGroupSession {
 public:
  static Result<OutboundGroupSession> create();
  static Result<OutboundGroupSession> unpickle(std::string_view key, std::string_view pickle);
  Result<std::string> pickle(std::string_view key) const;
  std::string id() const;
  std::uint32_t message_index() const;
  // The session key at the current index, as m.room_key carries it.
  std::string session_key() const;
  Result<std::string> encrypt(std::string_view plaintext);

 private:
  struct Free {
    void operator()(OlmOutboundGroupSession* p) const;
  };
  static OutboundGroupSession empty();
  std::unique_ptr<OlmOutboundGroupSession, Free> ptr_;
};

class InboundGroupSession {
 public:
  // From an m.room_key session key (signed by the sender).
  static Result<InboundGroupSession> from_room_key(std::string_view session_key);
  // From an exported key (forwarded keys, backups).
  static Result<InboundGroupSession> import(std::string_view exported_key);
  static Result<InboundGroupSession> unpickle(std::string_view key, std::string_view pickle);
  Result<std::string> pickle(std::string_view key) const;
  std::string id() const;
  std::uint32_t first_known_index() const;
  Result<std::string> export_at(std::uint32_t index) const;
  struct Plaintext {
    std::string text;
    std::uint32_t message_index = 0;
  };
  Result<Plaintext> decrypt(std::string_view ciphertext);

 private:
  struct Free {
    void operator()(OlmInboundGroupSession* p) const;
  };
  static InboundGroupSession empty();
  std::unique_ptr<OlmInboundGroupSession, Free> ptr_;
};

}  // namespace mxc::crypto::olm
