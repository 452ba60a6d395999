// Serving requests from a store built from fixture-web by the real build
// step: the store, the path rules, decompression and content types together.
#include <gtest/gtest.h>

#include <string>

#include "core/asset_store.hpp"
#include "core/brotli_codec.hpp"
#include "core/content_type.hpp"
#include "core/request_path.hpp"
#include "fixture_assets.hpp"
#include "fixture_files.hpp"

namespace velmo {
namespace {

using testing::fixture_file;

// The store is built on first use and shared by every test in the file. As a function-local
// static, its construction is thread-safe and it lives until the program exits.
const AssetStore& store() {
    static const AssetStore s(fixture_assets());
    return s;
}

// What one request yields: the key it resolved to, the decompressed body as text, and the content
// type chosen from the key and the body bytes.
struct Served {
    std::string key;
    std::string body;
    std::string type;
};

// Runs a raw request through the same steps serving uses: resolve the path against the store,
// decompress to the stored plain size, then pick the type. A failure in either of the first two
// steps returns that step's own error, so a test sees which step refused.
Result<Served> serve(std::string_view raw) {
    auto record = resolve_request(store(), raw);
    if (!record) return record.error();
    // plain_size is passed as the expected output length. The truncation test below shows that a
    // mismatch is an error, not a short or padded body.
    auto body = brotli_decompress((*record)->brotli, (*record)->plain_size);
    if (!body) return body.error();
    std::string text(body->begin(), body->end());
    // The type depends on the decompressed bytes as well as the key, so it can only be chosen
    // after decompression.
    std::string type(content_type_for((*record)->key, *body));
    return Served{std::string((*record)->key), std::move(text), std::move(type)};
}

// request is the raw text handed to resolve_request; expected_key is the stored file it must
// resolve to.
struct RouteCase {
    const char* request;
    const char* expected_key;
};

class Routes : public ::testing::TestWithParam<RouteCase> {};

// The body is compared with the file read from disk as well as the key, so a request that resolves
// to the right key but returns the wrong bytes still fails.
TEST_P(Routes, AnswersWithTheExpectedFile) {
    auto served = serve(GetParam().request);
    ASSERT_TRUE(served.ok()) << served.error().message;
    EXPECT_EQ(served->key, GetParam().expected_key);
    EXPECT_EQ(served->body, fixture_file(GetParam().expected_key));
}

// The cases trace the resolver's rules. Empty, root and paths naming no stored file fall back to
// "/index.html". Query and fragment are cut at whichever comes first, so "/robots.txt#frag?x"
// serves "/robots.txt". A bare name gains ".html" or "/index.html" when that file exists. Percent
// escapes are decoded before lookup. A missing file under "/assets/" still gets the index document
// rather than an error.
INSTANTIATE_TEST_SUITE_P(
    Paths, Routes,
    ::testing::Values(RouteCase{"", "/index.html"}, RouteCase{"/", "/index.html"}, RouteCase{"/login", "/index.html"},
                      RouteCase{"/settings", "/index.html"}, RouteCase{"/settings/", "/index.html"},
                      RouteCase{"/rooms/!abc:example.org", "/index.html"},
                      RouteCase{"/index.html?session=1", "/index.html"}, RouteCase{"/#/login", "/index.html"},
                      RouteCase{"/assets/index-fx01.js?v=2#top", "/assets/index-fx01.js"},
                      RouteCase{"/robots.txt#frag?x", "/robots.txt"},
                      RouteCase{"/mobile-mockup", "/mobile-mockup.html"}, RouteCase{"/guide", "/guide/index.html"},
                      RouteCase{"/guide/", "/guide/index.html"},
                      RouteCase{"/assets/index%2Dfx01.js", "/assets/index-fx01.js"},
                      RouteCase{"/assets/missing-zz99.js", "/index.html"}));

// The type each kind of file must go out with; the web view refuses module
// scripts and streaming WebAssembly served with anything else.
struct TypeCase {
    // key is both the request and the stored key that it must resolve to unchanged.
    const char* key;
    const char* type;
};

class StoredTypes : public ::testing::TestWithParam<TypeCase> {};

// Requesting the stored key directly also checks that it resolves to itself and not to a fallback
// document.
TEST_P(StoredTypes, ServedWithItsContentType) {
    auto served = serve(GetParam().key);
    ASSERT_TRUE(served.ok()) << served.error().message;
    EXPECT_EQ(served->key, GetParam().key);
    EXPECT_EQ(served->type, GetParam().type);
}

// One case per kind of stored file in the fixture. Note that a woff2 font is also served as
// "application/font-woff".
INSTANTIATE_TEST_SUITE_P(
    EveryKind, StoredTypes,
    ::testing::Values(TypeCase{"/index.html", "text/html"}, TypeCase{"/mobile-mockup.html", "text/html"},
                      TypeCase{"/assets/index-fx01.js", "text/javascript"},
                      TypeCase{"/assets/chunk-fx02.js", "text/javascript"},
                      TypeCase{"/assets/index-fx01.css", "text/css"},
                      TypeCase{"/assets/engine-fx03.wasm", "application/wasm"},
                      TypeCase{"/assets/inter-latin-fx04.woff2", "application/font-woff"},
                      TypeCase{"/logo.png", "image/png"}, TypeCase{"/version.json", "application/json"},
                      TypeCase{"/robots.txt", "text/plain"}, TypeCase{"/sitemap.xml", "text/xml"}));

// The emptiness check comes first so the loop cannot pass by checking nothing. Each record is then
// decompressed with its own plain_size and compared byte for byte with its source file.
TEST(Store, EveryRecordDecompressesToItsSourceFile) {
    ASSERT_FALSE(store().records().empty());
    for (const AssetRecord& record : store().records()) {
        auto body = brotli_decompress(record.brotli, record.plain_size);
        ASSERT_TRUE(body.ok()) << record.key;
        EXPECT_EQ(std::string(body->begin(), body->end()), fixture_file(record.key)) << record.key;
    }
}

// Consecutive keys are compared with EXPECT_LT, so keys must be strictly ascending, which also
// rules out duplicates. Every key must also start with "/".
TEST(Store, KeysAreSortedAndRooted) {
    auto records = store().records();
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_TRUE(records[i].key.starts_with("/")) << records[i].key;
        if (i > 0) {
            EXPECT_LT(records[i - 1].key, records[i].key);
        }
    }
}

// Two ways the data can disagree with the record: only the first half of the compressed bytes, or
// a plain size one byte short. Both must fail rather than return a partial body. The ASSERT_NE
// guards the dereferences that follow.
TEST(Store, TruncatedBlobIsAnErrorNotGarbage) {
    const AssetRecord* record = store().find("/index.html");
    ASSERT_NE(record, nullptr);
    auto cut = brotli_decompress(record->brotli.first(record->brotli.size() / 2), record->plain_size);
    EXPECT_FALSE(cut.ok());
    auto wrong_size = brotli_decompress(record->brotli, record->plain_size - 1);
    EXPECT_FALSE(wrong_size.ok());
}

// head holds the first bytes of a body in a std::string so that it can contain NUL bytes; key
// supplies the extension for the fallback.
struct SignatureCase {
    const char* key;
    std::string head;
    const char* type;
};

class Signatures : public ::testing::TestWithParam<SignatureCase> {};

// Calls content_type_for directly, with the bytes viewed as a span of uint8_t, bypassing the
// store.
TEST_P(Signatures, BytesWinOverExtension) {
    const auto& c = GetParam();
    std::span bytes(reinterpret_cast<const std::uint8_t*>(c.head.data()), c.head.size());
    EXPECT_EQ(content_type_for(c.key, bytes), c.type);
}

using namespace std::string_literals;

// The s-suffixed literals keep embedded NULs that a plain char pointer would cut off. A recognised
// signature decides even against a conflicting extension such as "/a.txt". A RIFF container counts
// as WebP only with the WEBP tag, so the WAVE one falls back. Extensions match regardless of case,
// as "/A/MAIN.JS" and "/photo.JPG" show. Only the last name's extension counts, so "/x.js.map" is
// JSON and "/dir.d/file" has none. Unknown or absent extensions give "application/octet-stream".
INSTANTIATE_TEST_SUITE_P(SignatureThenExtension, Signatures,
                         ::testing::Values(SignatureCase{"/a.bin", "\x89PNG\r\n\x1a\n...."s, "image/png"},
                                           SignatureCase{"/a.txt", "\0asm\1\0\0\0"s, "application/wasm"},
                                           SignatureCase{"/font", "wOF2...."s, "application/font-woff"},
                                           SignatureCase{"/font.woff", "wOFF...."s, "application/font-woff"},
                                           SignatureCase{"/pic", "GIF89a.."s, "image/gif"},
                                           SignatureCase{"/pic", "\xff\xd8\xff\xe0"s, "image/jpeg"},
                                           SignatureCase{"/pic", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
                                           SignatureCase{"/sound", "RIFF\x10\0\0\0WAVEfmt "s,
                                                         "application/octet-stream"},
                                           SignatureCase{"/favicon.ico", "\0\0\1\0\1\0"s, "image/x-icon"},
                                           SignatureCase{"/A/MAIN.JS", "export {}"s, "text/javascript"},
                                           SignatureCase{"/x.mjs", "export {}"s, "text/javascript"},
                                           SignatureCase{"/logo.svg", "<svg"s, "image/svg+xml"},
                                           SignatureCase{"/x.js.map", "{}"s, "application/json"},
                                           SignatureCase{"/site.webmanifest", "{}"s, "application/manifest+json"},
                                           SignatureCase{"/photo.JPG", "not really"s, "image/jpeg"},
                                           SignatureCase{"/data.bin", "hello"s, "application/octet-stream"},
                                           SignatureCase{"/no-extension", ""s, "application/octet-stream"},
                                           SignatureCase{"/dir.d/file", "x"s, "application/octet-stream"}));

}  // namespace
}  // namespace velmo
