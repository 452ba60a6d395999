// Wires the page scripts and the bridge message handler into a web view's
// content manager: the bridge first, then the notification service's script,
// then the link service's script, all at document start in the top frame.
#pragma once

#include <webkit2/webkit2.h>

#include "core/bridge.hpp"
#include "shell_observer.hpp"

namespace velmo::gtk {

// What the bridge's message handler works with; it must outlive the web view.
struct BridgeEndpoint {
    ShellServices* services = nullptr;
    // May be null (the shipped executable).
    ShellObserver* observer = nullptr;
};

void install_bridge(WebKitUserContentManager* manager, BridgeEndpoint& endpoint, std::string_view version);
void install_notification_script(WebKitUserContentManager* manager);
void install_link_script(WebKitUserContentManager* manager);

}  // namespace velmo::gtk
