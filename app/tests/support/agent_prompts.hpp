#pragma once
// What an agent asks in the GUI journeys: a question to alice with two choices.

#include "base/json/value.hpp"

namespace app::testing {

// "Where should the release notes go?" with the choices "Stable" and "Beta", for alice, whose
// answer the agent waits for.
inline base::json::Value question_content() {
  using base::json::Value;
  return Value::object({
      {"msgtype", "m.text"},
      {"body", "Which channel?"},
      {"tamsi.initial_human_sender", "@alice:localhost"},
      {"tamsi.ask_user",
       Value::object({
           {"questions", Value::array({Value::object({
                             {"type", "choice"},
                             {"id", "channel"},
                             {"header", "Channel"},
                             {"question", "Where should the release notes go?"},
                             {"options", Value::array({Value::object({{"label", "Stable"}}),
                                                       Value::object({{"label", "Beta"}})})},
                         })})},
           {"mode", "blocking"},
       })},
  });
}

}  // namespace app::testing
