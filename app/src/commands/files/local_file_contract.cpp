// The codecs of the local file commands' request records, compiled once.
#include "app/commands/files/local_file_contract.hpp"

template struct base::json::Record<app::commands::local_file_contract::PathRequest>;
template struct base::json::Record<app::commands::local_file_contract::FileBytesRequest>;
template struct base::json::Record<app::commands::local_file_contract::ExtensionRequest>;
