// The one window, "main": size limits, icon, and a title that follows the
// document's title (the front end writes the unread count there).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/app_config.hpp"

namespace velmo::gtk {

GtkWindow* create_main_window(GtkApplication* app, const WindowConfig& config, WebKitWebView* web_view);

}  // namespace velmo::gtk
