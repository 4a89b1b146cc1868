// The codecs declared in matrix_core/tamsi_config/raw_tamsi_config.hpp, generated once, here (see docs/json.md).
#include "matrix_core/tamsi_config/raw_tamsi_config.hpp"

// An explicit instantiation definition emits the members of Record for its type into this object
// file. A config struct whose codec is only declared in the header therefore needs its own line
// here, or code that uses that codec fails to link.
template struct base::json::Record<matrix_core::RawTamsiMeetingConfig>;
template struct base::json::Record<matrix_core::RawTamsiMinutesConfig>;
template struct base::json::Record<matrix_core::RawTamsiAnalyticsConfig>;
template struct base::json::Record<matrix_core::RawOidcStaticClient>;
template struct base::json::Record<matrix_core::RawTamsiConfig>;
template struct base::json::Record<matrix_core::RawTamsiMessengerConfig>;
template struct base::json::Record<matrix_core::RawTamsiOrganizationConfig>;
template struct base::json::Record<matrix_core::RawTamsiDingtalkConfig>;
template struct base::json::Record<matrix_core::RawTamsiWexelConfig>;
template struct base::json::Record<matrix_core::RawTamsiTovraConfig>;
