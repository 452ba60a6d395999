#include "navigation_policy.hpp"

#include <array>
#include <cstdint>
#include <optional>

#include "app_config.hpp"
#include "link_policy.hpp"

namespace velmo {

namespace {

constexpr std::string_view kFallbackName = "download";
// An extension longer than this is more likely part of the name.
constexpr std::size_t kMaxExtensionBytes = 32;

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool has_control_characters(std::string_view uri) {
    for (char c : uri) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    }
    return false;
}

// "velmo://app", then nothing or a path, query or fragment: the origin the
// documents are served from. Another host of the scheme is no document of
// the app's, and "velmo://application" is not "velmo://app".
bool is_own_document(std::string_view uri) {
    constexpr std::string_view prefix = kOrigin;
    if (uri.size() < prefix.size() || !equals_ignoring_case(uri.substr(0, prefix.size()), prefix)) return false;
    return uri.size() == prefix.size() || uri[prefix.size()] == '/' || uri[prefix.size()] == '?' ||
           uri[prefix.size()] == '#';
}

// A blob: address carries the origin that made it; only the app's own
// blobs are its content.
bool is_own_blob(std::string_view uri) {
    constexpr std::string_view blob = "blob:";
    return uri.size() > blob.size() && equals_ignoring_case(uri.substr(0, blob.size()), blob) &&
           is_own_document(uri.substr(blob.size()));
}

bool is_data(std::string_view uri) {
    auto scheme = uri_scheme(uri);
    return scheme && *scheme == "data";
}

bool is_local_content(std::string_view uri) { return is_own_blob(uri) || is_data(uri); }

bool is_web(std::string_view uri) {
    auto scheme = uri_scheme(uri);
    return scheme && (*scheme == "http" || *scheme == "https");
}

NavigationVerdict decide_main_frame(const Navigation& n) {
    if (is_own_document(n.uri)) return n.as_download ? NavigationVerdict::download : NavigationVerdict::allow;
    if (is_local_content(n.uri)) return n.as_download ? NavigationVerdict::download : NavigationVerdict::ignore;
    // A web address only becomes a download when the user asks for one
    // (the context menu); a download attribute on a link to another origin
    // is dropped by the engine, leaving a plain click.
    if (n.as_download && is_web(n.uri)) return NavigationVerdict::download;
    // Only a click goes out: a script changing location to a web address
    // must not start the browser.
    if (n.type == NavigationType::link_clicked && is_external_link_allowed(n.uri)) {
        return NavigationVerdict::open_outside;
    }
    return NavigationVerdict::ignore;
}

// One code point of UTF-8 from the front of text, or nothing for a byte that
// starts no valid sequence (overlong forms and surrogates included); length
// is how many bytes were read either way.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& length) {
    struct Lead {
        unsigned char mask;
        unsigned char value;
        std::size_t extra;
        char32_t least;
    };
    constexpr std::array<Lead, 3> kLeads{{{0xE0, 0xC0, 1, 0x80}, {0xF0, 0xE0, 2, 0x800}, {0xF8, 0xF0, 3, 0x10000}}};
    const auto lead = static_cast<unsigned char>(text[0]);
    length = 1;
    if (lead < 0x80) return lead;
    for (const Lead& form : kLeads) {
        if ((lead & form.mask) != form.value) continue;
        if (text.size() <= form.extra) return std::nullopt;
        char32_t cp = lead & static_cast<unsigned char>(~form.mask);
        for (std::size_t i = 1; i <= form.extra; ++i) {
            const auto next = static_cast<unsigned char>(text[i]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (next & 0x3F);
        }
        if (cp < form.least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        length = form.extra + 1;
        return cp;
    }
    return std::nullopt;
}

// C0 and C1 controls, DEL, and the invisible characters that change how
// the rest of a name is shown (a right-to-left override can make
// "gpj.exe" read as "exe.jpg").
bool is_unwanted(char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
    constexpr std::array<std::pair<char32_t, char32_t>, 7> ranges{{{0x061C, 0x061C},
                                                                   {0x200B, 0x200F},
                                                                   {0x2028, 0x202E},
                                                                   {0x2060, 0x2064},
                                                                   {0x2066, 0x206F},
                                                                   {0xFEFF, 0xFEFF},
                                                                   {0xFFF9, 0xFFFB}}};
    for (auto [first, last] : ranges) {
        if (cp >= first && cp <= last) return true;
    }
    return false;
}

// The longest prefix of at most max bytes that ends on a character boundary.
std::string_view cut_utf8(std::string_view text, std::size_t max) {
    if (text.size() <= max) return text;
    std::size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Where the extension starts (its dot), or npos when there is none worth
// keeping apart from the stem.
std::size_t extension_start(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kMaxExtensionBytes) {
        return std::string_view::npos;
    }
    return dot;
}

// stem + middle + extension in at most kMaxFileNameBytes, shortening the stem.
std::string join_within_limit(std::string_view name, std::string_view middle) {
    std::size_t dot = extension_start(name);
    std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    std::size_t room = kMaxFileNameBytes - middle.size() - extension.size();
    std::string out(cut_utf8(stem, room));
    out.append(middle).append(extension);
    return out;
}

}  // namespace

NavigationVerdict decide_navigation(const Navigation& navigation) {
    if (has_control_characters(navigation.uri) || !uri_scheme(navigation.uri)) return NavigationVerdict::ignore;
    switch (navigation.frame) {
        case NavigationFrame::main: return decide_main_frame(navigation);
        case NavigationFrame::sub:
            return is_own_document(navigation.uri) && !navigation.as_download ? NavigationVerdict::allow
                                                                              : NavigationVerdict::ignore;
        case NavigationFrame::new_window:
            return is_external_link_allowed(navigation.uri) ? NavigationVerdict::open_outside
                                                            : NavigationVerdict::ignore;
    }
    return NavigationVerdict::ignore;
}

NavigationVerdict decide_navigation_request(std::string_view uri, NavigationType type) {
    if (!has_control_characters(uri) && is_local_content(uri)) return NavigationVerdict::allow;
    return decide_navigation(Navigation{uri, type, NavigationFrame::main, false});
}

const char* verdict_name(NavigationVerdict verdict) {
    switch (verdict) {
        case NavigationVerdict::allow: return "allow";
        case NavigationVerdict::download: return "download";
        case NavigationVerdict::open_outside: return "open-outside";
        case NavigationVerdict::ignore: return "ignore";
    }
    return "ignore";
}

std::string safe_download_name(std::string_view suggested) {
    std::size_t slash = suggested.find_last_of("/\\");
    if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);

    std::string name;
    while (!suggested.empty()) {
        std::size_t length = 0;
        auto cp = next_code_point(suggested, length);
        if (cp && !is_unwanted(*cp)) name.append(suggested.substr(0, length));
        suggested.remove_prefix(length);
    }

    std::size_t first = name.find_first_not_of(". \t");
    if (first == std::string::npos) return std::string(kFallbackName);
    std::size_t last = name.find_last_not_of(". \t");
    name = name.substr(first, last - first + 1);
    if (name.size() > kMaxFileNameBytes) name = join_within_limit(name, "");
    return name;
}

std::string numbered_download_name(std::string_view name, unsigned number) {
    return join_within_limit(name, " (" + std::to_string(number) + ")");
}

}  // namespace velmo
