/*
 * Chooses a Content-Type for an asset from its leading bytes first and its file extension second,
 * falling back to kFallbackContentType when neither is recognised. The fixed signatures are tried
 * in table order, then a two-part WebP check, and only then the lowercase extension table.
 */
#include "content_type.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace velmo {

namespace {

struct Signature {
    std::size_t offset;
    std::string_view magic;
    std::string_view type;
};

using namespace std::string_view_literals;

// Only formats whose first bytes are fixed by their definition; text formats
// have no reliable signature and are left to the extension.
constexpr std::array kSignatures{
    Signature{0, "\x89PNG\r\n\x1a\n"sv, "image/png"sv},
    Signature{0, "\0asm"sv, "application/wasm"sv},
    Signature{0, "wOF2"sv, "application/font-woff"sv},
    Signature{0, "wOFF"sv, "application/font-woff"sv},
    Signature{0, "GIF87a"sv, "image/gif"sv},
    Signature{0, "GIF89a"sv, "image/gif"sv},
    Signature{0, "\xff\xd8\xff"sv, "image/jpeg"sv},
    Signature{0, "\0\0\1\0"sv, "image/x-icon"sv},
};

struct Extension {
    std::string_view ext;
    std::string_view type;
};

constexpr std::array kExtensions{
    Extension{"html", "text/html"},
    Extension{"htm", "text/html"},
    Extension{"js", "text/javascript"},
    Extension{"mjs", "text/javascript"},
    Extension{"css", "text/css"},
    Extension{"json", "application/json"},
    Extension{"map", "application/json"},
    Extension{"webmanifest", "application/manifest+json"},
    Extension{"txt", "text/plain"},
    Extension{"xml", "text/xml"},
    Extension{"svg", "image/svg+xml"},
    Extension{"png", "image/png"},
    Extension{"jpg", "image/jpeg"},
    Extension{"jpeg", "image/jpeg"},
    Extension{"gif", "image/gif"},
    Extension{"webp", "image/webp"},
    Extension{"ico", "image/x-icon"},
    Extension{"woff", "application/font-woff"},
    Extension{"woff2", "application/font-woff"},
    Extension{"wasm", "application/wasm"},
};

// A head shorter than the signature's offset plus its length never matches, so an empty or short
// head falls through to the extension.
bool matches(const Signature& sig, std::span<const std::uint8_t> head) {
    if (head.size() < sig.offset + sig.magic.size()) return false;
    return std::equal(sig.magic.begin(), sig.magic.end(), head.begin() + static_cast<std::ptrdiff_t>(sig.offset),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Takes the text after the last dot of the last path segment, so dots in folder names are ignored:
// "/a.b/Main.JS" gives "js", while "/a.b/LICENSE" and "/x/file." both give "".
std::string lowercase_extension(std::string_view key) {
    std::size_t slash = key.rfind('/');
    std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

}  // namespace

std::string_view content_type_for(std::string_view key, std::span<const std::uint8_t> head) {
    // The first matching signature wins, so the bytes outweigh the extension: PNG bytes stored as
    // "/x.txt" go out as image/png.
    for (const Signature& sig : kSignatures) {
        if (matches(sig, head)) return sig.type;
    }
    // WebP is a RIFF container: "RIFF", a length, then "WEBP".
    if (matches(Signature{0, "RIFF"sv, {}}, head) && matches(Signature{8, "WEBP"sv, {}}, head)) return "image/webp";
    // An empty extension matches no entry in kExtensions and ends at the fallback.
    std::string ext = lowercase_extension(key);
    for (const Extension& entry : kExtensions) {
        if (entry.ext == ext) return entry.type;
    }
    return kFallbackContentType;
}

}  // namespace velmo
