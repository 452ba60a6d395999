// Points where a test build of the shell can watch and steer a real run.
// The shipped executable passes no observer and links none of this; the
// Xvfb test and the bench link their own (tests/shell/hook).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace velmo::gtk {

struct ShellView {
    GtkApplication* app;
    GtkWindow* window;
    WebKitWebView* web_view;
};

class ShellObserver {
public:
    ShellObserver() = default;
    virtual ~ShellObserver() = default;
    // Before the first load starts.
    virtual void on_view_created(const ShellView&) {}
    // The first time the start document reports its load as finished.
    virtual void on_first_load_finished(const ShellView&) {}
    // A test run has no one to close a modal dialog.
    virtual bool error_dialogs() const { return true; }
    virtual bool console_to_stdout() const { return false; }

protected:
    // Copied or moved only as part of a whole observer, never sliced through
    // this interface.
    ShellObserver(const ShellObserver&) = default;
    ShellObserver& operator=(const ShellObserver&) = default;
    ShellObserver(ShellObserver&&) = default;
    ShellObserver& operator=(ShellObserver&&) = default;
};

}  // namespace velmo::gtk
