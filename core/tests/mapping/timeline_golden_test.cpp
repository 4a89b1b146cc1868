// Golden table of the timeline mapping: the events of each case in data/timeline_items.json go
// into the Matrix client library's timeline model as a homeserver would send them (edits,
// redactions, reactions, thread replies, local echoes), and every item it shows is mapped; the
// list of mapped records must equal the case's "want". Set TOVRA_UPDATE_GOLDEN=1 to rewrite the
// wants after a deliberate change, then review the diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/json/codec.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/json_file/json_file.hpp"
#include "matrix_core/mapping/item_mapping.hpp"
#include "matrix_core/dto/config_sections.hpp"
#include "matrix_core/trust/sender_trust.hpp"
#include "matrix_core/tamsi_config/raw_tamsi_config.hpp"
#include "mxc/ui/timeline_state.hpp"

namespace {

using namespace matrix_core;
using base::json::Value;

constexpr std::string_view kOwn = "@me:example.org";

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const Value* get(const Value& v, std::string_view k) {
  return v.find(k);
}

// Maps the items a case's events and echoes give, in the timeline's order.
Value map_case(const Value& c) {
  mxc::ui::TimelineState state(mxc::ui::TimelineFocus::live(), std::string(kOwn));
  if (const Value* s = get(c, "start"); s && s->as_bool() && *s->as_bool())
    state.set_start_reached(true);
  std::vector<mxc::Event> events;
  if (const Value* e = get(c, "events")) {
    for (const Value& ev : *e->as_array()) events.emplace_back(ev);
  }
  state.push_back_events(std::move(events));
  if (const Value* echoes = get(c, "echoes")) {
    for (const Value& e : *echoes->as_array()) {
      mxc::ui::LocalEcho echo;
      echo.transaction_id = *get(e, "txn")->as_string();
      echo.event_type = "m.room.message";
      echo.content = *get(e, "content");
      echo.created_at_ms = *get(e, "ts")->as_u64();
      std::string txn = echo.transaction_id;
      state.add_local_echo(std::move(echo));
      const Value* st = get(e, "state");
      if (st && *st->as_string() == "failed") {
        state.set_local_echo_state(
            txn,
            mxc::ui::SendState::failed(mxc::Error::make(mxc::ErrorKind::Transport, "down"), false));
      } else if (st && *st->as_string() == "sent") {
        state.set_local_echo_state(txn, mxc::ui::SendState::sent("$sent_" + txn));
      }
    }
  }
  state.take_diffs();
  mapping::LocalContentMap local;
  if (const Value* l = get(c, "local")) {
    for (const auto& m : *l->as_object()) local.emplace(m.key, m.value);
  }
  mapping::RetryableMap retryable;
  if (const Value* r = get(c, "retryable")) {
    for (const auto& m : *r->as_object()) retryable.emplace(m.key, *m.value.as_bool());
  }
  auto policy = trust::SenderTrustPolicy::from_config("example.org", RawTamsiConfig{});
  mapping::MappingContext ctx{"!room:example.org", kOwn, &local, &retryable, &policy};
  Value out = Value::array({});
  for (const auto& item : state.items()) {
    auto dto = mapping::timeline_item_to_dto_with_local_content(ctx, *item);
    if (!dto) continue;
    std::string first = base::json::to_json(*dto);
    // The same item always maps to the same bytes.
    EXPECT_EQ(base::json::to_json(*mapping::timeline_item_to_dto_with_local_content(ctx, *item)),
              first);
    out.push_back(*base::json::parse(first));
  }
  return out;
}

TEST(TimelineGolden, EveryCaseMapsToItsRecords) {
  std::string path = std::string(TOVRA_TEST_DATA_DIR) + "/timeline_items.json";
  auto cases = base::json::parse(read_text(path));
  ASSERT_TRUE(cases) << cases.error().message;
  bool update = std::getenv("TOVRA_UPDATE_GOLDEN") != nullptr;
  std::string rewritten = "[\n";
  bool first = true;
  for (const Value& c : *cases->as_array()) {
    Value got = map_case(c);
    if (update) {
      Value updated = c;
      updated.set("want", got);
      rewritten += (first ? "" : ",\n") + updated.to_string();
      first = false;
      continue;
    }
    const Value* want = get(c, "want");
    ASSERT_TRUE(want) << *get(c, "name")->as_string();
    EXPECT_EQ(got.to_string(), want->to_string()) << *get(c, "name")->as_string();
  }
  if (update) {
    std::ofstream(path) << matrix_core::json_file::pretty(rewritten + "\n]") << "\n";
  }
}

}  // namespace
