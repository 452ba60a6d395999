/*
 * Starts the desktop shell: run_shell sets the web process environment and the GPU choice,
 * initialises GTK, checks the WebKitGTK version and runs a GtkApplication. That application's
 * activate handler builds everything else: the desktop services, a content manager holding the
 * bridge and page scripts, and the app configuration on a large-stack thread. It then creates the
 * web context, web view and window, and loads the first document. One Shell, living on run_shell's
 * stack for the whole run, is the state that every signal handler reaches through its data
 * pointer. Each navigation, new-window and response decision goes through the core navigation
 * policy and is reported to the observer when there is one.
 */
#include "app.hpp"

#include <memory>
#include <optional>
#include <string>

#include "bridge_host.hpp"
#include "core/app_config.hpp"
#include "core/dev_settings.hpp"
#include "core/link_policy.hpp"
#include "core/navigation_policy.hpp"
#include "core/stack_thread.hpp"
#include "core/web_engine_tuning.hpp"
#include "desktop_services.hpp"
#include "dev_tls.hpp"
#include "downloads.hpp"
#include "glib_ptr.hpp"
#include "scheme_handler.hpp"
#include "startup_error.hpp"
#include "web_assets.hpp"
#include "window.hpp"

namespace velmo::gtk {

namespace {

// The handlers hold its address, so it must stay in place while the application runs.
struct Shell {
    // Null in the shipped executable; every use checks it first.
    ShellObserver* observer = nullptr;
    std::unique_ptr<DesktopServices> services;
    // Passed to install_bridge by reference, so its address is what the bridge's message handler
    // holds.
    BridgeEndpoint bridge;
    GObjectPtr<WebKitUserContentManager> content;
    // Empty until on_activate builds the configuration; after that it is only read.
    std::optional<AppConfig> config;
    GObjectPtr<WebKitWebContext> context;
    // Null until on_activate; a non-null window marks that activation has already happened.
    GtkWindow* window = nullptr;
    WebKitWebView* web_view = nullptr;
    // Set by the first finished load. Before it, a web process ending is treated as a failed
    // start; after it, as a crash to recover from.
    bool loaded_once = false;
    // Without a graphics processor the page is painted, not composited.
    bool gpu = true;
    // Nonzero only after fatal, so run_shell can tell an already reported failure from GLib's own
    // status.
    int exit_status = 0;

    // Dialogs are shown unless an observer turns them off.
    bool dialogs() const { return observer == nullptr || observer->error_dialogs(); }
};

// Built on first use and kept for the process; the configuration thread may be first to reach it,
// and C++ runs that first initialisation once even across threads.
const AssetStore& store() {
    static const AssetStore s(web_assets());
    return s;
}

// Reports the failure, records status 1 for run_shell and stops the main loop; callers return
// right after, so the rest of start-up is skipped.
void fatal(Shell& shell, GtkApplication* app, const std::string& message) {
    report_startup_error(message, shell.dialogs());
    shell.exit_status = 1;
    g_application_quit(G_APPLICATION(app));
}

// Joins base and the app id into one path; GCharPtr frees the glib string after the std::string
// copy is made.
std::string per_user_dir(const gchar* base) {
    GCharPtr path(g_build_filename(base, std::string(kAppId).c_str(), nullptr));
    return path.get();
}

// Null addresses and any address the link policy refuses are dropped without a word; a failing
// system handler only logs.
void open_outside(Shell& shell, const char* uri) {
    if (uri == nullptr || !is_external_link_allowed(uri)) return;
    auto opened = shell.services->open_uri(uri);
    if (!opened) g_warning("%s", opened.error().message.c_str());
}

// Never returns null: a missing request or address becomes "", so the policy always gets a string.
const char* action_uri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    return uri != nullptr ? uri : "";
}

NavigationType navigation_type(WebKitNavigationAction* action) {
    switch (webkit_navigation_action_get_navigation_type(action)) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationType::link_clicked;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return NavigationType::form_submitted;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationType::back_forward;
        case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavigationType::reload;
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationType::form_resubmitted;
        case WEBKIT_NAVIGATION_TYPE_OTHER: return NavigationType::other;
    }
    // Reached only for a value outside the listed cases, which is treated like other.
    return NavigationType::other;
}

