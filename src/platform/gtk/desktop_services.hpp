// The three services of the bridge on a freedesktop system: notifications
// through libnotify, links through the desktop's default handlers, and the
// badge through the Unity launcher-entry signal that docks and task bars
// (GNOME with Dash to Dock, KDE Plasma, Ubuntu) listen for.
#pragma once

#include <gio/gio.h>

#include <string>

#include "core/bridge.hpp"
#include "glib_ptr.hpp"

namespace velmo::gtk {

class DesktopServices : public ShellServices {
public:
    // Registers with the notification library; safe without a daemon.
    explicit DesktopServices(std::string app_name, std::string app_id);
    ~DesktopServices() override;
    // Owns the process's one libnotify registration and is shared by
    // address with the bridge handler, so it stays where it was made.
    DesktopServices(const DesktopServices&) = delete;
    DesktopServices& operator=(const DesktopServices&) = delete;
    DesktopServices(DesktopServices&&) = delete;
    DesktopServices& operator=(DesktopServices&&) = delete;

    Result<bool> notifications_granted() override;
    Result<std::string> request_notification_permission() override;
    Status show_notification(const std::string& title, const std::string& body) override;
    Status open_uri(const std::string& uri) override;
    Status set_badge(std::optional<std::uint64_t> count) override;

private:
    Status notification_daemon_present();
    bool daemon_takes_markup();

    std::string app_name_;
    std::string app_id_;
    bool notify_ready_ = false;
    GObjectPtr<GDBusConnection> session_bus_;
};

}  // namespace velmo::gtk
