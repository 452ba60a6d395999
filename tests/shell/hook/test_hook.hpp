// Drives a real shell run for the Xvfb test and the bench. Linked only into
// velmo-chat-test-shell; the shipped velmo-chat has none of it.
//
// Environment:
//   VELMO_SHELL_TEST_SCRIPT   file whose text runs in the page, after the
//                             first load, as the body of an async function;
//                             its return value is recorded as JSON
//   VELMO_SHELL_TEST_OUT      where the JSON report is written
//   VELMO_SHELL_TEST_SNAPSHOT optional PNG of the web view after the script
//   VELMO_SHELL_TEST_RESIZE   optional "WxH" the window is asked to shrink to
//   VELMO_SHELL_TEST_HOLD_MS  optional time to keep running after the report
//                             (the bench samples memory then)
//   VELMO_SHELL_TEST_TIMEOUT_MS  give up and exit 3 after this (default 60000)
//
// The report also holds what the shell decided about every navigation, the
// operation of every bridge message with the address of the page showing
// at the time, every download and every document the window committed. The
// page can read the decisions and downloads while it runs, through the
// test-only message handler window.webkit.messageHandlers.velmoTestHook
// ("state"), so that it waits for a decision instead of sleeping, and ask
// for code to run as a user gesture ("gesture:<code>").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "platform/gtk/shell_observer.hpp"

namespace velmo::testhook {

class TestHook : public gtk::ShellObserver {
public:
    static std::optional<TestHook> from_environment();

    void on_view_created(const gtk::ShellView& view) override;
    void on_first_load_finished(const gtk::ShellView& view) override;
    bool error_dialogs() const override { return false; }
    bool console_to_stdout() const override { return true; }
    void on_navigation_decided(std::string_view stage, std::string_view uri, NavigationVerdict verdict) override;
    void on_bridge_message(std::string_view message) override;
    void on_download_ended(std::string_view uri, std::string_view destination, std::string_view error) override;

private:
    static gboolean tick(gpointer self);
    static gboolean timed_out(gpointer self);
    static void script_done(GObject* source, GAsyncResult* result, gpointer self);
    static gboolean resize_settled(gpointer self);
    static void snapshot_done(GObject* source, GAsyncResult* result, gpointer self);
    static gboolean quit(gpointer self);
    static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean hook_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                                 gpointer self);

    void reset_gaps();
    void after_script();
    void request_resize();
    void finish();

    std::string script_path_;
    std::string out_path_;
    std::string snapshot_path_;
    int resize_w_ = 0;
    int resize_h_ = 0;
    unsigned hold_ms_ = 0;
    unsigned timeout_ms_ = 60000;

    gtk::ShellView view_{};
    json::Object report_;
    json::Array navigations_;
    json::Array bridge_calls_;
    json::Array downloads_;
    json::Array committed_;
    std::int64_t last_tick_us_ = 0;
    std::int64_t max_gap_us_ = 0;
    std::int64_t last_cpu_us_ = 0;
    std::int64_t busy_in_max_gap_us_ = 0;
    std::int64_t max_busy_us_ = 0;
    std::int64_t created_us_ = 0;
};

}  // namespace velmo::testhook
