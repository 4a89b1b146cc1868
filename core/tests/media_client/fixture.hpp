// Alice and Bob on the test homeserver, both in one room Alice created, each with a client on an
// in-memory store, and a media store in a temporary folder. The members are defined in
// fixture.cpp.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "matrix_core/media/media_store.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/ids.hpp"

namespace matrix_core::media::testing {

using base::json::Value;

class MediaFixture : public ::testing::Test {
 protected:
  MediaFixture();
  ~MediaFixture() override;

  template <class T>
  base::detail::Boxed<T> run(base::Task<T> t) {
    return base::testing::block_on(rt_, std::move(t));
  }
  void SetUp() override;
  void TearDown() override;

  std::shared_ptr<mxc::Client> login(const std::string& name, const std::string& pw);
  void sync(const std::shared_ptr<mxc::Client>& c);
  std::string upload(const std::string& bytes, std::string type = "image/png");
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
