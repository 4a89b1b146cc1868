// A local echo and its remote echo, as the mapping makes them, are one message to the read model
// through their send transaction alone: the remote echo keeps the echo's place and render key.
#include <gtest/gtest.h>

#include <memory>

#include "base/json/codec.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/mapping/item_mapping.hpp"
#include "matrix_core/dto/config_sections.hpp"
#include "matrix_core/trust/sender_trust.hpp"
#include "matrix_core/tamsi_config/raw_tamsi_config.hpp"

namespace {

using namespace matrix_core;

mxc::ui::EventItem text_item(std::optional<std::string> event_id, std::int64_t ts) {
  mxc::ui::EventItem item;
  item.event_id = std::move(event_id);
  item.transaction_id = "txn1";
  item.sender = "@me:example.org";
  item.is_own = true;
  item.timestamp = ts;
  item.event_type = "m.room.message";
  item.raw = std::make_shared<base::json::Value>(*base::json::parse(
      R"({"type":"m.room.message","sender":"@me:example.org","content":{"msgtype":"m.text","body":"hi"}})"));
  return item;
}

TEST(EchoIdentityTest, TheRemoteEchoTakesTheLocalEchosPlaceByItsTransaction) {
  auto policy = trust::SenderTrustPolicy::from_config("example.org", RawTamsiConfig{});
  mapping::MappingContext ctx{"!room:example.org", "@me:example.org", nullptr, nullptr, &policy};

  auto local_item = text_item(std::nullopt, 5000);
  local_item.send_state = mxc::ui::SendState{};
  auto local = mapping::message_item_to_dto(ctx, "unique-local", local_item, nullptr, false);
  auto remote =
      mapping::message_item_to_dto(ctx, "unique-remote", text_item("$sent", 9000), nullptr, false);
  ASSERT_TRUE(local && remote);
  const auto& l = std::get<timeline_item::Message>(*local).message;
  const auto& r = std::get<timeline_item::Message>(*remote).message;
  ASSERT_EQ(l.transaction_id, "txn1");
  ASSERT_EQ(r.transaction_id, "txn1");
  ASSERT_NE(l.item_id, r.item_id);

  store::ReadModel model;
  model.set_timeline_items("!room:example.org", {*local});
  model.set_timeline_items("!room:example.org", {*remote});
  auto shown = model.get_timeline("!room:example.org", std::nullopt);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].event_id, "$sent");
  EXPECT_EQ(shown[0].render_key, l.render_key);
  EXPECT_EQ(shown[0].display_order_ts, 5000);
  EXPECT_TRUE(model.timelines.begin()->second.pending_local_display_orders.empty());
}

// A send that did not see its echo in time keeps the queued content under "local:" and the
// transaction: the echo is mapped with it (here its forward bundle) whatever its item id.
TEST(EchoIdentityTest, AnEchoNotSeenInTimeIsMappedWithTheContentItWasQueuedWith) {
  auto policy = trust::SenderTrustPolicy::from_config("example.org", RawTamsiConfig{});
  mapping::LocalContentMap contents;
  contents.emplace("local:txn1", *base::json::parse(
      R"({"msgtype":"m.text","body":"hi","tamsi.forward_bundle":{"version":1,"title":"F","items":[]}})"));
  mapping::MappingContext ctx{"!room:example.org", "@me:example.org", &contents, nullptr, &policy};
  auto echo = text_item(std::nullopt, 5000);
  echo.send_state = mxc::ui::SendState{};
  echo.raw.reset();
  auto dto = mapping::timeline_item_to_dto_with_local_content(ctx, {"unique-local", echo});
  ASSERT_TRUE(dto);
  const auto* m = std::get_if<timeline_item::Message>(&*dto);
  ASSERT_TRUE(m);
  ASSERT_TRUE(m->message.forward_bundle);
  EXPECT_EQ(m->message.forward_bundle->title, "F");

  // Another echo's content is not taken for it.
  mapping::LocalContentMap other{{"local:txn2", contents.begin()->second}};
  ctx.local_contents = &other;
  dto = mapping::timeline_item_to_dto_with_local_content(ctx, {"unique-local", echo});
  ASSERT_TRUE(dto);
  EXPECT_FALSE(std::get<timeline_item::Message>(*dto).message.forward_bundle);
}

}  // namespace
