// Velmo Chat desktop shell: one window hosting the system web view, serving
// the front end compiled into this executable.
#include "platform/gtk/app.hpp"

int main() { return velmo::gtk::run_shell(nullptr); }
