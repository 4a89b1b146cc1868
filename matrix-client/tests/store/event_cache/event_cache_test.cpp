#include "mxc/store/event_cache.hpp"

#include <gtest/gtest.h>

TEST(EventCacheTest, Opens) {
  auto c = mxc::store::EventCache::open_in_memory();
  ASSERT_TRUE(c);
}
