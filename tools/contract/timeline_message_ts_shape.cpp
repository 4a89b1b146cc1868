/*
 * Emits the shape check that sources including the header's extern template link to.
 */
#include "timeline_message_ts.hpp"

template std::optional<std::string> app::ipc::ts_mismatch<matrix_core::TimelineMessage>(
    const base::json::Value& value, std::string path);
