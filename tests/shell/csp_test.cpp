// The policy each document is served with, checked against hashes computed
// here from the fixture files themselves.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/app_config.hpp"
#include "core/csp.hpp"
#include "core/sha256.hpp"
#include "fixture_assets.hpp"
#include "fixture_files.hpp"

namespace velmo {
namespace {

using testing::fixture_file;

// Splits a policy at each ';' and trims spaces from both ends of every piece, keeping empty
// pieces. Looping while start <= size keeps the text after the last ';', so a trailing ';' yields
// a final empty directive. Example: "a; b" gives "a" and "b".
std::vector<std::string> directives(std::string_view policy) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= policy.size()) {
        std::size_t end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        std::string_view d = policy.substr(start, end - start);
        while (d.starts_with(' ')) d.remove_prefix(1);
        while (d.ends_with(' ')) d.remove_suffix(1);
        out.emplace_back(d);
        start = end + 1;
    }
    return out;
}

// Returns the first directive starting with "script-src " or an empty string. The trailing space
// keeps script-src-elem from matching.
std::string script_src_of(std::string_view policy) {
    for (const std::string& d : directives(policy)) {
        if (d.starts_with("script-src ")) return d;
    }
    return {};
}

// The fixture's one inline script, found by plain text search rather than
// by the extractor the build uses.
std::string fixture_inline_hash() {
    std::string html = fixture_file("/index.html");
    std::size_t open = html.find("<script>");
    std::size_t close = html.find("</script>", open);
    // 8 is the length of "<script>", so the hash covers exactly the text between the opening and
    // closing tags.
    return csp_hash_source(std::string_view(html).substr(open + 8, close - open - 8));
}

// Each test builds its own store and config. Members initialise in declaration order, so store
// exists by the time build_app_config reads it.
class DocumentPolicy : public ::testing::Test {
protected:
    AssetStore store{fixture_assets()};
    AppConfig config = build_app_config(store);
};

// Expected order: 'self' and 'wasm-unsafe-eval', then each script file's hash in key order, then
// the inline script's hash last.
TEST_F(DocumentPolicy, IndexScriptSrcListsSelfWasmFileHashesThenInlineHash) {
    const std::string* policy = config.policy_for("/index.html");
    ASSERT_NE(policy, nullptr);
    std::string expected = "script-src 'self' 'wasm-unsafe-eval'";
    for (const char* js : {"/assets/chunk-fx02.js", "/assets/index-fx01.js"}) {
        expected.append(" ").append(csp_hash_source(fixture_file(js)));
    }
    expected.append(" ").append(fixture_inline_hash());
    EXPECT_EQ(script_src_of(*policy), expected);
}

// Directives are compared position by position, so each served policy must keep the configured
// directives in the same count and order, differing only in script-src.
TEST_F(DocumentPolicy, EveryOtherDirectiveIsTheConfiguredOne) {
    for (const char* key : {"/index.html", "/mobile-mockup.html", "/guide/index.html"}) {
        const std::string* policy = config.policy_for(key);
        ASSERT_NE(policy, nullptr) << key;
        auto served = directives(*policy);
        auto configured = directives(kContentSecurityPolicy);
        ASSERT_EQ(served.size(), configured.size()) << key;
        for (std::size_t i = 0; i < served.size(); ++i) {
            if (configured[i].starts_with("script-src ")) continue;
            EXPECT_EQ(served[i], configured[i]) << key;
        }
        EXPECT_NE(policy->find("style-src 'self' 'unsafe-inline'"), std::string::npos) << key;
    }
}

TEST_F(DocumentPolicy, DocumentWithoutInlineScriptsGetsOnlyFileHashes) {
    const std::string* policy = config.policy_for("/mobile-mockup.html");
    ASSERT_NE(policy, nullptr);
    EXPECT_EQ(script_src_of(*policy).find(fixture_inline_hash()), std::string::npos);
    EXPECT_NE(script_src_of(*policy).find(csp_hash_source(fixture_file("/assets/index-fx01.js"))), std::string::npos);
}

// A record carries a policy exactly when its key ends in ".html", no more and no fewer.
TEST_F(DocumentPolicy, OnlyHtmlDocumentsCarryAPolicy) {
    for (const AssetRecord& record : store.records()) {
        EXPECT_EQ(config.policy_for(record.key) != nullptr, record.key.ends_with(".html")) << record.key;
    }
}

// When the base policy has no script-src, one is appended at the end. The script-src-elem
// directive is not mistaken for it and is left as it was.
TEST(AssemblePolicy, PolicyWithoutScriptSrcGainsItsOwnDirective) {
    const std::array<std::string_view, 1> hashes{"'sha256-AAAA'"};
    std::string policy = assemble_policy("default-src 'self'; script-src-elem 'none'", hashes, {});
    EXPECT_EQ(policy, "default-src 'self'; script-src-elem 'none'; script-src 'self' 'sha256-AAAA'");
}

}  // namespace
}  // namespace velmo
