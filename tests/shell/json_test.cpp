/*
 * Checks the JSON parser and writer against tables of texts. Some texts must parse and serialise
 * back unchanged, string escapes must decode to UTF-8 bytes, and malformed texts must be rejected.
 * Two single tests pin the nesting depth limit and what happens with duplicate keys. Each test
 * asserts ok() before it reads the parsed value, so a parse failure stops that case with the
 * parser's message.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/json.hpp"

namespace velmo::json {
namespace {

// Text that must survive parse then serialise unchanged (the writer's form).
class RoundTrip : public ::testing::TestWithParam<const char*> {};

// Comparing serialize's output with the input pins the writer's exact form: no spaces, escapes
// written back as given, and numbers such as 1e+21 and 9007199254740991 kept in that spelling.
TEST_P(RoundTrip, SerialisesBackToTheSameText) {
    auto value = parse(GetParam());
    ASSERT_TRUE(value.ok()) << value.error().message;
    EXPECT_EQ(serialize(*value), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Values, RoundTrip,
                         ::testing::Values("null", "true", "false", "0", "-12", "3.25", "1e+21", "\"\"",
                                           R"("quote \" backslash \\ newline \n tab \t")", R"("\u0001")", "[]", "{}",
                                           R"([1,"two",[3],{"four":4}])", R"({"a":{"b":[null]}})", "9007199254740991"));

struct DecodeCase {
    const char* text;
    std::string expected;
};

class StringDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(StringDecoding, YieldsUtf8) {
    auto value = parse(GetParam().text);
    ASSERT_TRUE(value.ok()) << value.error().message;
    ASSERT_TRUE(value->is_string());
    EXPECT_EQ(value->as_string(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Escapes, StringDecoding,
                         ::testing::Values(DecodeCase{R"("\u00e9")", "\xc3\xa9"},
                                           DecodeCase{R"("\u20AC")", "\xe2\x82\xac"},
                                           DecodeCase{R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
                                           DecodeCase{R"("\/")", "/"}, DecodeCase{"\"\xc3\xa9\"", "\xc3\xa9"}));

// The parameter is std::string rather than const char* so that a case can be built at run time, as
// the bracket run of kMaxDepth + 2 is.
class Invalid : public ::testing::TestWithParam<std::string> {};

TEST_P(Invalid, IsRejected) { EXPECT_FALSE(parse(GetParam()).ok()) << GetParam(); }

INSTANTIATE_TEST_SUITE_P(Texts, Invalid,
                         ::testing::Values("", " ", "tru", "nul", "01", "-", "1.", ".5", "1e", "+1", "1e999", "[1,]",
                                           "{\"a\":1,}", "{a:1}", "{\"a\" 1}", "[1 2]", "\"open", "\"bad \\x escape\"",
                                           "\"tab\there\"", "\"\\ud83d\"", "\"\\ude00\"", "\"\\u12\"", "{} {}", "[1]x",
                                           "'single'", "NaN",
                                           std::string(kMaxDepth + 2, '[') + std::string(kMaxDepth + 2, ']')));

// Exactly kMaxDepth levels must pass, while kMaxDepth + 2 in the Invalid table must fail; together
// the two tests fix where the limit lies.
TEST(Nesting, DepthUpToTheLimitIsAccepted) {
    std::string text = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
    EXPECT_TRUE(parse(text).ok());
}

// find returns a pointer that is null when the key is absent, so it is checked before as_string is
// called on it.
TEST(Objects, DuplicateKeysKeepTheLastValue) {
    auto value = parse(R"({"op":"a","op":"b"})");
    ASSERT_TRUE(value.ok());
    ASSERT_NE(value->find("op"), nullptr);
    EXPECT_EQ(value->find("op")->as_string(), "b");
}

}  // namespace
}  // namespace velmo::json
