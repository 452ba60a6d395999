// The status line of the asset scheme: every status the shell sends goes out
// with its standard phrase, and a status without one is an error rather than
// a response under someone else's phrase.
#include <gtest/gtest.h>

#include <string>

#include "core/http_status.hpp"

namespace velmo {
namespace {

struct PhraseCase {
    int status;
    const char* reason;
};

class ReasonPhrases : public ::testing::TestWithParam<PhraseCase> {};

TEST_P(ReasonPhrases, AreTheStandardOnes) {
    auto reason = reason_phrase(GetParam().status);
    ASSERT_TRUE(reason.ok()) << reason.error().message;
    EXPECT_EQ(*reason, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(SentByTheShell, ReasonPhrases,
                         ::testing::Values(PhraseCase{kHttpOk, "OK"}, PhraseCase{400, "Bad Request"},
                                           PhraseCase{403, "Forbidden"}, PhraseCase{404, "Not Found"},
                                           PhraseCase{500, "Internal Server Error"},
                                           PhraseCase{501, "Not Implemented"}),
                         [](const auto& info) { return "Status" + std::to_string(info.param.status); });

// Each failure code, through the enum, so that a code and its phrase cannot
// drift apart.
struct FailureCase {
    Errc code;
    const char* reason;
};

class FailureStatuses : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureStatuses, GoOutWithTheirOwnPhrase) {
    auto reason = reason_phrase(static_cast<int>(GetParam().code));
    ASSERT_TRUE(reason.ok()) << reason.error().message;
    EXPECT_EQ(*reason, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(EveryErrc, FailureStatuses,
                         ::testing::Values(FailureCase{Errc::invalid, "Bad Request"},
                                           FailureCase{Errc::denied, "Forbidden"},
                                           FailureCase{Errc::not_found, "Not Found"},
                                           FailureCase{Errc::failed, "Internal Server Error"},
                                           FailureCase{Errc::unsupported, "Not Implemented"}),
                         [](const auto& info) { return "Errc" + std::to_string(static_cast<int>(info.param.code)); });

class UnsentStatuses : public ::testing::TestWithParam<int> {};

TEST_P(UnsentStatuses, AreErrorsNamingTheStatus) {
    auto reason = reason_phrase(GetParam());
    ASSERT_FALSE(reason.ok()) << *reason;
    EXPECT_NE(reason.error().message.find(std::to_string(GetParam())), std::string::npos) << reason.error().message;
}

INSTANTIATE_TEST_SUITE_P(NotSentByTheShell, UnsentStatuses,
                         ::testing::Values(0, -1, 100, 201, 204, 304, 401, 405, 418, 502, 503, 999));

}  // namespace
}  // namespace velmo
