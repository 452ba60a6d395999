// Points where a test build of the shell can watch and steer a real run.
// The shipped executable passes no observer and links none of this; the
// Xvfb test and the bench link their own (tests/shell/hook).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

#include "core/navigation_policy.hpp"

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
    // Each navigation the shell decided, at the point WebKit asked: "request",
    // "new-window", "response" or "download".
    virtual void on_navigation_decided(std::string_view /*stage*/, std::string_view /*uri*/, NavigationVerdict) {}
    // Each message that reached the bridge, before it is answered.
    virtual void on_bridge_message(std::string_view /*message*/) {}
    // A download that ended: the file it was saved to, or why it was not.
    virtual void on_download_ended(std::string_view /*uri*/, std::string_view /*destination*/,
                                   std::string_view /*error*/) {}

protected:
    // Copied or moved only as part of a whole observer, never sliced through
    // this interface.
    ShellObserver(const ShellObserver&) = default;
    ShellObserver& operator=(const ShellObserver&) = default;
    ShellObserver(ShellObserver&&) = default;
    ShellObserver& operator=(ShellObserver&&) = default;
};

}  // namespace velmo::gtk
