// The bridge protocol against recording fake services: which calls reach
// the platform, what the page gets back, and that everything else is
// rejected with a message.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/bridge.hpp"
#include "core/link_policy.hpp"

namespace velmo {
namespace {

// A fake ShellServices that appends each call, with its arguments, to calls before deciding the
// outcome, so tests see attempts even when they fail. With daemon false, the permission query and
// show fail with unsupported, while the permission request answers "denied" instead of failing.
class RecordingServices : public ShellServices {
public:
    bool daemon = true;
    std::vector<std::string> calls;

    // With no service this returns an error rather than false, and the bridge passes that error on
    // as a rejection (see NoDaemonIsAnError).
    Result<bool> notifications_granted() override {
        calls.emplace_back("granted?");
        if (!daemon) return fail(Errc::unsupported, "No notification service");
        return true;
    }
    Result<std::string> request_notification_permission() override {
        calls.emplace_back("request");
        return std::string(daemon ? "granted" : "denied");
    }
    Status show_notification(const std::string& title, const std::string& body) override {
        calls.push_back("show:" + title + "|" + body);
        if (!daemon) return fail(Errc::unsupported, "No notification service");
        return ok_status();
    }
    Status open_uri(const std::string& uri) override {
        calls.push_back("open:" + uri);
        return ok_status();
    }
    // An empty optional means clear. The cases show that a count of zero and an absent count both
    // arrive here empty.
    Status set_badge(std::optional<std::uint64_t> count) override {
        calls.push_back(count ? "badge:" + std::to_string(*count) : "badge:clear");
        return ok_status();
    }
};

// reply is the exact JSON text expected on success; error_contains is a substring the rejection
// message must hold; calls is the full ordered list the fake must record; name becomes the test's
// name.
struct BridgeCase {
    const char* name;
    const char* message;
    bool daemon;
    const char* reply;  // JSON text on success, nullptr when rejected
    const char* error_contains;
    std::vector<std::string> calls;
};

class Bridge : public ::testing::TestWithParam<BridgeCase> {};

// Both branches end by checking calls, so a rejected message must also have reached exactly the
// expected services. Often that is none, since argument errors are caught before any call.
TEST_P(Bridge, AnswersEveryMessage) {
    const BridgeCase& c = GetParam();
    RecordingServices services;
    services.daemon = c.daemon;
    auto reply = handle_bridge_message(services, c.message);
    if (c.reply != nullptr) {
        ASSERT_TRUE(reply.ok()) << reply.error().message;
        EXPECT_EQ(*reply, c.reply);
    } else {
        // The text after << is only evaluated when the assertion fails, which is when reply holds
        // a value, so *reply shows the reply that was wrongly accepted.
        ASSERT_FALSE(reply.ok()) << *reply;
        EXPECT_NE(reply.error().message.find(c.error_contains), std::string::npos) << reply.error().message;
    }
    EXPECT_EQ(services.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, Bridge,
    ::testing::Values(
        BridgeCase{
            "Granted", R"({"op":"notification.isPermissionGranted","args":null})", true, "true", "", {"granted?"}},
        BridgeCase{"NoDaemonIsAnError",
                   R"({"op":"notification.isPermissionGranted"})",
                   false,
                   nullptr,
                   "No notification service",
                   {"granted?"}},
        BridgeCase{
            "RequestPermission", R"({"op":"notification.requestPermission"})", true, "\"granted\"", "", {"request"}},
        BridgeCase{"Show",
                   R"({"op":"notification.show","args":{"title":"Ann","body":"hi \u00e9"}})",
                   true,
                   "null",
                   "",
                   {"show:Ann|hi \xc3\xa9"}},
        BridgeCase{
            "ShowWithoutBody", R"({"op":"notification.show","args":{"title":"Ann"}})", true, "null", "", {"show:Ann|"}},
        BridgeCase{"ShowWithoutTitle", R"({"op":"notification.show","args":{"body":"x"}})", true, nullptr, "title", {}},
        BridgeCase{"ShowTitleNotText", R"({"op":"notification.show","args":{"title":5}})", true, nullptr, "title", {}},
        BridgeCase{"ShowWithoutDaemon",
                   R"({"op":"notification.show","args":{"title":"A","body":"B"}})",
                   false,
                   nullptr,
                   "No notification service",
                   {"show:A|B"}},
        BridgeCase{"OpenHttps",
                   R"({"op":"link.open","args":{"url":"https://example.org/a?b#c"}})",
                   true,
                   "null",
                   "",
                   {"open:https://example.org/a?b#c"}},
        BridgeCase{"OpenFileRefused",
                   R"({"op":"link.open","args":{"url":"file:///etc/passwd"}})",
                   true,
                   nullptr,
                   "Refused",
                   {}},
        BridgeCase{"OpenWithoutUrl", R"({"op":"link.open","args":{}})", true, nullptr, "url", {}},
        BridgeCase{"BadgeSet", R"({"op":"window.setBadge","args":{"count":3}})", true, "null", "", {"badge:3"}},
        BridgeCase{"BadgeClearByOmission", R"({"op":"window.setBadge","args":{}})", true, "null", "", {"badge:clear"}},
        BridgeCase{"BadgeClearNoArgs", R"({"op":"window.setBadge"})", true, "null", "", {"badge:clear"}},
        BridgeCase{
            "BadgeClearByZero", R"({"op":"window.setBadge","args":{"count":0}})", true, "null", "", {"badge:clear"}},
        BridgeCase{"BadgeNegative", R"({"op":"window.setBadge","args":{"count":-1}})", true, nullptr, "count", {}},
        BridgeCase{"BadgeFraction", R"({"op":"window.setBadge","args":{"count":1.5}})", true, nullptr, "count", {}},
        BridgeCase{"BadgeText", R"({"op":"window.setBadge","args":{"count":"3"}})", true, nullptr, "count", {}},
        BridgeCase{"UnknownOperation",
                   R"({"op":"fs.readTextFile","args":{"path":"/etc/passwd"}})",
                   true,
                   nullptr,
                   "Unknown operation: fs.readTextFile",
                   {}},
        BridgeCase{"UnknownLookalike",
                   R"({"op":"link.open ","args":{"url":"https://x"}})",
                   true,
                   nullptr,
                   "Unknown operation: link.open ",
                   {}},
        BridgeCase{"BadJson", R"({"op":"link.open",)", true, nullptr, "Malformed", {}},
        BridgeCase{"NotAnObject", R"(["link.open"])", true, nullptr, "no operation", {}},
        BridgeCase{"OpNotText", R"({"op":7})", true, nullptr, "no operation", {}},
        BridgeCase{"ArgsNotObject", R"({"op":"window.setBadge","args":[3]})", true, nullptr, "object", {}}),
    [](const auto& info) { return info.param.name; });

// uri is the text checked; allowed is what is_external_link_allowed must return for it.
struct LinkCase {
    const char* uri;
    bool allowed;
};

class LinkSchemes : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkSchemes, OnlyWebMailAndPhoneLeaveTheApp) {
    EXPECT_EQ(is_external_link_allowed(GetParam().uri), GetParam().allowed) << GetParam().uri;
}

// Only http, https, mailto and tel are accepted, with the scheme matched regardless of case.
// Everything else is refused: other schemes, the app's own velmo scheme, relative and
// protocol-relative references, the empty string, a leading space, an embedded newline, a scheme
// word with no colon, and lookalikes with extra characters before or after a permitted scheme.
INSTANTIATE_TEST_SUITE_P(
    Filter, LinkSchemes,
    ::testing::Values(LinkCase{"http://example.org/", true}, LinkCase{"https://example.org/x?y#z", true},
                      LinkCase{"mailto:ann@example.org", true}, LinkCase{"tel:+441234567", true},
                      LinkCase{"HTTPS://EXAMPLE.ORG", true}, LinkCase{"MailTo:ann@example.org", true},
                      LinkCase{"Tel:123", true}, LinkCase{"ftp://example.org/file", false},
                      LinkCase{"javascript:alert(1)", false}, LinkCase{"JavaScript:alert(1)", false},
                      LinkCase{"file:///etc/passwd", false}, LinkCase{"data:text/html,<b>x</b>", false},
                      LinkCase{"velmo://app/index.html", false}, LinkCase{"/relative/path", false},
                      LinkCase{"//example.org/protocol-relative", false}, LinkCase{"relative.html", false},
                      LinkCase{"", false}, LinkCase{" https://example.org", false},
                      LinkCase{"https://example.org/\nfile:///etc", false}, LinkCase{"http", false},
                      LinkCase{"https+x://example.org", false}, LinkCase{"1http://example.org", false}));

}  // namespace
}  // namespace velmo
