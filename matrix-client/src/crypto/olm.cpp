/*
 * Wraps libolm's C interface in owning C++ types for the account, one-to-one Olm sessions and both
 * ends of a Megolm session. An object starts as raw memory initialised by libolm, then gets its
 * state from fresh random bytes, a received key or message, or a pickle encrypted under the
 * caller's key. Most operations ask libolm for a size, allocate a buffer of that size and make the
 * call, turning a failure into a CryptoError with libolm's text. Encrypting and decrypting change
 * the object in place, so callers must pickle it again to keep the new state. Input that libolm
 * overwrites while decoding is copied first.
 */
#include "olm.hpp"

#include <olm/olm.h>

#include <cstdlib>
#include <new>

#include "base/crypto/random.hpp"

namespace mxc::crypto::olm {
namespace {

using base::json::Value;

// libolm returns a size or count on success and this one reserved value on failure, so the check
// must come before the result is used as a length.
bool failed(std::size_t r) {
  return r == olm_error();
}

template <class T>
T* alloc(std::size_t size, T* (*init)(void*)) {
  // init builds the object inside this block and returns a pointer to it, so the memory must be
  // released with std::free after the matching olm_clear call, as the Free deleters do. Running
  // out of memory throws rather than returning a Result.
  void* mem = std::malloc(size);
  if (!mem) throw std::bad_alloc();
  return init(mem);
}

Result<std::string> random(std::size_t n) {
  std::string out(n, '\0');
  // libolm asks for 0 bytes when an operation needs no randomness, for example when encrypting
  // further along an existing chain. That is a success with an empty string.
  if (n == 0) return out;
  auto r =
      base::crypto::fill_random(std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
  if (!r) return std::unexpected(CryptoError{"no random bytes: " + r.error().message});
  return out;
}

// Keeps libolm's error name whole after the colon, as in "Megolm decryption failed:
// UNKNOWN_MESSAGE_INDEX". OlmMachine::decrypt_room_event searches for that name.
CryptoError error(std::string_view what, const char* olm_text) {
  return CryptoError{std::string(what) + ": " + olm_text};
}

// Unreadable JSON becomes an empty object, so callers see absent keys rather than an error.
Value parse_keys(const std::string& json) {
  auto v = base::json::parse(json);
  return v ? std::move(*v) : Value::empty_object();
}

}  // namespace

// ---- account ----

void Account::Free::operator()(OlmAccount* p) const {
  // Clearing wipes the private keys from the block but doesn't release it; the order matters,
  // since free alone would leave them in memory.
  olm_clear_account(p);
  std::free(p);
}

Result<Account> Account::create() {
  Account a;
  a.ptr_.reset(alloc(olm_account_size(), olm_account));
  // The object has to be initialised before libolm can be asked how much randomness it needs. On
  // the error paths the local account frees itself.
  auto rnd = random(olm_create_account_random_length(a.get()));
  if (!rnd) return std::unexpected(rnd.error());
  if (failed(olm_create_account(a.get(), rnd->data(), rnd->size()))) {
    return std::unexpected(
        error("creating the Olm account failed", olm_account_last_error(a.get())));
  }
  return a;
}

Result<Account> Account::unpickle(std::string_view key, std::string_view pickle) {
  Account a;
  a.ptr_.reset(alloc(olm_account_size(), olm_account));
  // libolm decodes and decrypts the pickle in place, destroying its input, so it works on a copy
  // and the caller's view stays intact. A key other than the one used for pickling makes the call
  // fail.
  std::string buf(pickle);
  if (failed(olm_unpickle_account(a.get(), key.data(), key.size(), buf.data(), buf.size()))) {
    return std::unexpected(
        error("reading the Olm account failed", olm_account_last_error(a.get())));
  }
  return a;
}

Result<std::string> Account::pickle(std::string_view key) const {
  // The pickle is base64 text encrypted with key; the same key is needed to read it back.
  std::string out(olm_pickle_account_length(get()), '\0');
  if (failed(olm_pickle_account(get(), key.data(), key.size(), out.data(), out.size()))) {
    return std::unexpected(error("saving the Olm account failed", olm_account_last_error(get())));
  }
  return out;
}

// libolm hands out both public identity keys as one JSON object, from which this picks the key
// used for Olm sessions. An absent entry gives an empty string.
std::string Account::curve25519() const {
  std::string json(olm_account_identity_keys_length(get()), '\0');
  olm_account_identity_keys(get(), json.data(), json.size());
  Value v = parse_keys(json);
  return v.find("curve25519") ? *v.find("curve25519")->as_string() : "";
}

// Same JSON as curve25519(), but the entry for the key that checks signatures made by sign().
std::string Account::ed25519() const {
  std::string json(olm_account_identity_keys_length(get()), '\0');
  olm_account_identity_keys(get(), json.data(), json.size());
  Value v = parse_keys(json);
  return v.find("ed25519") ? *v.find("ed25519")->as_string() : "";
}

// Signs the exact bytes given and returns base64. For JSON, signer and checker must therefore
// serialise it identically.
std::string Account::sign(std::string_view message) const {
  std::string out(olm_account_signature_length(get()), '\0');
  olm_account_sign(get(), message.data(), message.size(), out.data(), out.size());
  return out;
}

// The limit on private one-time keys the account can hold, not the number it holds now.
std::size_t Account::max_one_time_keys() const {
  return olm_account_max_number_of_one_time_keys(get());
}

// Adds to the keys already held. Past max_one_time_keys() libolm discards the oldest, and messages
// sent to a discarded key can't be opened any more.
Result<void> Account::generate_one_time_keys(std::size_t count) {
  auto rnd = random(olm_account_generate_one_time_keys_random_length(get(), count));
  if (!rnd) return std::unexpected(rnd.error());
  if (failed(olm_account_generate_one_time_keys(get(), count, rnd->data(), rnd->size()))) {
    return std::unexpected(error("generating one-time keys failed", olm_account_last_error(get())));
  }
  return {};
}

// Lists only keys not yet marked as published, grouped by algorithm as {"curve25519": {key id:
// key}}. After mark_keys_as_published it has no keys to show until more are generated.
Value Account::one_time_keys() const {
  std::string json(olm_account_one_time_keys_length(get()), '\0');
  olm_account_one_time_keys(get(), json.data(), json.size());
  return parse_keys(json);
}

// Replaces the current fallback key, while libolm keeps the previous one so that messages already
// on their way to it still open. forget_old_fallback_key ends that grace period.
Result<void> Account::generate_fallback_key() {
  auto rnd = random(olm_account_generate_fallback_key_random_length(get()));
  if (!rnd) return std::unexpected(rnd.error());
  if (failed(olm_account_generate_fallback_key(get(), rnd->data(), rnd->size()))) {
    return std::unexpected(
        error("generating a fallback key failed", olm_account_last_error(get())));
  }
  return {};
}

// Holds a key only between generate_fallback_key and mark_keys_as_published.
Value Account::unpublished_fallback_key() const {
  std::string json(olm_account_unpublished_fallback_key_length(get()), '\0');
  olm_account_unpublished_fallback_key(get(), json.data(), json.size());
  return parse_keys(json);
}

// Covers the one-time keys and the fallback key together. Call it after the upload has succeeded:
// keys marked too early are no longer listed, so they would not be offered for upload again.
void Account::mark_keys_as_published() {
  olm_account_mark_keys_as_published(get());
}

// Drops the private one-time key that the given inbound session was built from, so it serves only
// one session. Session::inbound takes a const account and leaves this step to the caller.
Result<void> Account::remove_one_time_keys(OlmSession* session) {
  if (failed(olm_remove_one_time_keys(get(), session))) {
    return std::unexpected(error("removing a one-time key failed", olm_account_last_error(get())));
  }
  return {};
}

// After this, messages that used the previous fallback key can't start a session; the current key
// is unaffected.
void Account::forget_old_fallback_key() {
  olm_account_forget_old_fallback_key(get());
}

// ---- Olm session ----

void Session::Free::operator()(OlmSession* p) const {
  olm_clear_session(p);
  std::free(p);
}

// Gives an initialised object without keys. It becomes usable only once one of the create or
// unpickle calls has filled it, which is why the factories below start here.
Session Session::empty() {
  Session s;
  s.ptr_.reset(alloc(olm_session_size(), olm_session));
  return s;
}

// Needs the other device's identity key and one of its one-time keys, in that order. Both are
// curve25519 keys in base64, so swapping them would not be caught by their form.
Result<Session> Session::outbound(const Account& account, std::string_view their_curve25519,
                                  std::string_view their_one_time_key) {
  Session s = empty();
  auto rnd = random(olm_create_outbound_session_random_length(s.get()));
  if (!rnd) return std::unexpected(rnd.error());
  if (failed(olm_create_outbound_session(s.get(), account.get(), their_curve25519.data(),
                                         their_curve25519.size(), their_one_time_key.data(),
                                         their_one_time_key.size(), rnd->data(), rnd->size()))) {
    return std::unexpected(
        error("creating an Olm session failed", olm_session_last_error(s.get())));
  }
  return s;
}

Result<Session> Session::inbound(const Account& account, std::string_view their_curve25519,
                                 std::string_view prekey_message) {
  Session s = empty();
  // Building the session overwrites the message, and this step doesn't decrypt it. The caller's
  // untouched original is still needed for decrypt.
  std::string buf(prekey_message);
  if (failed(olm_create_inbound_session_from(s.get(), account.get(), their_curve25519.data(),
                                             their_curve25519.size(), buf.data(), buf.size()))) {
    return std::unexpected(
        error("creating an inbound Olm session failed", olm_session_last_error(s.get())));
  }
  return s;
}

Result<Session> Session::unpickle(std::string_view key, std::string_view pickle) {
  Session s = empty();
  // Copied because unpickling overwrites its input, as with the account.
  std::string buf(pickle);
  if (failed(olm_unpickle_session(s.get(), key.data(), key.size(), buf.data(), buf.size()))) {
    return std::unexpected(error("reading an Olm session failed", olm_session_last_error(s.get())));
  }
  return s;
}

Result<std::string> Session::pickle(std::string_view key) const {
  std::string out(olm_pickle_session_length(get()), '\0');
  if (failed(olm_pickle_session(get(), key.data(), key.size(), out.data(), out.size()))) {
    return std::unexpected(error("saving an Olm session failed", olm_session_last_error(get())));
  }
  return out;
}

std::string Session::id() const {
  std::string out(olm_session_id_length(get()), '\0');
  olm_session_id(get(), out.data(), out.size());
  return out;
}

bool Session::matches_inbound(std::string_view their_curve25519,
                              std::string_view prekey_message) const {
  // Matching decodes the message in place too, so it gets its own copy.
  std::string buf(prekey_message);
  // libolm answers 1 for a match, 0 for none and its error value for a bad message. Comparing with
  // 1 makes a malformed message count as no match, where a plain truth test would accept it.
  return olm_matches_inbound_session_from(get(), their_curve25519.data(), their_curve25519.size(),
                                          buf.data(), buf.size()) == 1;
}

Result<Session::Message> Session::encrypt(std::string_view plaintext) {
  Message m;
  // Type, random length and message length are read from the state before encryption, since
  // encrypting moves the ratchet on. The type is 0, a prekey message, until the session has
  // received something, and 1 afterwards; the receiver needs it to decrypt.
  m.type = olm_encrypt_message_type(get());
  auto rnd = random(olm_encrypt_random_length(get()));
  if (!rnd) return std::unexpected(rnd.error());
  m.body.assign(olm_encrypt_message_length(get(), plaintext.size()), '\0');
  if (failed(olm_encrypt(get(), plaintext.data(), plaintext.size(), rnd->data(), rnd->size(),
                         m.body.data(), m.body.size()))) {
    return std::unexpected(error("Olm encryption failed", olm_session_last_error(get())));
  }
  return m;
}

Result<std::string> Session::decrypt(std::size_t type, std::string_view body) {
  // Even asking for the maximum length destroys the buffer handed over, so the message is copied
  // twice: once for this question and once for the decryption.
  std::string probe(body);
  std::size_t max = olm_decrypt_max_plaintext_length(get(), type, probe.data(), probe.size());
  if (failed(max)) {
    return std::unexpected(error("Olm decryption failed", olm_session_last_error(get())));
  }
  std::string buf(body);
  std::string out(max, '\0');
  std::size_t n = olm_decrypt(get(), type, buf.data(), buf.size(), out.data(), out.size());
  if (failed(n)) {
    return std::unexpected(error("Olm decryption failed", olm_session_last_error(get())));
  }
  // max is only an upper bound. Without the cut to n, the plaintext would end in zero bytes.
  out.resize(n);
  return out;
}

bool Session::has_received_message() const {
  // Once true, encrypt stops producing prekey messages, because the other side has shown that it
  // holds the session.
  return olm_session_has_received_message(get()) != 0;
}

// ---- Megolm outbound ----

void OutboundGroupSession::Free::operator()(OlmOutboundGroupSession* p) const {
  olm_clear_outbound_group_session(p);
  std::free(p);
}

OutboundGroupSession OutboundGroupSession::empty() {
  OutboundGroupSession s;
  s.ptr_.reset(alloc(olm_outbound_group_session_size(), olm_outbound_group_session));
  return s;
}

Result<OutboundGroupSession> OutboundGroupSession::create() {
  OutboundGroupSession s = empty();
  // The random bytes become the starting ratchet and signing key, so each created session has its
  // own id.
  auto rnd = random(olm_init_outbound_group_session_random_length(s.ptr_.get()));
  if (!rnd) return std::unexpected(rnd.error());
  // The group functions of libolm take byte pointers where the Olm ones take void pointers, hence
  // the casts here and below.
  if (failed(olm_init_outbound_group_session(
          s.ptr_.get(), reinterpret_cast<std::uint8_t*>(rnd->data()), rnd->size()))) {
    return std::unexpected(error("creating a Megolm session failed",
                                 olm_outbound_group_session_last_error(s.ptr_.get())));
  }
  return s;
}

Result<OutboundGroupSession> OutboundGroupSession::unpickle(std::string_view key,
                                                            std::string_view pickle) {
  OutboundGroupSession s = empty();
  // The copy is what libolm consumes; the view passed in stays readable.
  std::string buf(pickle);
  if (failed(olm_unpickle_outbound_group_session(s.ptr_.get(), key.data(), key.size(), buf.data(),
                                                 buf.size()))) {
    return std::unexpected(error("reading a Megolm session failed",
                                 olm_outbound_group_session_last_error(s.ptr_.get())));
  }
  return s;
}

// Stores the ratchet at its current position, so it has to be saved again after encrypt.
Result<std::string> OutboundGroupSession::pickle(std::string_view key) const {
  std::string out(olm_pickle_outbound_group_session_length(ptr_.get()), '\0');
  if (failed(olm_pickle_outbound_group_session(ptr_.get(), key.data(), key.size(), out.data(),
                                               out.size()))) {
    return std::unexpected(
        error("saving a Megolm session failed", olm_outbound_group_session_last_error(ptr_.get())));
  }
  return out;
}

// The matching inbound session reports the same id, which lets a receiver find the right key for a
// message.
std::string OutboundGroupSession::id() const {
  std::string out(olm_outbound_group_session_id_length(ptr_.get()), '\0');
  olm_outbound_group_session_id(ptr_.get(), reinterpret_cast<std::uint8_t*>(out.data()),
                                out.size());
  return out;
}

std::uint32_t OutboundGroupSession::message_index() const {
  // The index the next message will get: 0 for a new session, 3 after three messages.
  return olm_outbound_group_session_message_index(ptr_.get());
}

// Exports the ratchet at message_index(), signed by the session, in the form from_room_key reads.
// Since the ratchet only runs forwards, the recipient can read from that index on and not before
// it.
std::string OutboundGroupSession::session_key() const {
  std::string out(olm_outbound_group_session_key_length(ptr_.get()), '\0');
  olm_outbound_group_session_key(ptr_.get(), reinterpret_cast<std::uint8_t*>(out.data()),
                                 out.size());
  return out;
}

// Each success uses up one message index, so encrypting the same text twice gives different
// ciphertexts. Length must be asked for first, as it depends on the current index.
Result<std::string> OutboundGroupSession::encrypt(std::string_view plaintext) {
  std::string out(olm_group_encrypt_message_length(ptr_.get(), plaintext.size()), '\0');
  if (failed(olm_group_encrypt(ptr_.get(), reinterpret_cast<const std::uint8_t*>(plaintext.data()),
                               plaintext.size(), reinterpret_cast<std::uint8_t*>(out.data()),
                               out.size()))) {
    return std::unexpected(
        error("Megolm encryption failed", olm_outbound_group_session_last_error(ptr_.get())));
  }
  return out;
}

// ---- Megolm inbound ----

void InboundGroupSession::Free::operator()(OlmInboundGroupSession* p) const {
  olm_clear_inbound_group_session(p);
  std::free(p);
}

InboundGroupSession InboundGroupSession::empty() {
  InboundGroupSession s;
  s.ptr_.reset(alloc(olm_inbound_group_session_size(), olm_inbound_group_session));
  return s;
}

// Takes the signed form made by OutboundGroupSession::session_key. Keys from export_at have
// another format and must go through import.
Result<InboundGroupSession> InboundGroupSession::from_room_key(std::string_view session_key) {
  InboundGroupSession s = empty();
  if (failed(olm_init_inbound_group_session(
          s.ptr_.get(), reinterpret_cast<const std::uint8_t*>(session_key.data()),
          session_key.size()))) {
    return std::unexpected(
        error("reading a room key failed", olm_inbound_group_session_last_error(s.ptr_.get())));
  }
  return s;
}

// Takes the form made by export_at, which carries no signature. Where the key came from must
// therefore be judged by the caller.
Result<InboundGroupSession> InboundGroupSession::import(std::string_view exported_key) {
  InboundGroupSession s = empty();
  if (failed(olm_import_inbound_group_session(
          s.ptr_.get(), reinterpret_cast<const std::uint8_t*>(exported_key.data()),
          exported_key.size()))) {
    return std::unexpected(
        error("importing a room key failed", olm_inbound_group_session_last_error(s.ptr_.get())));
  }
  return s;
}

Result<InboundGroupSession> InboundGroupSession::unpickle(std::string_view key,
                                                          std::string_view pickle) {
  InboundGroupSession s = empty();
  // Scratch copy for the in-place decoding.
  std::string buf(pickle);
  if (failed(olm_unpickle_inbound_group_session(s.ptr_.get(), key.data(), key.size(), buf.data(),
                                                buf.size()))) {
    return std::unexpected(error("reading a Megolm session failed",
                                 olm_inbound_group_session_last_error(s.ptr_.get())));
  }
  return s;
}

// Includes the earliest ratchet state held, so a restored session reads the same range of
// messages.
Result<std::string> InboundGroupSession::pickle(std::string_view key) const {
  std::string out(olm_pickle_inbound_group_session_length(ptr_.get()), '\0');
  if (failed(olm_pickle_inbound_group_session(ptr_.get(), key.data(), key.size(), out.data(),
                                              out.size()))) {
    return std::unexpected(
        error("saving a Megolm session failed", olm_inbound_group_session_last_error(ptr_.get())));
  }
  return out;
}

std::string InboundGroupSession::id() const {
  std::string out(olm_inbound_group_session_id_length(ptr_.get()), '\0');
  olm_inbound_group_session_id(ptr_.get(), reinterpret_cast<std::uint8_t*>(out.data()), out.size());
  return out;
}

std::uint32_t InboundGroupSession::first_known_index() const {
  // The lowest message index this copy can decrypt, set by the point at which the key was shared
  // or exported.
  return olm_inbound_group_session_first_known_index(ptr_.get());
}

// The exported key opens messages from index on. An index below first_known_index() fails, since
// the ratchet can't be run backwards: with a first index of 3, export_at(2) is an error and
// export_at(5) leaves out messages 3 and 4.
Result<std::string> InboundGroupSession::export_at(std::uint32_t index) const {
  std::string out(olm_export_inbound_group_session_length(ptr_.get()), '\0');
  if (failed(olm_export_inbound_group_session(
          ptr_.get(), reinterpret_cast<std::uint8_t*>(out.data()), out.size(), index))) {
    return std::unexpected(
        error("exporting a room key failed", olm_inbound_group_session_last_error(ptr_.get())));
  }
  return out;
}

Result<InboundGroupSession::Plaintext> InboundGroupSession::decrypt(std::string_view ciphertext) {
  // The length query decodes in place, so the real decryption below needs a second, fresh copy.
  std::string probe(ciphertext);
  std::size_t max = olm_group_decrypt_max_plaintext_length(
      ptr_.get(), reinterpret_cast<std::uint8_t*>(probe.data()), probe.size());
  if (failed(max)) {
    return std::unexpected(
        error("Megolm decryption failed", olm_inbound_group_session_last_error(ptr_.get())));
  }
  std::string buf(ciphertext);
  Plaintext p;
  p.text.assign(max, '\0');
  // Also fills in message_index. libolm decrypts the same message again without complaint, so
  // spotting replays is left to the caller, who compares this index with those already seen.
  std::size_t n = olm_group_decrypt(ptr_.get(), reinterpret_cast<std::uint8_t*>(buf.data()),
                                    buf.size(), reinterpret_cast<std::uint8_t*>(p.text.data()),
                                    p.text.size(), &p.message_index);
  if (failed(n)) {
    return std::unexpected(
        error("Megolm decryption failed", olm_inbound_group_session_last_error(ptr_.get())));
  }
  // Padding was included in the estimate, so the text is cut to the length really written.
  p.text.resize(n);
  return p;
}

}  // namespace mxc::crypto::olm
