/*
 * Implements the shell services on a freedesktop desktop: notifications through libnotify, links
 * through GIO's default handler for the address, and the badge as a D-Bus signal. The libnotify
 * registration made in the constructor gates the notification methods, and each public
 * notification method first asks whether a daemon answers. The session bus connection for the
 * badge is opened on the first badge update and then kept for later ones.
 */
#include "desktop_services.hpp"

#include <libnotify/notify.h>

#include "core/link_policy.hpp"

namespace velmo::gtk {

namespace {

// Object path and interface of the badge's Update signal; it is emitted with no destination, so
// every listener on the session bus receives it.
constexpr const char* kLauncherPath = "/com/velmo/chat/launcher";
constexpr const char* kLauncherInterface = "com.canonical.Unity.LauncherEntry";

}  // namespace

DesktopServices::DesktopServices(std::string app_name, std::string app_id)
    : app_name_(std::move(app_name)), app_id_(std::move(app_id)) {
    // A failed registration is recorded here rather than thrown, so the app still starts and every
    // notification call reports unsupported.
    notify_ready_ = notify_init(app_name_.c_str()) != FALSE;
}

DesktopServices::~DesktopServices() {
    // Only a successful registration is undone.
    if (notify_ready_) notify_uninit();
}

Status DesktopServices::notification_daemon_present() {
    if (!notify_ready_) return fail(Errc::unsupported, "Notifications are not supported on this system");
    // Asks the daemon on the session bus; without one this fails at once
    // rather than waiting for a timeout.
    gchar* name = nullptr;
    gchar* vendor = nullptr;
    gchar* version = nullptr;
    gchar* spec_version = nullptr;
    // Only whether the call succeeded is used; the four strings it fills in are freed at once.
    gboolean present = notify_get_server_info(&name, &vendor, &version, &spec_version);
    g_free(name);
    g_free(vendor);
    g_free(version);
    g_free(spec_version);
    if (!present) return fail(Errc::unsupported, "No notification service is running");
    return ok_status();
}

bool DesktopServices::daemon_takes_markup() {
    // The capability list is fetched for each notification, so a daemon that changes while the app
    // runs is followed; both the list and its strings are freed below.
    GList* caps = notify_get_server_caps();
    bool markup = false;
    for (GList* cap = caps; cap != nullptr; cap = cap->next) {
        if (g_strcmp0(static_cast<const char*>(cap->data), "body-markup") == 0) markup = true;
    }
    g_list_free_full(caps, g_free);
    return markup;
}

// Granted whenever a daemon answers; otherwise the daemon check's own error is returned.
Result<bool> DesktopServices::notifications_granted() {
    auto present = notification_daemon_present();
    if (!present) return present.error();
    return true;
}

Result<std::string> DesktopServices::request_notification_permission() {
    // Desktop notification daemons need no consent: with one running the
    // answer is "granted" and nobody is asked.
    return std::string(notification_daemon_present().ok() ? "granted" : "denied");
}

Status DesktopServices::show_notification(const std::string& title, const std::string& body) {
    auto present = notification_daemon_present();
    if (!present) return present;
    // Message text is the sender's; a daemon that renders markup must not
    // render theirs.
    GCharPtr escaped(daemon_takes_markup() ? g_markup_escape_text(body.c_str(), -1) : g_strdup(body.c_str()));
    // The app id serves as the icon name and as the desktop-entry hint, which lets the daemon tie
    // the notification to the app's desktop file.
    auto notification = adopt(notify_notification_new(title.c_str(), escaped.get(), app_id_.c_str()));
    notify_notification_set_app_name(notification.get(), app_name_.c_str());
    notify_notification_set_hint(notification.get(), "desktop-entry", g_variant_new_string(app_id_.c_str()));
    ErrorHandle error;
    // The failure text comes from the GError, or "unknown error" if none was set.
    if (!notify_notification_show(notification.get(), error.out())) {
        return fail(Errc::failed, "Could not show the notification: " + error.message());
    }
    return ok_status();
}

Status DesktopServices::open_uri(const std::string& uri) {
    // The bridge filters too; this also guards the window's own new-window
    // and navigation paths, which call here directly.
    if (!is_external_link_allowed(uri)) return fail(Errc::denied, "Refused to open an address of this scheme");
    ErrorHandle error;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out())) {
        return fail(Errc::failed, "Could not open the address: " + error.message());
    }
    return ok_status();
}

Status DesktopServices::set_badge(std::optional<std::uint64_t> count) {
    // When the bus cannot be reached the member stays null, so the next badge update tries again.
    if (!session_bus_) {
        ErrorHandle error;
        session_bus_ = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
        if (!session_bus_) return fail(Errc::unsupported, "No session bus for the badge: " + error.message());
    }
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    // The count is sent as a signed 64-bit value. With no count, 0 is sent with count-visible
    // false, which hides the badge; a count of 5 sends 5 with count-visible true.
    g_variant_builder_add(&props, "{sv}", "count", g_variant_new_int64(static_cast<gint64>(count.value_or(0))));
    g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(count.has_value()));
    std::string app_uri = "application://" + app_id_ + ".desktop";
    ErrorHandle error;
    // Passing the builder to g_variant_new ends it into the a{sv} dictionary, so no separate end
    // or clear is needed.
    if (!g_dbus_connection_emit_signal(session_bus_.get(), nullptr, kLauncherPath, kLauncherInterface, "Update",
                                       g_variant_new("(sa{sv})", app_uri.c_str(), &props), error.out())) {
        return fail(Errc::failed, "Could not update the badge: " + error.message());
    }
    return ok_status();
}

}  // namespace velmo::gtk
