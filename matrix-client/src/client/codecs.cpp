// The JSON codecs of mxc/client/oauth.hpp, generated here once (the header declares them extern).
#include "mxc/client/oauth.hpp"

template struct base::json::Record<mxc::api::Session>;
template struct base::json::Record<mxc::oauth::OAuthSession>;
template struct base::json::Record<mxc::oauth::ServerMetadata>;
