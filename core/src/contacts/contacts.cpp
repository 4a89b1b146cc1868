// The codecs declared in matrix_core/contacts/contacts.hpp, generated once, here (see docs/json.md).
#include "matrix_core/contacts/contacts.hpp"

template struct base::json::Record<matrix_core::ContactsDirectoryResponse>;
template struct base::json::Record<matrix_core::OrganizationOption>;
template struct base::json::Record<matrix_core::OrganizationSummary>;
