// Serves velmo://app/... from the embedded store. Every request is finished,
// with the asset or with an error response, and large assets are
// decompressed on a worker thread so the window keeps painting while the
// E2EE module (several megabytes) is served.
#pragma once

#include <webkit2/webkit2.h>

#include "core/app_config.hpp"

namespace velmo::gtk {

void register_asset_scheme(WebKitWebContext* context, const AppConfig& config);

}  // namespace velmo::gtk
