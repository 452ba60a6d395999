// Reference vectors: FIPS 180-2 for SHA-256, RFC 4648 for Base64.
#include <gtest/gtest.h>

#include <string>

#include "core/sha256.hpp"
#include "core/stack_thread.hpp"

namespace velmo {
namespace {

// One known-answer pair: the input bytes and the exact hex text that hex_encode(sha256(input))
// must produce, so the encoder's letter case matters too.
struct DigestCase {
    std::string input;
    const char* hex;
};

class Sha256Vectors : public ::testing::TestWithParam<DigestCase> {};

TEST_P(Sha256Vectors, MatchesReference) { EXPECT_EQ(hex_encode(sha256(GetParam().input)), GetParam().hex); }

// The inputs cover an empty message, a single block, a 56-byte message whose padding and length
// (56 + 1 + 8 = 65 bytes) spill into a second block, a 112-byte message, and a million bytes that
// run through many blocks.
INSTANTIATE_TEST_SUITE_P(
    Fips180, Sha256Vectors,
    ::testing::Values(DigestCase{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                      DigestCase{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
                      DigestCase{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                                 "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
                      DigestCase{"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno"
                                 "ijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
                                 "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
                      DigestCase{std::string(1000000, 'a'),
                                 "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}));

struct Base64Case {
    const char* input;
    const char* encoded;
};

class Base64Vectors : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64Vectors, MatchesRfc4648) {
    std::string_view in = GetParam().input;
    // The characters are viewed as unsigned bytes so base64_encode receives raw octets, and the
    // size from the view leaves out the terminator.
    std::span bytes(reinterpret_cast<const std::uint8_t*>(in.data()), in.size());
    EXPECT_EQ(base64_encode(bytes), GetParam().encoded);
}

// The inputs step through every remainder modulo 3: one leftover byte ends in two "=", two
// leftover bytes end in one, and none leave no padding, e.g. "foob" becomes "Zm9v" plus "Yg==".
INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64Vectors,
                         ::testing::Values(Base64Case{"", ""}, Base64Case{"f", "Zg=="}, Base64Case{"fo", "Zm8="},
                                           Base64Case{"foo", "Zm9v"}, Base64Case{"foob", "Zm9vYg=="},
                                           Base64Case{"fooba", "Zm9vYmE="}, Base64Case{"foobar", "Zm9vYmFy"}));

TEST(StackThread, RunsWorkWithTheRequestedStack) {
    // The lambda runs on the thread that run_with_stack starts and returns that thread's own stack
    // size.
    auto stack = run_with_stack<std::size_t>(kConfigThreadStack, [] {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        std::size_t size = 0;
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
        return size;
    });
    ASSERT_TRUE(stack.ok()) << stack.error().message;
    // The check is at least, not equal, because the reported size may be rounded up from the
    // request.
    EXPECT_GE(*stack, kConfigThreadStack);
}

TEST(StackThread, FailureOnTheThreadBecomesAnError) {
    // An exception thrown inside the work has to come back as an error result that keeps its
    // message.
    auto result = run_with_stack<int>(kConfigThreadStack, []() -> int { throw std::runtime_error("no store"); });
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().message.find("no store"), std::string::npos);
}

}  // namespace
}  // namespace velmo