void report(Shell& shell, std::string_view stage, const char* uri, NavigationVerdict verdict) {
    if (shell.observer != nullptr) shell.observer->on_navigation_decided(stage, uri, verdict);
}

// allow and download hand the decision to WebKit and return. open_outside gives the address to the
// system handler and then, like ignore, falls through to ignoring the navigation, so the page
// itself never leaves the app.
void apply(Shell& shell, WebKitPolicyDecision* decision, NavigationVerdict verdict, const char* uri) {
    switch (verdict) {
        case NavigationVerdict::allow: webkit_policy_decision_use(decision); return;
        case NavigationVerdict::download: webkit_policy_decision_download(decision); return;
        case NavigationVerdict::open_outside: open_outside(shell, uri); break;
        case NavigationVerdict::ignore: break;
    }
    webkit_policy_decision_ignore(decision);
}

// window.open(): nothing opens inside the app; addresses of the four
// external schemes go to the system's handler.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    // Returning null tells WebKit no view was made, so window.open never gets a window; only an
    // open_outside verdict has any effect.
    auto& shell = *static_cast<Shell*>(data);
    const char* uri = action_uri(action);
    auto verdict = decide_navigation(Navigation{uri, navigation_type(action), NavigationFrame::new_window, false});
    report(shell, "new-window", uri, verdict);
    if (verdict == NavigationVerdict::open_outside) open_outside(shell, uri);
    return nullptr;
}

// An attachment is what WebKit itself would save rather than show.
bool is_attachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    if (headers == nullptr) return false;
    gchar* raw = nullptr;
    // Nothing counts as an attachment unless a Content-Disposition header is present and parses;
    // its type is compared ignoring case.
    if (!soup_message_headers_get_content_disposition(headers, &raw, nullptr)) return false;
    GCharPtr disposition(raw);
    return g_ascii_strcasecmp(disposition.get(), "attachment") == 0;
}

// Each of the three decision types gets a verdict applied and returns TRUE; any other type returns
// FALSE and is left to WebKit's default.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = action_uri(action);
            // Neither the frame nor a download attribute is known yet; see
            // decide_navigation_request().
            auto verdict = decide_navigation_request(uri, navigation_type(action));
            report(shell, "request", uri, verdict);
            apply(shell, decision, verdict, uri);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = action_uri(action);
            // Judged exactly as on_create judges window.open: new window, no attachment flag.
            auto verdict =
                decide_navigation(Navigation{uri, navigation_type(action), NavigationFrame::new_window, false});
            report(shell, "new-window", uri, verdict);
            apply(shell, decision, verdict, uri);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
            // Only here does WebKitGTK say which frame would show the document.
            const char* uri = webkit_uri_response_get_uri(response);
            if (uri == nullptr) uri = "";
            // Only this response stage sees both the target frame and the Content-Disposition
            // header, so downloads and sub-frame documents are decided here.
            bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response_decision) != FALSE;
            auto verdict = decide_navigation(Navigation{uri, NavigationType::other,
                                                        main_frame ? NavigationFrame::main : NavigationFrame::sub,
                                                        is_attachment(response)});
            report(shell, "response", uri, verdict);
            apply(shell, decision, verdict, uri);
            return TRUE;
        }
    }
    return FALSE;
}

// Camera, microphone, location, clipboard reads and the like are not in the
// window's permission set.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    // Every request is denied, and TRUE stops WebKit from handling it any other way.
    webkit_permission_request_deny(request);
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    // Only the first finished load counts; later reloads, including those after a crash, do not
    // call the observer again.
    if (event != WEBKIT_LOAD_FINISHED || shell.loaded_once) return;
    shell.loaded_once = true;
    if (shell.observer != nullptr) {
        shell.observer->on_first_load_finished(
            ShellView{gtk_window_get_application(shell.window), shell.window, shell.web_view});
    }
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    // Before the first finished load, losing the web process ends the program with an error; after
    // it, the view is reloaded instead.
    if (!shell.loaded_once) {
        fatal(shell, gtk_window_get_application(shell.window),
              "The web view runtime (WebKitGTK 4.1) was not found or failed to start; "
              "install the libwebkit2gtk-4.1-0 package.");
        return;
    }
    g_warning("Web content process ended (%s); reloading",
              reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crash");
    webkit_web_view_reload(view);
}

// Null when the variable is not set.
const char* setting(std::string_view name) { return g_getenv(std::string(name).c_str()); }

