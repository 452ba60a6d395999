// Start-up failures are told twice: on stderr for logs and terminals, and
// in a dialog for someone who started the app from a launcher.
#pragma once

#include <string_view>

namespace velmo::gtk {

void report_startup_error(std::string_view message, bool with_dialog);

}  // namespace velmo::gtk
