/*
 * Loads the development authority and the server certificate from their files and verifies the
 * server certificate against that authority for every host in kDevTlsHosts. Only when every host
 * passes is the certificate allowed for each of them in the web context. Any failure returns
 * before anything is allowed, so trust is given to all the hosts or to none.
 */
#include "dev_tls.hpp"

#include <gio/gio.h>

#include <array>
#include <string>
#include <utility>

#include "glib_ptr.hpp"

namespace velmo::gtk {

namespace {

// The error names which file failed, as "cannot read the server certificate <path>: <GLib
// message>".
Result<GObjectPtr<GTlsCertificate>> read_certificate(const std::string& path, const char* what) {
    ErrorHandle error;
    auto certificate = adopt(g_tls_certificate_new_from_file(path.c_str(), error.out()));
    if (!certificate)
        return fail(Errc::invalid, std::string("cannot read the ") + what + " " + path + ": " + error.message());
    return certificate;
}

// GLib promises only that a problem sets at least one flag, so every flag
// that is set is named.
std::string describe(GTlsCertificateFlags flags) {
    constexpr std::array<std::pair<GTlsCertificateFlags, const char*>, 7> kNames{{
        {G_TLS_CERTIFICATE_UNKNOWN_CA, "not issued by that authority"},
        {G_TLS_CERTIFICATE_BAD_IDENTITY, "not made out to that host"},
        {G_TLS_CERTIFICATE_NOT_ACTIVATED, "not valid yet"},
        {G_TLS_CERTIFICATE_EXPIRED, "expired"},
        {G_TLS_CERTIFICATE_REVOKED, "revoked"},
        {G_TLS_CERTIFICATE_INSECURE, "insecure"},
        {G_TLS_CERTIFICATE_GENERIC_ERROR, "invalid"},
    }};
    // Flags UNKNOWN_CA and EXPIRED give "not issued by that authority, expired", listed in the
    // table's order.
    std::string text;
    for (auto [flag, name] : kNames) {
        if ((flags & flag) == 0) continue;
        if (!text.empty()) text += ", ";
        text += name;
    }
    // A set flag that the table does not list still yields a reason, "invalid".
    return text.empty() ? "invalid" : text;
}

}  // namespace

Status trust_dev_certificate(WebKitWebContext* context, const DevTlsFiles& files) {
    auto ca = read_certificate(files.ca, "certificate authority");
    if (!ca) return ca.error();
    auto server = read_certificate(files.server_certificate, "server certificate");
    if (!server) return server.error();
    // A certificate checked against itself always passes.
    if (g_tls_certificate_is_same(ca->get(), server->get())) {
        return fail(Errc::invalid, files.ca + " is the server certificate itself, not the authority that issued it");
    }
    // The address is only an identity to check the name against, so its port is 0. The first
    // failing host ends the check.
    for (std::string_view host : kDevTlsHosts) {
        std::string name(host);
        auto identity = adopt(g_network_address_new(name.c_str(), 0));
        GTlsCertificateFlags problems =
            g_tls_certificate_verify(server->get(), G_SOCKET_CONNECTABLE(identity.get()), ca->get());
        if (problems != 0) {
            return fail(Errc::denied,
                        files.server_certificate + " for " + name + " under " + files.ca + ": " + describe(problems));
        }
    }
    // Reached only after every host has passed verification.
    for (std::string_view host : kDevTlsHosts) {
        std::string name(host);
        webkit_web_context_allow_tls_certificate_for_host(context, server->get(), name.c_str());
    }
    return ok_status();
}

}  // namespace velmo::gtk