// Off unless named; when it is, the log says so once, at start-up, whether
// the certificate was trusted or why not.
void apply_dev_tls(WebKitWebContext* context) {
    auto files = dev_tls_files(setting(kDevTlsCaSetting));
    if (!files) {
        g_warning("%s; no development certificate is trusted", files.error().message.c_str());
        return;
    }
    // An unset setting is success with no files, and nothing is logged.
    if (!files->has_value()) return;
    const DevTlsFiles& named = **files;
    auto trusted = trust_dev_certificate(context, named);
    if (!trusted) {
        g_warning("%s: not trusted: %s", std::string(kDevTlsCaSetting).c_str(), trusted.error().message.c_str());
        return;
    }
    g_message(
        "%s: trusting the development certificate authority %s: its server certificate %s is accepted "
        "from 127.0.0.1 and localhost",
        std::string(kDevTlsCaSetting).c_str(), named.ca.c_str(), named.server_certificate.c_str());
}

// Falls back to kStartUri when the development start path is rejected, and logs a start address
// only when it differs from kStartUri.
std::string first_document() {
    auto uri = start_uri(setting(kDevStartPathSetting));
    if (!uri) {
        g_warning("%s; opening the start page", uri.error().message.c_str());
        return std::string(kStartUri);
    }
    if (*uri != kStartUri) g_message("%s: opening %s", std::string(kDevStartPathSetting).c_str(), uri->c_str());
    return *uri;
}

// Applies to network processes started after the call, so before the first
// website data manager.
void limit_network_process_memory() {
    // The deleter frees the settings object when the function returns.
    const std::unique_ptr<WebKitMemoryPressureSettings, decltype(&webkit_memory_pressure_settings_free)> settings(
        webkit_memory_pressure_settings_new(), &webkit_memory_pressure_settings_free);
    const auto& wanted = kNetworkProcessMemoryPressure;
    webkit_memory_pressure_settings_set_memory_limit(settings.get(), wanted.limit_mib);
    webkit_memory_pressure_settings_set_conservative_threshold(settings.get(), wanted.conservative);
    webkit_memory_pressure_settings_set_strict_threshold(settings.get(), wanted.strict);
    webkit_memory_pressure_settings_set_poll_interval(settings.get(), wanted.poll_seconds);
    webkit_website_data_manager_set_memory_pressure_settings(settings.get());
}

GObjectPtr<WebKitWebContext> create_context(Shell& shell, const AppConfig& config) {
    // Local storage and IndexedDB (sessions, sync and crypto stores) live
    // here and must survive restarts, so the directories are per user and
    // per app, never temporary.
    std::string data_dir = per_user_dir(g_get_user_data_dir());
    std::string cache_dir = per_user_dir(g_get_user_cache_dir());
    // Mode 0700 gives only the owning user access to both trees.
    g_mkdir_with_parents(data_dir.c_str(), 0700);
    g_mkdir_with_parents(cache_dir.c_str(), 0700);
    limit_network_process_memory();
    auto manager = adopt(webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                         "base-cache-directory", cache_dir.c_str(), nullptr));
    auto context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    // Document-viewer model: the network process keeps no memory cache for this context, as
    // kNetworkProcessMemoryPressure's note assumes.
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The asset scheme is registered before any view exists, so the very first load can be served
    // from the store.
    register_asset_scheme(context.get(), config);
    watch_downloads(context.get(), shell.observer);
    apply_dev_tls(context.get());
    return context;
}

WebKitWebView* create_web_view(Shell& shell) {
    auto settings = adopt(webkit_settings_new());
    // The web inspector stays unavailable.
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    if (!shell.gpu) {
        // Matches the no-GPU environment set in run_shell: without a graphics processor the page
        // is painted, never composited.
        webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(
        settings.get(), shell.observer != nullptr && shell.observer->console_to_stdout());
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context.get(), "user-content-manager",
                                     shell.content.get(), "settings", settings.get(), nullptr));
    // Every handler gets &shell, which stays valid because Shell lives on run_shell's stack until
    // g_application_run returns.
    g_signal_connect(view, "create", G_CALLBACK(on_create), &shell);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), &shell);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &shell);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &shell);
    return view;
}

