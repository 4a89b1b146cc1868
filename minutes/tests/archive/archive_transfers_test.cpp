// The per-archive upload locks: equal keys share one lock, any other key has its own.
#include "minutes/archive/archive_transfers.hpp"

#include <gtest/gtest.h>

namespace minutes::archive_transfer {
namespace {

TEST(ArchiveTransfers, EqualKeysShareOneLockAndOtherKeysHaveTheirOwn) {
  auto first = ArchiveTransfers::for_meeting("upload", "k1", "w1", "m1");
  auto held = first->try_lock();
  ASSERT_TRUE(held);
  EXPECT_EQ(ArchiveTransfers::for_meeting("upload", "k1", "w1", "m1"), first);
  EXPECT_FALSE(ArchiveTransfers::for_meeting("upload", "k1", "w1", "m1")->try_lock());

  // The texts are kept apart: moving a character from one text to the next is another key.
  for (auto other : {ArchiveTransfers::for_meeting("upload", "k1", "w1", "m2"),
                     ArchiveTransfers::for_meeting("upload", "k1w", "1", "m1"),
                     ArchiveTransfers::for_meeting("recovery", "k1", "w1", "m1")}) {
    EXPECT_NE(other, first);
    EXPECT_TRUE(other->try_lock());
  }
  held->unlock();
  EXPECT_TRUE(ArchiveTransfers::for_meeting("upload", "k1", "w1", "m1")->try_lock());
}

}  // namespace
}  // namespace minutes::archive_transfer
