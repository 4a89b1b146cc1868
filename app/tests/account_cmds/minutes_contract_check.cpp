/*
 * Reads back the events the fake application recorded and holds each one the Minutes contract
 * knows to the shape of its payload type, returning the names that were heard; beside it sits a
 * small reader of string members.
 */
#include "minutes_contract_check.hpp"

#include <gtest/gtest.h>

#include "app/commands/minutes/minutes_contract.hpp"

namespace app::testing {

using base::json::Value;

std::set<std::string> heard_minutes_events(const shell::FakeApp& app) {
  std::map<std::string, ipc::TsShapeCheck> payloads;
  commands::minutes_contract::for_each_event_payload([&](auto event) {
    payloads.emplace(std::string(event.name), &ipc::ts_shape_check<typename decltype(event)::Payload>);
  });
  std::set<std::string> heard;
  for (const auto& emitted : app.emitted()) {
    auto payload = payloads.find(emitted.event);
    // Events outside the Minutes contract are passed over: they neither fail the test nor count as
    // heard.
    if (payload == payloads.end()) continue;
    auto value = base::json::read<Value>(emitted.payload);
    EXPECT_TRUE(value) << emitted.payload;
    if (!value) continue;
    auto mismatch = payload->second(*value);
    EXPECT_FALSE(mismatch) << emitted.event << " carried " << emitted.payload << ": " << *mismatch;
    heard.insert(emitted.event);
  }
  return heard;
}

std::string text_of(const Value& v, std::string_view key) {
  const Value* f = v.find(key);
  return f && f->as_string() ? std::string(*f->as_string()) : "";
}

}  // namespace app::testing
