// Settings for developing against servers on this machine, read from the
// environment at start-up. None is on unless it is named, and the shell logs
// each one that is, so a development setting never goes unnoticed.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace velmo {

// Names a throwaway certificate authority (scripts/dev-tls.sh makes one)
// whose server certificate, server.pem beside it, the shell then accepts
// from 127.0.0.1 and localhost.
inline constexpr std::string_view kDevTlsCaSetting = "VELMO_DEV_TLS_CA";
inline constexpr std::string_view kDevTlsServerCertificateName = "server.pem";
inline constexpr std::array<std::string_view, 2> kDevTlsHosts{"127.0.0.1", "localhost"};

// Opens another address of the app itself instead of the start page, such
// as "/login?hs=...&user=alice" to pre-fill the sign-in screen.
inline constexpr std::string_view kDevStartPathSetting = "VELMO_DEV_START_PATH";

struct DevTlsFiles {
    std::string ca;
    std::string server_certificate;
};

// Nothing when the setting is absent or empty; a failure when it does not
// name a certificate authority by absolute path.
Result<std::optional<DevTlsFiles>> dev_tls_files(const char* setting);

// The first document to load: kStartUri, or the app's own address with the
// path the setting gives. Anything that could leave the app's origin or
// smuggle characters into the address is refused.
inline constexpr std::size_t kMaxStartPath = 2048;
Result<std::string> start_uri(const char* dev_start_path);

}  // namespace velmo
