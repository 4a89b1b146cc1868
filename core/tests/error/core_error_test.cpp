#include "matrix_core/error/core_error.hpp"

#include <gtest/gtest.h>

namespace matrix_core {
namespace {

TEST(CoreErrorTest, DisplayTextsEmbedTheCarriedTextUnchanged) {
  EXPECT_EQ(CoreError::storage("read session: gone").display(),
            "storage error: read session: gone");
  EXPECT_EQ(CoreError::matrix("").display(), "matrix error: ");
  EXPECT_EQ(CoreError::other("{} 100%").display(), "{} 100%");
  EXPECT_EQ(CoreError::invalid_argument("account not found").display(),
            "invalid argument: account not found");
  EXPECT_EQ(CoreError(CoreError::Kind::AccountAlreadySaved).display(),
            "this account is already saved");
  EXPECT_EQ(CoreError::not_logged_in().display(), "not logged in");
}

TEST(CoreErrorTest, CodesAreTheVariantNamesInDeclarationOrder) {
  EXPECT_EQ(CoreError::code_of(CoreError::Kind::NotLoggedIn), "NotLoggedIn");
  EXPECT_EQ(CoreError::code_of(CoreError::Kind::Storage), "Storage");
  EXPECT_EQ(static_cast<int>(CoreError::Kind::Storage), 6);
  EXPECT_EQ(static_cast<int>(CoreError::Kind::Other), 33);
  EXPECT_EQ(CoreError::code_of(CoreError::Kind::Other), "Other");
  EXPECT_TRUE(CoreError::carries_text(CoreError::Kind::RoomNotFound));
  EXPECT_FALSE(CoreError::carries_text(CoreError::Kind::AccountSwitchFailed));
}

}  // namespace
}  // namespace matrix_core
