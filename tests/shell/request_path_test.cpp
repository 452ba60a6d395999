// Request paths that a hostile or broken page could send. The store is a
// flat map, but these must be refused outright rather than looked up.
#include <gtest/gtest.h>

#include <string>

#include "core/request_path.hpp"
#include "fixture_assets.hpp"

namespace velmo {
namespace {

// raw is the request path exactly as it would arrive, so it may hold a NUL or percent escapes;
// name becomes the test's suffix.
struct HostileCase {
    const char* name;
    std::string raw;
};

class HostilePaths : public ::testing::TestWithParam<HostileCase> {};

// Each case gets a fresh store built from the fixture assets; if a path is wrongly served, the
// message prints the key it reached.
TEST_P(HostilePaths, RefusedAsInvalid) {
    AssetStore store(fixture_assets());
    auto result = resolve_request(store, GetParam().raw);
    ASSERT_FALSE(result.ok()) << "served " << (*result)->key;
    // The code must be invalid and not not_found, which shows the path was refused before any
    // lookup in the store.
    EXPECT_EQ(result.error().code, Errc::invalid);
}

using namespace std::string_literals;

// Dot segments are refused whether raw or percent-encoded, in either letter case, and so are NUL,
// malformed escapes and a path one byte over kMaxRequestPath (the slash plus kMaxRequestPath
// letters).
INSTANTIATE_TEST_SUITE_P(
    Refused, HostilePaths,
    ::testing::Values(HostileCase{"DotDot", "/../index.html"}, HostileCase{"DotDotInside", "/assets/../index.html"},
                      HostileCase{"Dot", "/./index.html"}, HostileCase{"EncodedDotDotSlash", "/%2e%2e%2fetc/passwd"},
                      HostileCase{"EncodedUpperCase", "/assets/%2E%2E/%2E%2E/secret"},
                      HostileCase{"TrailingDotDot", "/assets/.."}, HostileCase{"EncodedNul", "/index.html%00.png"},
                      HostileCase{"RawNul", "/index\0.html"s}, HostileCase{"InvalidHex", "/%zz"},
                      HostileCase{"HalfEscape", "/%4"}, HostileCase{"BareEscapeAtEnd", "/index.html%"},
                      HostileCase{"Overlong", "/" + std::string(kMaxRequestPath, 'a')}),
    [](const auto& info) { return info.param.name; });

struct DecodeCase {
    const char* raw;
    const char* key;
};

class Normalising : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Normalising, YieldsStoreKey) {
    auto key = normalise_request_path(GetParam().raw);
    ASSERT_TRUE(key.ok()) << key.error().message;
    EXPECT_EQ(*key, GetParam().key);
}

// Empty, root and query-only paths map to /index.html, and a missing leading slash is added. The
// query and fragment are cut before escapes are decoded, so %3F and %23 survive as ? and #. A run
// of slashes collapses to one, %2F decodes to a separator, and a segment that only starts with
// dots is kept.
INSTANTIATE_TEST_SUITE_P(Rules, Normalising,
                         ::testing::Values(DecodeCase{"", "/index.html"}, DecodeCase{"/", "/index.html"},
                                           DecodeCase{"?x=1", "/index.html"}, DecodeCase{"index.html", "/index.html"},
                                           DecodeCase{"/a%20b.png", "/a b.png"}, DecodeCase{"/%41%62", "/Ab"},
                                           DecodeCase{"/a/b//", "/a/b/"}, DecodeCase{"/a%3Fb?c", "/a?b"},
                                           DecodeCase{"/a%23b#c", "/a#b"}, DecodeCase{"/..foo", "/..foo"},
                                           DecodeCase{"/a%2Fb", "/a/b"}));

// A path of exactly kMaxRequestPath bytes is accepted. The store has no such file, yet the result
// is the index entry, so an unknown path falls back to kIndexKey.
TEST(Normalising, LongestAllowedPathIsStillServed) {
    AssetStore store(fixture_assets());
    std::string longest = "/" + std::string(kMaxRequestPath - 1, 'a');
    auto result = resolve_request(store, longest);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ((*result)->key, kIndexKey);
}

// With an empty table even the index fallback has nothing to return, and the error is not_found
// rather than invalid.
TEST(Resolving, MissingIndexIsNotFound) {
    const AssetTable empty{};
    AssetStore store(empty);
    auto result = resolve_request(store, "/");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, Errc::not_found);
}

}  // namespace
}  // namespace velmo
