/*
 * Validates two development settings given as raw C strings. dev_tls_files turns a CA certificate
 * path into the paths of the CA and of the server certificate beside it. start_uri turns a path of
 * the app into the first address to load. A null or empty setting means the setting is off, not an
 * error.
 */
#include "dev_settings.hpp"

#include "app_config.hpp"

namespace velmo {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// RFC 3986's unreserved and reserved characters, bar "[" and "]", which
// only belong in a host; a "%" must start an escape.
bool is_uri_character(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~!$&'()*+,;=:@/?#%").find(c) != std::string_view::npos;
}

}  // namespace

Result<std::optional<DevTlsFiles>> dev_tls_files(const char* setting) {
    std::string_view path(setting != nullptr ? setting : "");
    if (path.empty()) return std::optional<DevTlsFiles>();
    const std::string name(kDevTlsCaSetting);
    for (char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return fail(Errc::invalid, name + " has control characters");
    }
    if (!path.starts_with('/')) return fail(Errc::invalid, name + " must be an absolute path to the CA certificate");
    // The path is absolute, so a slash always exists. The file name is everything after the last
    // slash, so a path ending in "/" leaves it empty.
    std::size_t slash = path.rfind('/');
    std::string_view file = path.substr(slash + 1);
    if (file.empty() || file == "." || file == "..") {
        return fail(Errc::invalid, name + " must name the CA certificate file, not a folder");
    }
    if (file == kDevTlsServerCertificateName) {
        return fail(Errc::invalid, name + " names the server certificate; it must name the CA that issued it");
    }
    // Keeps the trailing slash, so "/tmp/dev/ca.pem" gives "/tmp/dev/server.pem".
    std::string folder(path.substr(0, slash + 1));
    return std::optional<DevTlsFiles>(
        DevTlsFiles{std::string(path), folder + std::string(kDevTlsServerCertificateName)});
}

Result<std::string> start_uri(const char* dev_start_path) {
    std::string_view path(dev_start_path != nullptr ? dev_start_path : "");
    if (path.empty()) return std::string(kStartUri);
    const std::string name(kDevStartPathSetting);
    // "//host" would be read as another authority, "/\" as one by lenient parsers.
    if (!path.starts_with('/') || path.starts_with("//") || path.starts_with("/\\")) {
        return fail(Errc::invalid, name + " must be a path of the app starting with a single /");
    }
    if (path.size() > kMaxStartPath) return fail(Errc::invalid, name + " is too long");
    // Every character must be in the allowed set, and every % must be followed by two hex digits:
    // "/a%2Fb" passes, while "/a%2" and "/a b" fail.
    for (std::size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        if (!is_uri_character(c)) return fail(Errc::invalid, name + " has a character that must be escaped");
        if (c == '%' && (i + 2 >= path.size() || !is_hex(path[i + 1]) || !is_hex(path[i + 2]))) {
            return fail(Errc::invalid, name + " has a % that starts no escape");
        }
    }
    return std::string(kOrigin) + std::string(path);
}

}  // namespace velmo
