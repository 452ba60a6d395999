/*
 * Records how the shell behaves during a scripted test run and writes it out as a single JSON
 * report. from_environment creates the hook only when a script path and a report path are set.
 * on_view_created starts a 5 ms main-loop tick and a timeout and records the rendering setup; the
 * shell's callbacks then log navigation decisions, bridge operations, downloads and committed
 * loads. After the first load, the script runs in the page, and its result leads through an
 * optional snapshot and an optional resize to finish, which writes the report and quits after a
 * hold. If the application is still running when the timeout fires, the process exits with code 3.
 */
#include "test_hook.hpp"

#include <cairo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string_view>

#include "core/bridge.hpp"
#include "core/web_engine_tuning.hpp"
#include "platform/gtk/glib_ptr.hpp"

namespace velmo::testhook {

namespace {

// An unset variable reads as an empty string, so callers only test for emptiness.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Converts microseconds to fractional milliseconds.
double ms(std::int64_t us) { return static_cast<double>(us) / 1000.0; }

constexpr const char* kHookHandler = "velmoTestHook";
// A data: address can carry a whole document; the start is enough to tell
// the records apart.
constexpr std::size_t kRecordedUriChars = 300;

// Keeps at most the first kRecordedUriChars characters. substr clamps, so a shorter URI is kept
// whole.
json::Value recorded_uri(std::string_view uri) { return {std::string(uri.substr(0, kRecordedUriChars))}; }

// Records the window's size and the web view's allocation separately, each as a [width, height]
// pair, since the two can differ.
json::Value size_of(GtkWindow* window, WebKitWebView* view) {
    int w = 0;
    int h = 0;
    gtk_window_get_size(window, &w, &h);
    return json::Object{{"window", json::Array{w, h}},
                        {"webView", json::Array{gtk_widget_get_allocated_width(GTK_WIDGET(view)),
                                                gtk_widget_get_allocated_height(GTK_WIDGET(view))}}};
}

}  // namespace

// Only the script and report paths are required; the rest are optional. sscanf reads the resize
// setting as "WxH" and assigns only the fields it parses, leaving the others as they were.
// std::stoul throws on hold or timeout text that does not start with a number.
std::optional<TestHook> TestHook::from_environment() {
    TestHook hook;
    hook.script_path_ = env("VELMO_SHELL_TEST_SCRIPT");
    hook.out_path_ = env("VELMO_SHELL_TEST_OUT");
    if (hook.script_path_.empty() || hook.out_path_.empty()) return std::nullopt;
    hook.snapshot_path_ = env("VELMO_SHELL_TEST_SNAPSHOT");
    std::sscanf(env("VELMO_SHELL_TEST_RESIZE").c_str(), "%dx%d", &hook.resize_w_, &hook.resize_h_);
    if (auto hold = env("VELMO_SHELL_TEST_HOLD_MS"); !hold.empty()) hook.hold_ms_ = std::stoul(hold);
    if (auto timeout = env("VELMO_SHELL_TEST_TIMEOUT_MS"); !timeout.empty()) hook.timeout_ms_ = std::stoul(timeout);
    return hook;
}

// CPU time used so far by the calling thread, in microseconds; tick calls it on the main thread.
std::int64_t thread_cpu_us() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// A 5 ms tick on the main loop. The longest gap between ticks is the
// longest time the window could not react; the main thread's own CPU time
// in each gap tells whether the shell was busy (a stall of its own making)
// or waiting while other processes worked.
gboolean TestHook::tick(gpointer self) {
    auto* hook = static_cast<TestHook*>(self);
    std::int64_t now = g_get_monotonic_time();
    std::int64_t cpu = thread_cpu_us();
    // The first tick has no earlier sample, so it only stores the baseline; last_tick_us_ being
    // zero marks that state.
    if (hook->last_tick_us_ != 0) {
        std::int64_t gap = now - hook->last_tick_us_;
        std::int64_t busy = cpu - hook->last_cpu_us_;
        // Example: ticks at 0, 5 and 45 ms, with 2 ms of CPU in the last gap, record a 40 ms
        // maximum gap with 2 ms busy, so the thread was mostly waiting. max_busy_us_ is tracked
        // separately and can come from a different gap.
        if (gap > hook->max_gap_us_) {
            hook->max_gap_us_ = gap;
            hook->busy_in_max_gap_us_ = busy;
        }
        hook->max_busy_us_ = std::max(hook->max_busy_us_, busy);
    }
    hook->last_tick_us_ = now;
    hook->last_cpu_us_ = cpu;
    return G_SOURCE_CONTINUE;
}

// Clears the maxima but keeps the last sample, so the next gap is still measured from the previous
// tick.
void TestHook::reset_gaps() {
    max_gap_us_ = 0;
    busy_in_max_gap_us_ = 0;
    max_busy_us_ = 0;
}

// std::_Exit ends the process at once with code 3, skipping destructors and atexit handlers; the
// return is never reached.
gboolean TestHook::timed_out(gpointer self) {
    auto* hook = static_cast<TestHook*>(self);
    std::fprintf(stderr, "velmo-chat-test-shell: no report after %u ms\n", hook->timeout_ms_);
    std::fflush(stderr);
    std::_Exit(3);
    return G_SOURCE_REMOVE;
}

// Both timers and both signal handlers receive this, so the hook must outlive them. initialSize
// starts as an empty array until the first load fills it. Each no-GPU variable is recorded as true
// only if it is set to exactly its expected value.
void TestHook::on_view_created(const gtk::ShellView& view) {
    view_ = view;
    created_us_ = g_get_monotonic_time();
    g_timeout_add(5, tick, this);
    g_timeout_add(timeout_ms_, timed_out, this);
    report_["pid"] = json::Value(static_cast<double>(getpid()));
    report_["initialSize"] = json::Array{};
    WebKitSettings* settings = webkit_web_view_get_settings(view.web_view);
    report_["composited"] = json::Value(webkit_settings_get_hardware_acceleration_policy(settings) !=
                                        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    const char* heap = std::getenv("JSC_forceRAMSize");
    report_["jscHeapSizing"] = json::Value(std::string(heap != nullptr ? heap : ""));
    json::Object no_gpu;
    for (const auto& [name, value] : kNoGpuEnvironment) {
        const char* set = std::getenv(std::string(name).c_str());
        no_gpu[std::string(name)] = json::Value(set != nullptr && std::string_view(set) == value);
    }
    report_["noGpuSettings"] = json::Value(std::move(no_gpu));
    g_signal_connect(view.web_view, "load-changed", G_CALLBACK(load_changed), this);
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view.web_view);
    // Registering with a reply lets hook_message answer each message with a value. The detailed
    // signal name limits the connection to this handler's messages.
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHookHandler, nullptr);
    std::string signal = std::string("script-message-with-reply-received::") + kHookHandler;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(hook_message), this);
}

