// The codecs of the bridge explorer file commands' records, compiled once.
#include "app/commands/bridges/bridge_explorer_file_contract.hpp"


// Explicit instantiations, which compile each record's codec members in this translation unit.
// They stand at global scope because C++ requires an explicit instantiation to sit in a namespace
// enclosing its template, here base::json.
template struct base::json::Record<app::commands::bridge_explorer_file_contract::DescribeLocalFilesRequest>;
template struct base::json::Record<app::commands::bridge_explorer_file_contract::LocalFileDescription>;
template struct base::json::Record<app::commands::bridge_explorer_file_contract::TransferRequest>;
template struct base::json::Record<app::commands::bridge_explorer_file_contract::FileBytes>;
// The one answer here with two shapes: a marker for bytes handed over beside the JSON, or a
// FileBytes object.
template struct base::json::UntaggedEnum<app::commands::bridge_explorer_file_contract::TransferAnswer>;
template struct base::json::Record<app::commands::bridge_explorer_file_contract::SaveRequest>;
template struct base::json::Record<app::commands::bridge_explorer_file_contract::UploadFileRequest>;
template struct base::json::Record<app::commands::bridge_explorer_file_contract::UploadRequest>;
template struct base::json::Record<app::commands::bridge_explorer_file_contract::OpenHtmlPreviewArgs>;
