/*
 * Emits the type writer that sources including the header's extern template link to.
 */
#include "timeline_message_ts.hpp"

template std::string app::ipc::TsTypes::type_of<matrix_core::TimelineMessage>();