// Each decision is appended in arrival order with its stage, its shortened URI and the verdict's
// name.
void TestHook::on_navigation_decided(std::string_view stage, std::string_view uri, NavigationVerdict verdict) {
    navigations_.emplace_back(json::Object{{"stage", json::Value(std::string(stage))},
                                           {"uri", recorded_uri(uri)},
                                           {"verdict", json::Value(verdict_name(verdict))}});
}

// Only the operation is kept: arguments can carry message text.
void TestHook::on_bridge_message(std::string_view message) {
    // A message that cannot be parsed is still counted, under "(unreadable)". page is the view's
    // current URI, or empty when there is no view or no URI.
    auto call = parse_bridge_message(message);
    const char* page = view_.web_view != nullptr ? webkit_web_view_get_uri(view_.web_view) : nullptr;
    bridge_calls_.emplace_back(json::Object{{"op", json::Value(call ? call->op : std::string("(unreadable)"))},
                                            {"page", recorded_uri(page != nullptr ? page : "")}});
}

void TestHook::on_download_ended(std::string_view uri, std::string_view destination, std::string_view error) {
    downloads_.emplace_back(json::Object{{"uri", recorded_uri(uri)},
                                         {"destination", json::Value(std::string(destination))},
                                         {"error", json::Value(std::string(error))}});
}

