// Alice and Bob on the test homeserver, both in one room Alice created, each with a client on an
// in-memory store, and a media store in a temporary folder. The members are defined in
// media_client_fixture/fixture.cpp, compiled once for the media and the mapping client tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "base/runtime/runtime.hpp"
#include "base/runtime/time.hpp"
#include "matrix_core/media/media_store.hpp"
#include "mxc/types/ids.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/ids.hpp"

namespace mxc {
class Client;
}

namespace matrix_core::media::testing {

using base::json::Value;

class MediaFixture : public ::testing::Test {
 protected:
  MediaFixture();
  ~MediaFixture() override;

  // Runs `t` on the runtime until it ends and gives its value (base::Unit for void).
  template <class T>
  base::detail::Boxed<T> run(base::Task<T> t) {
    std::optional<base::detail::Boxed<T>> value;
    run_void(base::detail::keep_value(std::move(t), value));
    return std::move(*value);
  }
  // The blocking run itself, one definition for every task type (fixture.cpp).
  void run_void(base::Task<void> t);
  void SetUp() override;
  void TearDown() override;

  std::shared_ptr<mxc::Client> login(const std::string& name, const std::string& pw);
  void sync(const std::shared_ptr<mxc::Client>& c);
  std::string upload(const std::string& bytes, std::string type = "image/png");
  // Client calls, run to their end; false (or nothing) when the homeserver refused them.
  bool set_avatar(const std::shared_ptr<mxc::Client>& c, const std::string& uri);
  bool set_display_name(const std::shared_ptr<mxc::Client>& c, const std::string& name);
  std::optional<std::string> create_room(const std::shared_ptr<mxc::Client>& c,
                                         const std::string& name);
  bool invite(const std::shared_ptr<mxc::Client>& c, const std::string& room_id,
              const std::string& user_id);
  bool join(const std::shared_ptr<mxc::Client>& c, const std::string& room_id);
  std::size_t requests(const std::string& pattern) const;
  // Files below the media store, regular ones only.
  std::vector<std::filesystem::path> files() const;
  mxc::RoomId room() const { return testkit::room_id(room_); }

  base::Runtime rt_{base::RuntimeOptions{}};
  std::unique_ptr<testkit::Homeserver> hs_;
  std::filesystem::path dir_;
  std::shared_ptr<mxc::Client> alice_, bob_;
  std::string room_;
  std::optional<media_store::MediaStore> store_;
};

}  // namespace matrix_core::media::testing
