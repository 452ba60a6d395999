// Wires the page scripts and the bridge message handler into a web view's
// content manager: the bridge first, then the notification service's script,
// then the link service's script, all at document start in the top frame.
#pragma once

#include <webkit2/webkit2.h>

#include "core/bridge.hpp"

namespace velmo::gtk {

void install_bridge(WebKitUserContentManager* manager, ShellServices& services, std::string_view version);
void install_notification_script(WebKitUserContentManager* manager);
void install_link_script(WebKitUserContentManager* manager);

}  // namespace velmo::gtk
