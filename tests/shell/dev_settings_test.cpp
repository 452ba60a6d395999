// The development settings: off unless named, and refused rather than half
// applied when what they name could not be what they are for.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/app_config.hpp"
#include "core/dev_settings.hpp"
#include "core/navigation_policy.hpp"

namespace velmo {
namespace {

// A null setting and an empty one both give success holding no files, not an error.
TEST(DevTls, OffUnlessNamed) {
    for (const char* setting : {static_cast<const char*>(nullptr), ""}) {
        auto files = dev_tls_files(setting);
        ASSERT_TRUE(files.ok()) << files.error().message;
        EXPECT_FALSE(files->has_value());
    }
}

// Only the authority's path is given; the server certificate is taken to be "server.pem" in the
// same folder.
TEST(DevTls, ServerCertificateIsReadFromBesideTheAuthority) {
    auto files = dev_tls_files("/home/ann/.cache/velmo/synapse-data/tls/ca.pem");
    ASSERT_TRUE(files.ok()) << files.error().message;
    ASSERT_TRUE(files->has_value());
    EXPECT_EQ((*files)->ca, "/home/ann/.cache/velmo/synapse-data/tls/ca.pem");
    EXPECT_EQ((*files)->server_certificate, "/home/ann/.cache/velmo/synapse-data/tls/server.pem");
}

// name labels the case in test output; setting is the value that must be refused.
struct RefusedSetting {
    const char* name;
    const char* setting;
};

// Lets googletest print a case by its name instead of dumping its bytes.
void PrintTo(const RefusedSetting& c, std::ostream* os) { *os << c.name; }

class RefusedDevTls : public ::testing::TestWithParam<RefusedSetting> {};

// Each refusal must be an invalid error whose message names VELMO_DEV_TLS_CA, the setting to
// correct.
TEST_P(RefusedDevTls, IsAFailure) {
    auto files = dev_tls_files(GetParam().setting);
    ASSERT_FALSE(files.ok()) << "accepted " << GetParam().setting;
    EXPECT_EQ(files.error().code, Errc::invalid);
    EXPECT_NE(files.error().message.find("VELMO_DEV_TLS_CA"), std::string::npos) << files.error().message;
}

// Refused: a relative path, a folder path, a path ending in "..", a path that names the server
// certificate itself, and a path containing a control character.
INSTANTIATE_TEST_SUITE_P(Settings, RefusedDevTls,
                         ::testing::Values(RefusedSetting{"Relative", "tls/ca.pem"},
                                           RefusedSetting{"Folder", "/tmp/tls/"}, RefusedSetting{"DotDot", "/tmp/.."},
                                           RefusedSetting{"TheServerCertificate", "/tmp/tls/server.pem"},
                                           RefusedSetting{"ControlCharacter", "/tmp/tls/ca.pem\n"}),
                         [](const auto& info) { return info.param.name; });

// Without a setting, the start address is exactly kStartUri.
TEST(StartUri, IsTheStartPageUnlessNamed) {
    for (const char* setting : {static_cast<const char*>(nullptr), ""}) {
        auto uri = start_uri(setting);
        ASSERT_TRUE(uri.ok()) << uri.error().message;
        EXPECT_EQ(*uri, kStartUri);
    }
}

struct StartCase {
    const char* name;
    const char* path;
    const char* uri;  // nullptr: refused
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartPaths : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartPaths, StayOnTheAppsOrigin) {
    const auto& c = GetParam();
    auto uri = start_uri(c.path);
    if (c.uri == nullptr) {
        ASSERT_FALSE(uri.ok()) << "accepted as " << *uri;
        EXPECT_NE(uri.error().message.find("VELMO_DEV_START_PATH"), std::string::npos) << uri.error().message;
        return;
    }
    ASSERT_TRUE(uri.ok()) << uri.error().message;
    EXPECT_EQ(*uri, c.uri);
    // Whatever is accepted is a document the window shows.
    EXPECT_EQ(decide_navigation(Navigation{*uri}), NavigationVerdict::allow);
}

// An accepted path starts with a single "/" and keeps its query, fragment and valid percent
// escapes as written. Refused: a second slash or a backslash after the first, no leading slash, a
// whole address, a leading "@", a space, a newline, a quote, and escapes that are not a complete
// pair of hex digits.
INSTANTIATE_TEST_SUITE_P(
    Settings, StartPaths,
    ::testing::Values(
        StartCase{"SignInPrefilled", "/login?hs=https%3A%2F%2F127.0.0.1%3A8448&user=alice",
                  "velmo://app/login?hs=https%3A%2F%2F127.0.0.1%3A8448&user=alice"},
        StartCase{"Root", "/", "velmo://app/"}, StartCase{"Fragment", "/settings#x", "velmo://app/settings#x"},
        StartCase{"OtherAuthority", "//evil.example/", nullptr}, StartCase{"BackslashAuthority", "/\\evil", nullptr},
        StartCase{"NoLeadingSlash", "login", nullptr}, StartCase{"WholeAddress", "https://evil.example/", nullptr},
        StartCase{"UserInfoTrick", "@evil.example/", nullptr}, StartCase{"Space", "/login?user=a b", nullptr},
        StartCase{"Newline", "/login\n", nullptr}, StartCase{"Quote", "/\"x", nullptr},
        StartCase{"BrokenEscape", "/login?hs=%zz", nullptr}, StartCase{"EscapeCutShort", "/login%2", nullptr}),
    [](const auto& info) { return info.param.name; });

// kMaxStartPath counts the whole path, including its leading "/". A path of exactly that length is
// accepted; one character more is refused.
TEST(StartPaths, LongestAllowedIsAcceptedAndOneMoreIsNot) {
    std::string longest = "/" + std::string(kMaxStartPath - 1, 'a');
    EXPECT_TRUE(start_uri(longest.c_str()).ok());
    std::string longer = longest + "a";
    EXPECT_FALSE(start_uri(longer.c_str()).ok());
}

}  // namespace
}  // namespace velmo
