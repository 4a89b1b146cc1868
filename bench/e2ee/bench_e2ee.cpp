// The cost of end-to-end encryption as a user pays it: Megolm encryption and decryption of
// 10,000 room messages of 1 KB, and Olm encryption and decryption of 1,000 to-device messages,
// each through the crypto machine and a write of what it changed to an encrypted crypto store
// on disk (as sending, and decrypting one event, do). Figures are medians per message. History
// is also decrypted a page of 50 events at a time with one write per page, as the timeline
// loads it (megolm-page-decrypt-us, per event). The replay records that decryption makes are
// written by the crypto store's own thread, after the save that hands them over returns.
// The floor of the Megolm decryption is libolm's own group decryption of the same ciphertexts, in
// this process, with an inbound session made from the same room key: the cipher and nothing else.

#include <benchmark/benchmark.h>
#include <olm/olm.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "mxc/crypto/machine.hpp"
#include "mxc/store/crypto_store.hpp"
#include "support/smoke.hpp"

namespace {

using base::json::Value;
using mxc::crypto::OlmMachine;
using Clock = std::chrono::steady_clock;

const int kRoomMessages = bench::sized(10'000, 200);
const int kToDeviceMessages = bench::sized(1'000, 20);
// History decrypted a page at a time, as the timeline reads it.
const int kPagedMessages = bench::sized(2'000, 100);
constexpr int kPageSize = 50;
const std::string kRoom = "!bench:example.org";

struct Device {
  std::unique_ptr<OlmMachine> machine;
  std::unique_ptr<mxc::store::CryptoStore> store;
  Value upload;
};

Device make_device(const std::filesystem::path& dir, const std::string& user,
                   const std::string& device) {
  auto state =
      mxc::store::StateStore::open(dir / (device + ".sqlite3"), mxc::store::RawKey{{1, 2, 3}});
  if (!state) {
    std::fprintf(stderr, "opening the store failed: %s\n", state.error().full_message().c_str());
    std::exit(1);
  }
  Device d;
  d.store = std::make_unique<mxc::store::CryptoStore>(
      std::shared_ptr<mxc::store::StateStore>(std::move(*state)));
  d.machine = std::move(*OlmMachine::create(user, device, *d.store->pickle_key()));
  d.upload = **d.machine->keys_for_upload();
  d.machine->mark_keys_uploaded(d.upload, Value::empty_object());
  (void)d.store->save(d.machine->take_changes());
  return d;
}

Value device_list(const Device& d) {
  Value dk = *d.upload.find("device_keys");
  std::string user = *dk.find("user_id")->as_string();
  std::string id = *dk.find("device_id")->as_string();
  return Value::object({{"device_keys", Value::object({{user, Value::object({{id, dk}})}})}});
}

Value one_key(const Device& d) {
  const Value& dk = *d.upload.find("device_keys");
  const auto& otk = d.upload.find("one_time_keys")->as_object()->front();
  return Value::object(
      {{"one_time_keys",
        Value::object({{*dk.find("user_id")->as_string(),
                        Value::object({{*dk.find("device_id")->as_string(),
                                        Value::object({{otk.key, otk.value}})}})}})}});
}

double median_us(std::vector<double>& v) {
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
  return v[v.size() / 2];
}

template <class F>
double timed_us(F&& f) {
  auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// libolm's decryption of the same events' ciphertexts with an inbound session of the room key,
// each event timed on its own (the copy of the ciphertext, which the call overwrites, included);
// empty when libolm refuses the key or a message.
std::vector<double> libolm_decrypt_us(const std::string& session_key,
                                      const std::vector<Value>& contents) {
  std::vector<std::uint8_t> memory(olm_inbound_group_session_size());
  OlmInboundGroupSession* session = olm_inbound_group_session(memory.data());
  std::vector<double> us;
  if (olm_init_inbound_group_session(session,
                                     reinterpret_cast<const std::uint8_t*>(session_key.data()),
                                     session_key.size()) == olm_error()) {
    std::fprintf(stderr, "libolm floor: %s\n", olm_inbound_group_session_last_error(session));
    return us;
  }
  std::vector<std::uint8_t> message, plaintext;
  for (const Value& content : contents) {
    const auto* ciphertext = content.find("ciphertext")->as_string();
    bool ok = false;
    us.push_back(timed_us([&] {
      message.assign(ciphertext->begin(), ciphertext->end());
      std::size_t max =
          olm_group_decrypt_max_plaintext_length(session, message.data(), message.size());
      if (max == olm_error()) return;
      message.assign(ciphertext->begin(), ciphertext->end());
      plaintext.resize(max);
      std::uint32_t index = 0;
      ok = olm_group_decrypt(session, message.data(), message.size(), plaintext.data(), max,
                             &index) != olm_error();
    }));
    if (!ok) {
      std::fprintf(stderr, "libolm floor: %s\n", olm_inbound_group_session_last_error(session));
      us.clear();
      break;
    }
  }
  olm_clear_inbound_group_session(session);
  return us;
}

void print_summary() {
  auto dir = std::filesystem::temp_directory_path() / ("bench-e2ee-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  Device alice = make_device(dir, "@alice:example.org", "ALICE");
  Device bob = make_device(dir, "@bob:example.org", "BOB");
  alice.machine->track_users({"@bob:example.org"});
  bob.machine->track_users({"@alice:example.org"});
  alice.machine->receive_keys_query({"@bob:example.org"}, device_list(bob));
  bob.machine->receive_keys_query({"@alice:example.org"}, device_list(alice));
  alice.machine->receive_keys_claim(one_key(bob));
  auto bob_keys = *alice.machine->device("@bob:example.org", "BOB");
  auto alice_keys = *bob.machine->device("@alice:example.org", "ALICE");

  // Olm: one to-device message from Alice to Bob and one back, each sealed and opened.
  std::vector<double> olm;
  std::vector<mxc::crypto::RoomKeyInfo> keys;
  for (int i = 0; i < kToDeviceMessages; ++i) {
    bool from_alice = i % 2 == 0 || i < 2;
    Device& from = from_alice ? alice : bob;
    Device& to = from_alice ? bob : alice;
    const auto& target = from_alice ? bob_keys : alice_keys;
    std::vector<mxc::crypto::ToDeviceEvent> out;
    olm.push_back(timed_us([&] {
      auto c = from.machine->encrypt_to_device(target, "m.bench",
                                               Value::object({{"n", std::uint64_t(i)}}));
      (void)from.store->save(from.machine->take_changes());
      mxc::Event e(Value::object(
          {{"sender", from.machine->user_id()}, {"type", "m.room.encrypted"}, {"content", *c}}));
      out = to.machine->receive_to_device({e}, keys);
      (void)to.store->save(to.machine->take_changes());
    }));
    if (out.empty() || out[0].kind != mxc::crypto::ToDeviceKind::Decrypted) {
      std::fprintf(stderr, "an Olm message did not decrypt: %s\n",
                   out.empty() ? "" : out[0].error.c_str());
      std::exit(1);
    }
  }

  // Megolm: Alice's room session shared with Bob, then 10,000 messages of 1 KB.
  auto todo = alice.machine->devices_to_share_with(kRoom, {bob_keys}, 0);
  auto room_key = alice.machine->room_key_content(kRoom);
  auto sealed = alice.machine->encrypt_to_device(bob_keys, "m.room_key", *room_key);
  alice.machine->mark_shared(kRoom, *todo);
  mxc::Event key_event(Value::object(
      {{"sender", "@alice:example.org"}, {"type", "m.room.encrypted"}, {"content", *sealed}}));
  bob.machine->receive_to_device({key_event}, keys);
  (void)bob.store->save(bob.machine->take_changes());

  std::string body(1024, 'x');
  std::vector<Value> contents;
  contents.reserve(kRoomMessages);
  std::vector<double> enc, dec;
  for (int i = 0; i < kRoomMessages; ++i) {
    Value content = Value::object({{"msgtype", "m.text"}, {"body", body}});
    enc.push_back(timed_us([&] {
      contents.push_back(*alice.machine->encrypt_room_event(kRoom, "m.room.message", content));
      (void)alice.store->save(alice.machine->take_changes());
    }));
  }
  for (int i = 0; i < kRoomMessages; ++i) {
    mxc::Event e(Value::object({{"event_id", "$e" + std::to_string(i)},
                                {"sender", "@alice:example.org"},
                                {"type", "m.room.encrypted"},
                                {"origin_server_ts", 1},
                                {"content", contents[std::size_t(i)]}}));
    bool ok = false;
    dec.push_back(timed_us([&] {
      ok = bob.machine->decrypt_room_event(kRoom, e).has_value();
      (void)bob.store->save(bob.machine->take_changes());
    }));
    if (!ok) {
      std::fprintf(stderr, "a Megolm message did not decrypt\n");
      std::exit(1);
    }
  }
  // A page of history (a /messages answer) as the client decrypts it: the page's events one
  // after another, then one store write for all of them. The figure is per event.
  std::vector<Value> page_contents;
  for (int i = 0; i < kPagedMessages; ++i) {
    Value content = Value::object({{"msgtype", "m.text"}, {"body", body}});
    page_contents.push_back(*alice.machine->encrypt_room_event(kRoom, "m.room.message", content));
    (void)alice.store->save(alice.machine->take_changes());
  }
  std::vector<double> paged;
  for (int first = 0; first < kPagedMessages; first += kPageSize) {
    std::vector<mxc::Event> events;
    for (int i = first; i < first + kPageSize; ++i) {
      events.emplace_back(Value::object({{"event_id", "$p" + std::to_string(i)},
                                         {"sender", "@alice:example.org"},
                                         {"type", "m.room.encrypted"},
                                         {"origin_server_ts", 1},
                                         {"content", page_contents[std::size_t(i)]}}));
    }
    bool ok = true;
    double took = timed_us([&] {
      for (const auto& e : events) ok = bob.machine->decrypt_room_event(kRoom, e).has_value() && ok;
      (void)bob.store->save(bob.machine->take_changes());
    });
    if (!ok) {
      std::fprintf(stderr, "a Megolm message of a page did not decrypt\n");
      std::exit(1);
    }
    paged.push_back(took / kPageSize);
  }
  std::filesystem::remove_all(dir);
  // The floor, right after, on the same events.
  std::vector<double> floor =
      libolm_decrypt_us(*room_key->find("session_key")->as_string(), contents);
  double decrypt_us = median_us(dec);
  char floor_figures[160] = " libolm-decrypt-us=n/a decrypt-per-libolm=n/a";
  double paged_us = median_us(paged);
  if (!floor.empty()) {
    double floor_us = median_us(floor);
    std::printf("megolm decrypt: %.1f us through the machine and store, %.1f us libolm alone\n",
                decrypt_us, floor_us);
    std::printf("megolm decrypt in pages of %d: %.1f us per event\n", kPageSize, paged_us);
    std::snprintf(floor_figures, sizeof floor_figures,
                  " libolm-decrypt-us=%.1f decrypt-per-libolm=%.2f page-decrypt-per-libolm=%.2f",
                  floor_us, floor_us > 0 ? decrypt_us / floor_us : 0.0,
                  floor_us > 0 ? paged_us / floor_us : 0.0);
  }
  std::fflush(stdout);
  std::fprintf(stderr,
               "SUMMARY e2ee: megolm-encrypt-us=%.1f megolm-decrypt-us=%.1f "
               "megolm-page-decrypt-us=%.1f olm-us=%.1f%s\n",
               median_us(enc), decrypt_us, paged_us, median_us(olm), floor_figures);
}

// Megolm encryption by the machine alone, without the store.
void BM_MegolmEncrypt1K(benchmark::State& state) {
  auto a = OlmMachine::create("@a:example.org", "A", "k");
  (void)(*a)->devices_to_share_with(kRoom, {}, 0);
  Value content = Value::object({{"body", std::string(1024, 'x')}});
  for (auto _ : state) {
    auto c = (*a)->encrypt_room_event(kRoom, "m.room.message", content);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_MegolmEncrypt1K);

}  // namespace

int main(int argc, char** argv) {
  bench::BenchmarkArgs args(argc, argv);
  benchmark::Initialize(args.argc(), args.argv());
  if (benchmark::ReportUnrecognizedArguments(*args.argc(), args.argv())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary();
  return 0;
}
