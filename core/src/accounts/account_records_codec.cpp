#include "matrix_core/accounts/account_records_codec.hpp"

// The codecs declared in account_records_codec.hpp, generated once, here.
template struct base::json::Record<matrix_core::accounts::KeyBackupState>;
template struct base::json::Record<matrix_core::accounts::LoginDevice>;
