// Scripts the shell places in every page before the page's own scripts run.
// They are plain text with no engine calls in them except the one message
// handler named below, so any web view that can inject a document-start
// script and route a named message can host them.
#pragma once

#include <string>
#include <string_view>

namespace velmo {

inline constexpr std::string_view kBridgeHandlerName = "velmoShell";
inline constexpr std::string_view kBridgeGlobal = "__velmoShell";

// Defines the frozen global with invoke(op, args) -> Promise and version.
std::string bridge_script(std::string_view version);
// Routes the standard Notification interface through the bridge.
std::string_view notification_script();
// Hands new-window links of the four external schemes to the link service.
std::string_view link_script();

}  // namespace velmo