void on_activate(GtkApplication* app, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    // GtkApplication emits activate again when a second launch with the same app id is forwarded
    // to this process.
    if (shell.window != nullptr) {  // launched again while running
        gtk_window_present(shell.window);
        return;
    }

    // Notification service: the service itself, then its page script after
    // the bridge it talks through.
    shell.services = std::make_unique<DesktopServices>(std::string(kProductName), std::string(kAppId));
    // The view takes the content manager when it is constructed, so the bridge and every page
    // script are installed before create_web_view.
    shell.content = adopt(webkit_user_content_manager_new());
    // Assigned before install_bridge, which keeps the address of shell.bridge; it must not be
    // reassigned after that.
    shell.bridge = BridgeEndpoint{shell.services.get(), shell.observer};
    install_bridge(shell.content.get(), shell.bridge, kVersion);
    install_notification_script(shell.content.get());
    // Link service, with opening links from the page switched on.
    install_link_script(shell.content.get());

    // Built on a thread with kConfigThreadStack bytes of stack; an exception there returns as a
    // failure carrying its message, which ends start-up.
    auto config = run_with_stack<AppConfig>(kConfigThreadStack, [] { return build_app_config(store()); });
    if (!config) {
        fatal(shell, app, config.error().message);
        return;
    }
    shell.config.emplace(std::move(config).value());

    // The context (storage, asset scheme, downloads) comes before the view that uses it, and the
    // view before the window that holds it.
    shell.context = create_context(shell, *shell.config);
    shell.web_view = create_web_view(shell);
    shell.window = create_main_window(app, shell.config->window, shell.web_view);
    if (shell.observer != nullptr) shell.observer->on_view_created(ShellView{app, shell.window, shell.web_view});
    // The first load starts before the window is shown.
    webkit_web_view_load_uri(shell.web_view, first_document().c_str());
    gtk_widget_show_all(GTK_WIDGET(shell.window));
    gtk_window_present(shell.window);
}

}  // namespace

int run_shell(ShellObserver* observer) {
    Shell shell;
    shell.observer = observer;
    // Same rule as Shell::dialogs, for failures reported outside the application.
    bool with_dialog = observer == nullptr || observer->error_dialogs();

    // The application id doubles as the X11 class and Wayland app id, which
    // is how the desktop matches the window to com.velmo.chat.desktop.
    g_set_prgname(std::string(kAppId).c_str());
    g_set_application_name(std::string(kProductName).c_str());
    // Set while the process has one thread (setenv is not thread-safe); every
    // web process started later takes this environment with it.
    for (const auto& [name, value] : kWebProcessEnvironment) {
        g_setenv(std::string(name).c_str(), std::string(value).c_str(), FALSE);
    }
    // Probed before gtk_init_check, because the no-GPU variables must already be in the
    // environment when the toolkit starts.
    shell.gpu = has_gpu_device();
    if (!shell.gpu) {
        for (const auto& [name, value] : kNoGpuEnvironment) {
            g_setenv(std::string(name).c_str(), std::string(value).c_str(), FALSE);
        }
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        // No dialog: without a display there is nowhere to show one.
        report_startup_error("Cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)", false);
        return 1;
    }
    // The bridge's replies need WebKitGTK 2.40; older runtimes would leave
    // every page promise unanswered.
    if (webkit_get_major_version() < 2 || (webkit_get_major_version() == 2 && webkit_get_minor_version() < 40)) {
        // For example, runtime 2.38 stops here because 38 < 40, while any 3.x passes the major
        // check.
        report_startup_error("WebKitGTK 2.40 or newer is required", with_dialog);
        return 1;
    }

    if (!shell.gpu) g_message("no graphics processor found: the page is painted without GL compositing");

    // The app id makes the application unique in the session, which is how a second launch reaches
    // on_activate's early return.
    auto app = adopt(gtk_application_new(std::string(kAppId).c_str(), G_APPLICATION_DEFAULT_FLAGS));
    g_signal_connect(app.get(), "activate", G_CALLBACK(on_activate), &shell);
    // The shell reads no arguments of its own.
    int status = g_application_run(G_APPLICATION(app.get()), 0, nullptr);
    if (shell.exit_status != 0) return shell.exit_status;  // already reported
    // A nonzero status not caused by fatal has not been reported yet.
    if (status != 0) report_startup_error("The application stopped with an error", with_dialog);
    return status;
}

}  // namespace velmo::gtk
