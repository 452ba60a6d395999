// Downloads: what WebKit turns into a file (a link with a download
// attribute, an attachment, the context menu's "Download ...") is judged
// by the navigation policy once more, then saved in the user's downloads
// folder under a name the page cannot steer outside it.
#pragma once

#include <webkit2/webkit2.h>

#include "shell_observer.hpp"

namespace velmo::gtk {

// observer may be null; it must outlive the context.
void watch_downloads(WebKitWebContext* context, ShellObserver* observer);

}  // namespace velmo::gtk
