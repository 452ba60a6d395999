/*
 * Maps a raw request target to an asset. normalise_request_path strips the query, the fragment and
 * one trailing slash, percent-decodes, adds a leading slash and rejects dot segments;
 * resolve_request then looks the key up in the store. Decoding comes before the dot check, so
 * "%2e%2e" is caught as "..", and a decoded "%2F" splits segments like a plain slash.
 */
#include "request_path.hpp"

namespace velmo {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A browser resolves "." and ".." before it sends a request, so a segment
// like that can only come from an encoded escape attempt.
bool has_dot_segment(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view segment = path.substr(start, end - start);
        if (segment == "." || segment == "..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

Result<std::string> percent_decode(std::string_view encoded) {
    std::string out;
    out.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        char c = encoded[i];
        if (c == '\0') return fail(Errc::invalid, "NUL in request path");
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        // Two characters must follow the percent: in "a%4", i is 1 and 3 - 1 = 2, so the escape
        // counts as truncated.
        if (encoded.size() - i < 3) return fail(Errc::invalid, "Truncated percent escape");
        int hi = hex_value(encoded[i + 1]);
        int lo = hex_value(encoded[i + 2]);
        if (hi < 0 || lo < 0) return fail(Errc::invalid, "Invalid percent escape");
        char decoded = static_cast<char>(hi * 16 + lo);
        if (decoded == '\0') return fail(Errc::invalid, "NUL in request path");
        out.push_back(decoded);
        i += 2;
    }
    return out;
}

Result<std::string> normalise_request_path(std::string_view raw) {
    if (raw.size() > kMaxRequestPath) return fail(Errc::invalid, "Request path too long");
    std::size_t cut = raw.find_first_of("?#");
    std::string_view path = raw.substr(0, cut);
    // Only one slash goes: "/" becomes empty and maps to kIndexKey, and "/docs/" becomes "/docs".
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);

    auto decoded = percent_decode(path);
    if (!decoded) return decoded.error();
    std::string key = std::move(decoded).value();
    if (key.empty()) return std::string(kIndexKey);
    if (key.front() != '/') key = "/" + key;
    if (has_dot_segment(key)) return fail(Errc::invalid, "Dot segment in request path");
    return key;
}

Result<const AssetRecord*> resolve_request(const AssetStore& store, std::string_view raw) {
    auto key = normalise_request_path(raw);
    if (!key) return key.error();
    // Tried in order: "/docs", "/docs.html", "/docs/index.html", then kIndexKey, so an unknown
    // path yields the index whenever the store has it.
    for (const std::string& candidate : {*key, *key + ".html", *key + "/index.html", std::string(kIndexKey)}) {
        if (const AssetRecord* record = store.find(candidate)) return record;
    }
    return fail(Errc::not_found, "No asset for " + *key);
}

}  // namespace velmo
