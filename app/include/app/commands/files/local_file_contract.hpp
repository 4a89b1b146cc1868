#pragma once
// The typed contract of the commands on files of the user's own disk: a file of the account's
// media store read as text or as bytes, or shown in the file manager; a file the application
// wrote itself opened with the desktop's application; the desktop's application for a kind of
// document. Each command's request record (its argument keys in the order of the contract) and
// result type; the commands register with these, and the front end's contract module is written
// from them.

#include <cstdint>
#include <optional>
#include <string>

#include "app/ipc/bytes_answer.hpp"
#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"

namespace app::commands::local_file_contract {

struct PathRequest {
  std::string path;
};
// A file of the media store and the largest size read ("PREVIEW_TOO_LARGE" past it).
struct FileBytesRequest {
  std::string path;
  std::optional<std::uint64_t> max_bytes;
};
// A document kind by its extension ("docx", ".PDF").
struct ExtensionRequest {
  std::string extension;
};

// The file's bytes, raw.
inline constexpr ipc::TypedCommand<FileBytesRequest, ipc::BytesAnswer> kReadFileBytes{
    "media_read_file_bytes"};
// The file's UTF-8 text.
inline constexpr ipc::TypedCommand<PathRequest, std::string> kReadTextFile{"media_read_text_file"};
inline constexpr ipc::TypedCommand<PathRequest, void> kRevealInFolder{"media_reveal_in_folder"};
inline constexpr ipc::TypedCommand<PathRequest, void> kOpenLocalFile{"open_local_file"};
// The name of the installed application that opens the kind, or null.
inline constexpr ipc::TypedCommand<ExtensionRequest, std::optional<std::string>>
    kDetectLocalFileApp{"detect_local_file_app"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kDetectLocalFileApp);
  visit(kReadFileBytes);
  visit(kReadTextFile);
  visit(kRevealInFolder);
  visit(kOpenLocalFile);
}

}  // namespace app::commands::local_file_contract

namespace base::json {

template <>
struct Codec<app::commands::local_file_contract::PathRequest>
    : Record<app::commands::local_file_contract::PathRequest> {
  using R = app::commands::local_file_contract::PathRequest;
  static constexpr std::string_view name = "LocalFilePathRequest";
  static constexpr auto fields = Fields{field("path", &R::path)};
};
extern template struct Record<app::commands::local_file_contract::PathRequest>;

template <>
struct Codec<app::commands::local_file_contract::FileBytesRequest>
    : Record<app::commands::local_file_contract::FileBytesRequest> {
  using R = app::commands::local_file_contract::FileBytesRequest;
  static constexpr std::string_view name = "LocalFileBytesRequest";
  static constexpr auto fields = Fields{
      field("path", &R::path),
      field("maxBytes", &R::max_bytes),
  };
};
extern template struct Record<app::commands::local_file_contract::FileBytesRequest>;

template <>
struct Codec<app::commands::local_file_contract::ExtensionRequest>
    : Record<app::commands::local_file_contract::ExtensionRequest> {
  using R = app::commands::local_file_contract::ExtensionRequest;
  static constexpr std::string_view name = "LocalFileExtensionRequest";
  static constexpr auto fields = Fields{field("extension", &R::extension)};
};
extern template struct Record<app::commands::local_file_contract::ExtensionRequest>;

}  // namespace base::json
