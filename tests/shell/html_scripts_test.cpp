// The bodies whose hashes go into a document's policy must be exactly the
// text the browser sees between the tags, or the document's own scripts get
// blocked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/html_scripts.hpp"

namespace velmo {
namespace {

// One table row: a case name used as the test's suffix, the document text, and the bodies
// inline_script_bodies must return, in document order; an empty vector means the document has no
// inline script that counts.
struct HtmlCase {
    const char* name;
    const char* html;
    std::vector<std::string> bodies;
};

class InlineScripts : public ::testing::TestWithParam<HtmlCase> {};

// The found bodies are copied into std::string values so that EXPECT_EQ compares both content and
// order against the expected vector.
TEST_P(InlineScripts, FindsExactBodies) {
    auto found = inline_script_bodies(GetParam().html);
    std::vector<std::string> bodies(found.begin(), found.end());
    EXPECT_EQ(bodies, GetParam().bodies);
}

// A src attribute in any form, quoted or not, removes a script from the result, but src text
// inside another attribute's value and a data-src attribute do not. A comment hides a script, and
// whitespace and an empty body are kept as they are. An unterminated tag still yields its tail.
// The lambda names each test after the case's name field.
INSTANTIATE_TEST_SUITE_P(
    Documents, InlineScripts,
    ::testing::Values(
        HtmlCase{"Plain", "<script>a()</script>", {"a()"}},
        HtmlCase{"WhitespaceKept", "<script>\n  a();\n</script>", {"\n  a();\n"}},
        HtmlCase{
            "StructuredData", R"(<script type="application/ld+json">{"@type":"App"}</script>)", {R"({"@type":"App"})"}},
        HtmlCase{"ExternalSkipped", R"(<script type="module" crossorigin src="/assets/a.js"></script>)", {}},
        HtmlCase{"UnquotedSrcSkipped", "<script src=/a.js></script><script>b</script>", {"b"}},
        HtmlCase{"UpperCase", "<SCRIPT>c</SCRIPT>", {"c"}},
        HtmlCase{"GreaterThanInAttribute", R"(<script data-x="a>b">d</script>)", {"d"}},
        HtmlCase{"SrcInsideValueIsNotAnAttribute", R"(<script data-note="src=x">e</script>)", {"e"}},
        HtmlCase{"DataSrcIsNotSrc", R"(<script data-src="/a.js">f</script>)", {"f"}},
        HtmlCase{"Several", "<script>1</script><p>x</p><script src=a></script><script>2</script>", {"1", "2"}},
        HtmlCase{"Empty", "<script></script>", {""}},
        HtmlCase{"NotAScriptTag", "<scripts>x</scripts><noscript>y</noscript>", {}},
        HtmlCase{"InsideComment", "<!-- <script>hidden()</script> --><script>shown()</script>", {"shown()"}},
        HtmlCase{"Unterminated", "<script>tail", {"tail"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velmo
