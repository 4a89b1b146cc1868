/*
 * Sends GLib's log messages to the application's log. forward_glib_log_messages installs
 * write_to_log as GLib's writer; that picks text and domain from a message's fields, maps the
 * level and writes under a target such as "glib::Gtk".
 */
#include "app/entry/glib_log.hpp"

#include <glib.h>

#include <mutex>
#include <string>
#include <string_view>

#include "base/log/log.hpp"

namespace app {
namespace {

base::log::Level level_of(GLogLevelFlags flags) {
  // The flags may carry several bits, so the most severe are tested first.
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return base::log::Level::kError;
  if (flags & G_LOG_LEVEL_WARNING) return base::log::Level::kWarn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return base::log::Level::kInfo;
  return base::log::Level::kDebug;
}

std::string_view field_text(const GLogField& field) {
  if (!field.value) return {};
  const char* text = static_cast<const char*>(field.value);
  // GLib marks NUL-terminated text with a length of -1; other values are byte counts.
  return field.length < 0 ? std::string_view(text)
                          : std::string_view(text, static_cast<std::size_t>(field.length));
}

GLogWriterOutput write_to_log(GLogLevelFlags flags, const GLogField* fields, gsize count,
                              gpointer) {
  std::string_view domain = "default";
  std::string_view message;
  for (gsize i = 0; i < count; ++i) {
    std::string_view key = fields[i].key;
    if (key == "MESSAGE") {
      message = field_text(fields[i]);
    } else if (key == "GLIB_DOMAIN") {
      domain = field_text(fields[i]);
    }
  }
  std::string target = "glib::" + std::string(domain);
  base::log::Level level = level_of(flags);
  if (base::log::enabled(target, level)) base::log::write(target, level, message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void forward_glib_log_messages() {
  static std::once_flag once;
  // GLib lets the writer be set only once in a process, so repeated calls must not reach it.
  std::call_once(once, [] { g_log_set_writer_func(write_to_log, nullptr, nullptr); });
}

}  // namespace app
