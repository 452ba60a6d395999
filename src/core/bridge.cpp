/*
 * Turns a page's JSON bridge message into a call on ShellServices, and that call's reply into JSON
 * text. handle_bridge_message runs parse_bridge_message, then dispatch, then serialisation, and
 * each step passes its failure on unchanged so the page gets exactly one error message. dispatch
 * chooses the handler by comparing the operation name with each bridge_op constant in turn. The
 * per-operation handlers check their arguments before any service is called.
 */
#include "bridge.hpp"

#include <array>
#include <cmath>

#include "link_policy.hpp"

namespace velmo {

namespace {

// bridge_operations returns a span over this static array, so the span stays valid for the whole
// program.
constexpr std::array kOperations{bridge_op::kIsPermissionGranted, bridge_op::kRequestPermission,
                                 bridge_op::kShowNotification, bridge_op::kOpenLink, bridge_op::kSetBadge};

// Absent and null both mean "no argument", as JSON.stringify drops
// undefined members.
const json::Value* argument(const json::Value& args, std::string_view name) {
    const json::Value* value = args.find(name);
    return (value == nullptr || value->is_null()) ? nullptr : value;
}

// A missing optional argument becomes an empty string, so show_notification without a body passes
// "" on. A present value that is not a string fails even when the argument is optional.
Result<std::string> string_argument(const json::Value& args, std::string_view op, std::string_view name,
                                    bool required) {
    const json::Value* value = argument(args, name);
    if (value == nullptr) {
        if (!required) return std::string();
        return fail(Errc::invalid, std::string(op) + " needs '" + std::string(name) + "'");
    }
    if (!value->is_string()) return fail(Errc::invalid, std::string(op) + ": '" + std::string(name) + "' must be text");
    return value->as_string();
}

Result<json::Value> show_notification(ShellServices& services, const json::Value& args) {
    auto title = string_argument(args, bridge_op::kShowNotification, "title", true);
    if (!title) return title.error();
    auto body = string_argument(args, bridge_op::kShowNotification, "body", false);
    if (!body) return body.error();
    auto shown = services.show_notification(*title, *body);
    if (!shown) return shown.error();
    return json::Value();
}

Result<json::Value> open_link(ShellServices& services, const json::Value& args) {
    auto url = string_argument(args, bridge_op::kOpenLink, "url", true);
    if (!url) return url.error();
    // The address is checked here, before open_uri is called, and a refusal is reported as denied
    // rather than invalid.
    if (!is_external_link_allowed(*url)) {
        return fail(Errc::denied, "Refused to open an address of this scheme");
    }
    auto opened = services.open_uri(*url);
    if (!opened) return opened.error();
    return json::Value();
}

Result<json::Value> set_badge(ShellServices& services, const json::Value& args) {
    std::optional<std::uint64_t> count;
    if (const json::Value* value = argument(args, "count")) {
        if (!value->is_number()) return fail(Errc::invalid, "window.setBadge: 'count' must be a number");
        double n = value->as_number();
        // Rejects negatives, fractions and anything above 1e15, which keeps the cast below in
        // range: 3 gives 3, while 2.5 and -1 fail.
        if (n < 0 || std::trunc(n) != n || n > 1e15) {
            return fail(Errc::invalid, "window.setBadge: 'count' must be a whole number, 0 or more");
        }
        // A count of zero, like an absent or null count, leaves count empty, so set_badge receives
        // no number.
        if (n > 0) count = static_cast<std::uint64_t>(n);
    }
    auto set = services.set_badge(count);
    if (!set) return set.error();
    return json::Value();
}

}  // namespace

std::span<const std::string_view> bridge_operations() { return kOperations; }

Result<BridgeCall> parse_bridge_message(std::string_view message) {
    auto parsed = json::parse(message);
    if (!parsed) return fail(Errc::invalid, "Malformed bridge message: " + parsed.error().message);
    const json::Value* op = parsed->find("op");
    if (op == nullptr || !op->is_string()) return fail(Errc::invalid, "Bridge message has no operation");
    json::Value args;
    // Absent or null args become an empty object, so handlers can call find on args without
    // checking its type. For example, {"op":"link.open"} gets an empty args object and then fails
    // later for the missing url.
    if (const json::Value* given = parsed->find("args"); given != nullptr && !given->is_null()) {
        if (!given->is_object()) return fail(Errc::invalid, "Bridge arguments must be an object");
        args = *given;
    } else {
        args = json::Object{};
    }
    return BridgeCall{op->as_string(), std::move(args)};
}

Result<json::Value> dispatch(ShellServices& services, const BridgeCall& call) {
    const std::string& op = call.op;
    if (op == bridge_op::kIsPermissionGranted) {
        auto granted = services.notifications_granted();
        if (!granted) return granted.error();
        return json::Value(*granted);
    }
    if (op == bridge_op::kRequestPermission) {
        auto answer = services.request_notification_permission();
        if (!answer) return answer.error();
        return json::Value(*answer);
    }
    if (op == bridge_op::kShowNotification) return show_notification(services, call.args);
    if (op == bridge_op::kOpenLink) return open_link(services, call.args);
    if (op == bridge_op::kSetBadge) return set_badge(services, call.args);
    // Any name not matched above is answered with a not_found failure instead of being ignored.
    return fail(Errc::not_found, "Unknown operation: " + op);
}

Result<std::string> handle_bridge_message(ShellServices& services, std::string_view message) {
    auto call = parse_bridge_message(message);
    if (!call) return call.error();
    auto result = dispatch(services, *call);
    if (!result) return result.error();
    return json::serialize(*result);
}

}  // namespace velmo
