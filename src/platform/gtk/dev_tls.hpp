// Development TLS: accepts the local homeserver's certificate when the shell
// is started with VELMO_DEV_TLS_CA naming the throwaway authority that issued
// it. WebKitGTK does its TLS in its network process, so trusting an extra
// authority in this process would change nothing; instead the one server
// certificate is checked here against that authority and the names it must
// carry, and then allowed for those hosts only.
#pragma once

#include <webkit2/webkit2.h>

#include "core/dev_settings.hpp"
#include "core/result.hpp"

namespace velmo::gtk {

Status trust_dev_certificate(WebKitWebContext* context, const DevTlsFiles& files);

}  // namespace velmo::gtk