void TestHook::load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    // Only WEBKIT_LOAD_COMMITTED events are recorded; all other load events are ignored.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    const char* uri = webkit_web_view_get_uri(view);
    static_cast<TestHook*>(self)->committed_.emplace_back(recorded_uri(uri != nullptr ? uri : ""));
}

// "state" answers with the decisions and downloads so far. "gesture:<code>"
// runs the code as the user would, from outside the page: WebKit lets a page
// open a window only in answer to a gesture, which a script that has
// awaited anything no longer has.
gboolean TestHook::hook_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                gpointer self) {
    auto* hook = static_cast<TestHook*>(self);
    // GCharPtr owns the string from jsc_value_to_string. A null result counts as an empty request,
    // which is answered with the state.
    gtk::GCharPtr text(jsc_value_to_string(message));
    std::string_view request(text ? text.get() : "");
    constexpr std::string_view gesture = "gesture:";
    std::string answer = "ok";
    if (request.starts_with(gesture)) {
        std::string code(request.substr(gesture.size()));
        // The code is evaluated without waiting for it, so the reply "ok" means the code was
        // started, not that it finished.
        webkit_web_view_evaluate_javascript(hook->view_.web_view, code.c_str(), static_cast<gssize>(code.size()),
                                            nullptr, "velmo-test-gesture.js", nullptr, nullptr, nullptr);
    } else {
        // Any request other than a gesture, including an empty one, gets the navigations and
        // downloads recorded so far as JSON text.
        answer = json::serialize(json::Value(json::Object{{"navigations", json::Value(hook->navigations_)},
                                                          {"downloads", json::Value(hook->downloads_)}}));
    }
    // The answer goes back as a string in the message's own JavaScript context. Returning TRUE
    // tells WebKit the reply was handled.
    auto value = gtk::adopt(jsc_value_new_string(jsc_value_get_context(message), answer.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
    return TRUE;
}

void TestHook::on_first_load_finished(const gtk::ShellView& view) {
    // The load-time figures cover everything from view creation. reset_gaps then clears the maxima
    // so the script-time figures start fresh.
    view_ = view;
    // Whole milliseconds: the bench subtracts its own start time, also in milliseconds.
    std::int64_t loaded_ms = g_get_real_time() / 1000;
    report_["loadedAtUnixMs"] = json::Value(static_cast<double>(loaded_ms));
    report_["createdToLoadMs"] = json::Value(ms(g_get_monotonic_time() - created_us_));
    report_["maxMainGapUntilLoadMs"] = json::Value(ms(max_gap_us_));
    report_["maxMainBusyUntilLoadMs"] = json::Value(ms(max_busy_us_));
    report_["initialSize"] = size_of(view.window, view.web_view);
    reset_gaps();

    std::ifstream in(script_path_);
    std::stringstream body;
    body << in.rdbuf();
    std::string text = body.str();
    // The file's text becomes the body of an async function, so the script can await, and its
    // returned value becomes the script result.
    webkit_web_view_call_async_javascript_function(view.web_view, text.c_str(), static_cast<gssize>(text.size()),
                                                   nullptr, nullptr, "velmo-test-script.js", nullptr, script_done,
                                                   this);
}

void TestHook::script_done(GObject* source, GAsyncResult* result, gpointer self) {
    auto* hook = static_cast<TestHook*>(self);
    // These gap figures cover the span from the first load to the script's end.
    hook->report_["maxMainGapDuringScriptMs"] = json::Value(ms(hook->max_gap_us_));
    hook->report_["mainBusyInMaxGapDuringScriptMs"] = json::Value(ms(hook->busy_in_max_gap_us_));
    hook->report_["maxMainBusyDuringScriptMs"] = json::Value(ms(hook->max_busy_us_));
    gtk::ErrorHandle error;
    auto value =
        gtk::adopt(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    // A failed call is recorded under scriptError. Otherwise the result is turned into JSON text
    // and parsed back, with the raw text kept if parsing fails. Both paths continue to
    // after_script.
    if (!value) {
        hook->report_["scriptError"] = json::Value(error.message());
    } else {
        gtk::GCharPtr text(jsc_value_to_json(value.get(), 0));
        auto parsed = json::parse(text ? text.get() : "null");
        hook->report_["script"] = parsed ? *parsed : json::Value(text ? text.get() : "");
    }
    hook->after_script();
}

// The snapshot is taken at the initial size, then the window is asked to
// shrink below its minimum and the size it actually got is recorded.
void TestHook::after_script() {
    // Without a snapshot path, the run skips straight to the resize step.
    if (snapshot_path_.empty()) {
        request_resize();
        return;
    }
    webkit_web_view_get_snapshot(view_.web_view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 snapshot_done, this);
}

void TestHook::snapshot_done(GObject* source, GAsyncResult* result, gpointer self) {
    auto* hook = static_cast<TestHook*>(self);
    gtk::ErrorHandle error;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, error.out());
    // A snapshot failure is recorded and the run goes on. A write records the path on success or
    // cairo's status text on failure, and the surface is destroyed in both cases.
    if (surface == nullptr) {
        hook->report_["snapshotError"] = json::Value(error.message());
    } else {
        cairo_status_t status = cairo_surface_write_to_png(surface, hook->snapshot_path_.c_str());
        hook->report_["snapshot"] =
            json::Value(status == CAIRO_STATUS_SUCCESS ? hook->snapshot_path_ : cairo_status_to_string(status));
        cairo_surface_destroy(surface);
    }
    hook->request_resize();
}

void TestHook::request_resize() {
    // A resize is requested only when both dimensions are positive; otherwise the run finishes
    // now.
    if (resize_w_ <= 0 || resize_h_ <= 0) {
        finish();
        return;
    }
    report_["resizeRequest"] = json::Array{resize_w_, resize_h_};
    gtk_window_resize(view_.window, resize_w_, resize_h_);
    // The size is read 800 ms later, after the window has had time to react. What gets recorded is
    // the size the window actually took, which may differ from the request.
    g_timeout_add(800, resize_settled, this);
}

gboolean TestHook::resize_settled(gpointer self) {
    auto* hook = static_cast<TestHook*>(self);
    hook->report_["sizeAfterResize"] = size_of(hook->view_.window, hook->view_.web_view);
    hook->finish();
    return G_SOURCE_REMOVE;
}

void TestHook::finish() {
    report_["navigations"] = json::Value(navigations_);
    report_["bridgeCalls"] = json::Value(bridge_calls_);
    report_["downloads"] = json::Value(downloads_);
    report_["committed"] = json::Value(committed_);
    // The report is written to a ".part" file and then renamed to the output path, so a reader of
    // that path sees either no report or the whole one. The inner block closes the stream before
    // the rename. quit runs after hold_ms_.
    std::string tmp = out_path_ + ".part";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << json::serialize(json::Value(report_)) << "\n";
    }
    std::rename(tmp.c_str(), out_path_.c_str());
    g_timeout_add(hold_ms_, quit, this);
}

gboolean TestHook::quit(gpointer self) {
    auto* hook = static_cast<TestHook*>(self);
    // Quits the application stored in view_.
    g_application_quit(G_APPLICATION(hook->view_.app));
    return G_SOURCE_REMOVE;
}

}  // namespace velmo::testhook
