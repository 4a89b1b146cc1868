#pragma once
// A timeline message's TypeScript type and answer shape check, the deepest record of the
// timeline commands' results, each instantiated once in a source of its own
// (timeline_message_ts_type.cpp, timeline_message_ts_shape.cpp).

#include <optional>
#include <string>

#include "app/ipc/ts_shape.hpp"
#include "app/ipc/ts_types.hpp"
#include "app/commands/timeline/timeline_contract.hpp"

extern template std::string app::ipc::TsTypes::type_of<matrix_core::TimelineMessage>();
extern template std::optional<std::string> app::ipc::ts_mismatch<matrix_core::TimelineMessage>(
    const base::json::Value& value, std::string path);
