// The codecs of the bridge explorer file commands' records, compiled once.
#include "app/commands/bridge_explorer_file_contract.hpp"

namespace bef = app::commands::bridge_explorer_file_contract;

template struct base::json::Record<bef::DescribeLocalFilesRequest>;
template struct base::json::Record<bef::LocalFileDescription>;
template struct base::json::Record<bef::TransferRequest>;
template struct base::json::Record<bef::FileBytes>;
template struct base::json::UntaggedEnum<bef::TransferAnswer>;
template struct base::json::Record<bef::SaveRequest>;
template struct base::json::Record<bef::UploadFileRequest>;
template struct base::json::Record<bef::UploadRequest>;
template struct base::json::Record<bef::OpenHtmlPreviewArgs>;
