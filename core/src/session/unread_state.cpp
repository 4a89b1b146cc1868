/*
 * Loads and saves three per-account lists as separate JSON files: unread mentions, cleared mention
 * counts and Agent thread turns. Each public load or save function wraps its list in a one-field
 * struct and hands it to a shared template, load_file or save_file, along with a constant holding
 * the file name and the words for error messages. An empty list is stored as the absence of its
 * file, and loading an absent file gives an empty list, so the two templates must keep to the same
 * convention.
 */
#include "matrix_core/session/unread_state.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/fs/fs.hpp"
#include "base/text/text.hpp"
#include "matrix_core/json_file/json_file.hpp"
#include "matrix_core/session/session.hpp"

namespace matrix_core::session {
namespace {

// These wrappers make the top level of each file a JSON object with one named key instead of a
// bare array or map.
struct PersistedUnreadMentions {
  std::vector<UnreadMentionMarker> mentions;
};
struct PersistedUnreadState {
  ClearedMentionCounts cleared_sdk_mention_counts;
};
struct PersistedAgentThreadTurns {
  std::vector<PersistedAgentThreadTurn> turns;
};

}  // namespace
}  // namespace matrix_core::session

// The namespace is closed above because a specialisation of a base::json template cannot be
// declared from inside matrix_core::session. It also has to come before load_file and save_file
// are instantiated with this type.
template <>
struct base::json::Codec<matrix_core::session::PersistedUnreadMentions>
    : base::json::Record<matrix_core::session::PersistedUnreadMentions> {
  using R = matrix_core::session::PersistedUnreadMentions;
  static constexpr std::string_view name = "PersistedUnreadMentions";
  static constexpr auto fields = Fields{field("mentions", &R::mentions, defaulted)};
};

template <>
struct base::json::Codec<matrix_core::session::PersistedUnreadState>
    : base::json::Record<matrix_core::session::PersistedUnreadState> {
  using R = matrix_core::session::PersistedUnreadState;
  static constexpr std::string_view name = "PersistedUnreadState";
  static constexpr auto fields =
      Fields{field("cleared_sdk_mention_counts", &R::cleared_sdk_mention_counts, defaulted)};
};

template <>
struct base::json::Codec<matrix_core::session::PersistedAgentThreadTurns>
    : base::json::Record<matrix_core::session::PersistedAgentThreadTurns> {
  using R = matrix_core::session::PersistedAgentThreadTurns;
  static constexpr std::string_view name = "PersistedAgentThreadTurns";
  static constexpr auto fields = Fields{field("turns", &R::turns, defaulted)};
};

namespace matrix_core::session {
namespace {

// What tells one state file's messages apart.
struct FileTexts {
  // Joined to the account directory to form the path.
  std::string_view file_name;
  std::string_view what;  // "unread mentions", "unread state", "Agent thread turns"
};

// Load and save of one list share one constant, so they cannot drift apart on the file name.
constexpr FileTexts kMentions{kUnreadMentionsFileName, "unread mentions"};
constexpr FileTexts kState{kUnreadStateFileName, "unread state"};
constexpr FileTexts kTurns{kAgentThreadTurnsFileName, "Agent thread turns"};

template <class File>
CoreResult<File> load_file(const std::filesystem::path& account_dir, const FileTexts& texts) {
  auto path = account_dir / texts.file_name;
  struct stat st {};
  // A path that stat cannot reach is an empty list, not an error: it is the normal state before
  // the first save and after save_file has removed the file.
  if (::stat(path.c_str(), &st) != 0) return File{};
  auto text = base::fs::read_file(path);
  if (!text) {
    return std::unexpected(CoreError::storage(
        fmt::format("read {}: {}", texts.what, json_file::cause_of(text.error()))));
  }
  // The file is read as text: bytes that are not UTF-8 fail the read, before any parsing.
  if (!base::text::is_valid_utf8(*text)) {
    return std::unexpected(CoreError::storage(
        fmt::format("read {}: stream did not contain valid UTF-8", texts.what)));
  }
  // A file that exists must parse. Broken JSON comes back as a storage error such as "parse unread
  // state: ..." and does not pass for an empty list.
  auto parsed = base::json::read<File>(*text);
  if (!parsed) {
    return std::unexpected(
        CoreError::storage(fmt::format("parse {}: {}", texts.what, parsed.error().message)));
  }
  return std::move(*parsed);
}

// The caller passes `empty` because the template does not know the name of the list inside File.
template <class File>
CoreResult<void> save_file(const std::filesystem::path& account_dir, const FileTexts& texts,
                           bool empty, const File& file) {
  auto path = account_dir / texts.file_name;
  // Returning here keeps an empty list from being written, and clears out the entries of an
  // earlier save that would otherwise be loaded again.
  if (empty) return remove_file_if_exists(path, fmt::format("remove {}", texts.what));
  auto text = json_file::to_pretty_json(file);
  if (auto written = json_file::write_private(path, text); !written) {
    return std::unexpected(CoreError::storage(
        fmt::format("write {}: {}", texts.what, json_file::cause_of(written.error()))));
  }
  return {};
}

}  // namespace

CoreResult<std::vector<UnreadMentionMarker>> load_unread_mentions(
    const std::filesystem::path& account_dir) {
  auto file = load_file<PersistedUnreadMentions>(account_dir, kMentions);
  // The error is already a CoreError with its full text, so it is passed on unchanged.
  if (!file) return std::unexpected(std::move(file.error()));
  return std::move(file->mentions);
}

CoreResult<void> save_unread_mentions(const std::filesystem::path& account_dir,
                                      const std::vector<UnreadMentionMarker>& mentions) {
  return save_file(account_dir, kMentions, mentions.empty(), PersistedUnreadMentions{mentions});
}

CoreResult<ClearedMentionCounts> load_cleared_sdk_mention_counts(
    const std::filesystem::path& account_dir) {
  auto file = load_file<PersistedUnreadState>(account_dir, kState);
  if (!file) return std::unexpected(std::move(file.error()));
  return std::move(file->cleared_sdk_mention_counts);
}

CoreResult<void> save_cleared_sdk_mention_counts(const std::filesystem::path& account_dir,
                                                 const ClearedMentionCounts& counts) {
  // It is the map that must be empty: a room held with count 0 would still keep the file.
  // ReadModel::cleared_sdk_mention_counts() leaves such rooms out.
  return save_file(account_dir, kState, counts.empty(), PersistedUnreadState{counts});
}

CoreResult<std::vector<PersistedAgentThreadTurn>> load_agent_thread_turns(
    const std::filesystem::path& account_dir) {
  auto file = load_file<PersistedAgentThreadTurns>(account_dir, kTurns);
  if (!file) return std::unexpected(std::move(file.error()));
  return std::move(file->turns);
}

CoreResult<void> save_agent_thread_turns(const std::filesystem::path& account_dir,
                                         const std::vector<PersistedAgentThreadTurn>& turns) {
  return save_file(account_dir, kTurns, turns.empty(), PersistedAgentThreadTurns{turns});
}

}  // namespace matrix_core::session

// The codecs declared in unread_state.hpp, generated once, here.
template struct base::json::Record<matrix_core::UnreadMentionMarker>;
template struct base::json::Record<matrix_core::PersistedAgentThreadTurn>;
