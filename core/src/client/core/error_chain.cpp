/*
 * Turns a client error and its linked causes into log text, and classifies errors for the sync
 * state and the session. Classification relies on the error's own type queries first and searches
 * message text only for the offline case.
 */
#include "matrix_core/client/core/error_chain.hpp"

#include <array>
#include <cctype>
#include <string_view>

namespace matrix_core {

std::vector<std::string> error_chain(const mxc::Error& error) {
  std::vector<std::string> texts;
  // Walks from the outermost error to its cause. Stopping at the sixteenth message and adding a
  // note bounds the list to 17 entries.
  for (const mxc::Error* e = &error; e; e = e->cause.get()) {
    texts.push_back(e->message);
    if (texts.size() == 16) {
      texts.emplace_back("error chain truncated");
      break;
    }
  }
  return texts;
}

std::string error_chain_field(const mxc::Error& error) {
  std::string out = "[";
  bool first = true;
  for (const auto& text : error_chain(error)) {
    if (!first) out += ", ";
    first = false;
    out += '"';
    for (char c : text) {
      // Quotes and backslashes are escaped so that a message can't end its own quoted item early.
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += ']';
  return out;
}

SyncStatus sync_status_for_error(const mxc::Error& error) {
  if (error.is_timeout() || error.is_connect_failure()) return SyncStatus::Offline;
  std::string text = error.full_message();
  // The cast to unsigned char matters: tolower has undefined behaviour for negative char values,
  // which non-ASCII bytes can be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 9> kOfflineWords = {"offline",
                                                                    "network unreachable",
                                                                    "connection refused",
                                                                    "connection reset",
                                                                    "connection closed",
                                                                    "dns",
                                                                    "operation timed out",
                                                                    "request timed out",
                                                                    "deadline has elapsed"};
  // Substring search over the lower-cased text, so "Connection refused by peer" counts as offline.
  for (auto word : kOfflineWords) {
    if (text.find(word) != std::string::npos) return SyncStatus::Offline;
  }
  return SyncStatus::Error;
}

bool is_invalid_session(const mxc::Error& error) {
  return error.is_refresh_refused() || error.find(mxc::ErrorKind::NoRefreshToken) != nullptr;
}

}  // namespace matrix_core
