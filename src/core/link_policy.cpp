#include "link_policy.hpp"

#include <array>

namespace velmo {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr std::array<std::string_view, 4> kAllowedSchemes{"http", "https", "mailto", "tel"};

}  // namespace

std::optional<std::string> uri_scheme(std::string_view uri) {
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), then ":"
    if (uri.empty() || !is_alpha(uri.front())) return std::nullopt;
    std::string scheme;
    for (char c : uri) {
        if (c == ':') return scheme;
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        scheme.push_back(to_lower(c));
    }
    return std::nullopt;
}

bool is_external_link_allowed(std::string_view uri) {
    // Control characters have no place in an address and could split what
    // the launcher sees from what the page showed.
    for (char c : uri) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    }
    auto scheme = uri_scheme(uri);
    if (!scheme) return false;
    for (std::string_view allowed : kAllowedSchemes) {
        if (*scheme == allowed) return true;
    }
    return false;
}

}  // namespace velmo
