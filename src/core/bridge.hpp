// The bridge between page and shell: the page posts {"op", "args"} as JSON
// text and gets back JSON text or an error message. Only the operations the
// front end uses exist; anything else is answered with a rejection so that
// no page promise is ever left pending.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json.hpp"
#include "result.hpp"

namespace velmo {

namespace bridge_op {
inline constexpr std::string_view kIsPermissionGranted = "notification.isPermissionGranted";
inline constexpr std::string_view kRequestPermission = "notification.requestPermission";
inline constexpr std::string_view kShowNotification = "notification.show";
inline constexpr std::string_view kOpenLink = "link.open";
inline constexpr std::string_view kSetBadge = "window.setBadge";
}  // namespace bridge_op

std::span<const std::string_view> bridge_operations();

// What the platform layer provides. Arguments arrive already validated.
class ShellServices {
public:
    ShellServices() = default;
    virtual ~ShellServices() = default;
    // An error means there is no notification service at all.
    virtual Result<bool> notifications_granted() = 0;
    // "granted", "denied" or "default".
    virtual Result<std::string> request_notification_permission() = 0;
    virtual Status show_notification(const std::string& title, const std::string& body) = 0;
    virtual Status open_uri(const std::string& uri) = 0;
    // Nothing clears the badge.
    virtual Status set_badge(std::optional<std::uint64_t> count) = 0;

protected:
    // Copied or moved only as part of a whole implementation, never sliced
    // through this interface.
    ShellServices(const ShellServices&) = default;
    ShellServices& operator=(const ShellServices&) = default;
    ShellServices(ShellServices&&) = default;
    ShellServices& operator=(ShellServices&&) = default;
};

struct BridgeCall {
    std::string op;
    json::Value args;
};

Result<BridgeCall> parse_bridge_message(std::string_view message);
Result<json::Value> dispatch(ShellServices& services, const BridgeCall& call);

// Parse, dispatch and serialise in one step: the reply is either JSON text
// for the page to parse or a failure whose message the page receives.
Result<std::string> handle_bridge_message(ShellServices& services, std::string_view message);

}  // namespace velmo
