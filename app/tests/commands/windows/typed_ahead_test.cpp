// Keys typed while a window opens, against the fake shell: what the clicked page kept, then what
// was held in the clicked window and in the new one, reach the new page's field in that order,
// once the page can take them; every hold ends with the hand-over.

#include "app/commands/windows/typed_ahead.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "shell/fake/fake_app.hpp"

namespace app::commands {
namespace {

class TypedAhead : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<shell::FakeApp>(shell::AppBuilder{});
    from_ = window("meeting");
    to_ = window("picker");
  }
  std::shared_ptr<shell::FakeWindow> window(std::string label) {
    shell::WindowOptions o;
    o.label = std::move(label);
    EXPECT_TRUE(app_->build_window(o));
    return app_->fake_window(o.label);
  }
  void advance(int polls = 1) {
    for (int i = 0; i < polls; ++i) app_->manual_scheduler().advance(std::chrono::milliseconds(30));
  }
  // The text the last script of `w` typed into its focused field, if it typed any.
  static std::string typed_into(const shell::FakeWindow& w) {
    for (auto it = w.scripts().rbegin(); it != w.scripts().rend(); ++it) {
      const auto at = it->find("execCommand('insertText', false, ");
      if (at == std::string::npos) continue;
      const auto start = at + std::string_view("execCommand('insertText', false, ").size();
      return it->substr(start, it->rfind(");") - start);
    }
    return "";
  }
  static shell::HeldKey text(std::string t) { return {std::move(t), false}; }
  static shell::HeldKey erase() { return {{}, true}; }

  std::unique_ptr<shell::FakeApp> app_;
  std::shared_ptr<shell::FakeWindow> from_, to_;
};

TEST_F(TypedAhead, TheKeysReachTheNewPageInTheOrderTypedOnceItCanTakeThem) {
  from_->type_since_click("b");  // reached the clicked page before the hold
  hand_typed_keys(*app_, {"meeting"}, "picker");
  EXPECT_TRUE(from_->type_key(text("o")));
  EXPECT_TRUE(to_->type_key(text("x")));
  EXPECT_TRUE(to_->type_key(erase()));
  EXPECT_TRUE(to_->type_key(text("b")));
  EXPECT_TRUE(to_->type_key(text("é")));
  EXPECT_TRUE(to_->type_key(erase()));
  // Not yet: the page has no field focused.
  advance(3);
  EXPECT_EQ(typed_into(*to_), "");
  EXPECT_TRUE(to_->holds_keys());
  to_->set_script_result(std::string("true"));
  advance();
  EXPECT_EQ(typed_into(*to_), R"("bob")");
  EXPECT_FALSE(from_->holds_keys());
  EXPECT_FALSE(to_->holds_keys());
  // Keys from now on are the page's own.
  EXPECT_FALSE(to_->type_key(text("!")));
}

TEST_F(TypedAhead, OnceTheNewWindowHasTheKeyboardTheOthersHaveTheirKeysAgain) {
  hand_typed_keys(*app_, {"meeting"}, "picker");
  EXPECT_TRUE(from_->type_key(text("b")));
  to_->fire(shell::WindowEvent{shell::WindowEventKind::Focused, "picker", {}, {}, true, 1.0, {}});
  EXPECT_TRUE(to_->type_key(text("o")));
  // The user went back to the meeting: that is where the key goes.
  EXPECT_FALSE(from_->type_key(text("x")));
  to_->set_script_result(std::string("true"));
  advance();
  EXPECT_EQ(typed_into(*to_), R"("bo")");
}

TEST_F(TypedAhead, AnEraseWithNothingHeldGoesOnToThePage) {
  hand_typed_keys(*app_, {"meeting"}, "picker");
  EXPECT_FALSE(to_->type_key(erase()));
  EXPECT_TRUE(to_->type_key(text("a")));
}

TEST_F(TypedAhead, ANewWindowClosedBeforeItsPageCouldTakeTheKeysEndsTheHolds) {
  hand_typed_keys(*app_, {"meeting"}, "picker");
  EXPECT_TRUE(from_->type_key(text("b")));
  ASSERT_TRUE(to_->destroy());
  advance(2);
  EXPECT_FALSE(from_->holds_keys());
  EXPECT_FALSE(from_->type_key(text("o")));
}

TEST_F(TypedAhead, APageThatNeverFocusesAFieldGetsTheKeysWhenTheWaitIsOver) {
  hand_typed_keys(*app_, {"meeting"}, "picker");
  EXPECT_TRUE(to_->type_key(text("b")));
  advance(100);
  EXPECT_TRUE(to_->holds_keys());
  advance(500);
  EXPECT_EQ(typed_into(*to_), R"("b")");
  EXPECT_FALSE(to_->holds_keys());
}

TEST_F(TypedAhead, ASecondHandOverGivesTheFirstItsKeysAndKeepsItsOwn) {
  hand_typed_keys(*app_, {"meeting"}, "picker");
  EXPECT_TRUE(to_->type_key(text("a")));
  auto other = window("invite");
  hand_typed_keys(*app_, {"meeting"}, "invite");
  EXPECT_EQ(typed_into(*to_), R"("a")");
  EXPECT_FALSE(to_->holds_keys());
  EXPECT_TRUE(from_->type_key(text("c")));
  other->set_script_result(std::string("true"));
  advance();
  EXPECT_EQ(typed_into(*other), R"("c")");
  EXPECT_FALSE(from_->holds_keys());
}

TEST_F(TypedAhead, AWindowThatIsNotOpenIsLeftOut) {
  hand_typed_keys(*app_, {"gone", "meeting"}, "picker");
  EXPECT_TRUE(from_->type_key(text("z")));
  to_->set_script_result(std::string("true"));
  advance();
  EXPECT_EQ(typed_into(*to_), R"("z")");
}

// A hand-over still waiting when its application goes (a test's application, or one that quit)
// is gone with it: the next application's first hand-over does not finish it on the windows of the
// one that went.
TEST_F(TypedAhead, AHandOverLeftByAnApplicationThatWentIsGoneWithIt) {
  hand_typed_keys(*app_, {"meeting"}, "picker");
  EXPECT_TRUE(from_->type_key(text("a")));
  from_.reset();
  to_.reset();
  app_.reset();
  app_ = std::make_unique<shell::FakeApp>(shell::AppBuilder{});
  from_ = window("meeting");
  to_ = window("picker");
  hand_typed_keys(*app_, {"meeting"}, "picker");
  EXPECT_TRUE(to_->type_key(text("b")));
  to_->set_script_result(std::string("true"));
  advance();
  EXPECT_EQ(typed_into(*to_), R"("b")");
}

}  // namespace
}  // namespace app::commands
