// Start-up of the shell on GTK 3 and WebKitGTK 4.1.
#pragma once

#include "shell_observer.hpp"

namespace velmo::gtk {

// Runs the whole program and returns its exit status. observer may be null
// (the shipped executable) or a test build's hook.
int run_shell(ShellObserver* observer);

}  // namespace velmo::gtk
